-- inits: 40 binary trees of depth 11 whose nodes are made through op_init with a positional and a
-- keyword argument.
-- run(n) answers an int, the same as the quillon twin inits.quillon.

local wnode = {weight = 1}
wnode.__index = wnode
function wnode.new(l, r)
  local self = setmetatable({}, wnode)
  self.left = l
  self.right = r
  if l ~= nil then self.weight = (l.weight + r.weight + 1) & 65535 end
  return self
end

local plant
plant = function(d)
  if d == 0 then return wnode.new() end
  return wnode.new(plant(d - 1), plant(d - 1))
end

local function run(n)
  local sum = 0
  for i = 0, n - 1 do sum = (sum + plant(11).weight + i) & 1048575 end
  return sum
end

return run
