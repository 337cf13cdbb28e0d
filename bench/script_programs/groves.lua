-- groves: 120 trees of depth 10 built of tables with a metatable of methods, the last 48 of them
-- kept alive in a table while newer ones are built, each walked by a method before it is dropped.
-- run(n) answers an int, the same as the quillon twin groves.quillon.

local gnode = {}
gnode.__index = gnode

function gnode.new(l, r, w)
  return setmetatable({left = l, right = r, weight = w}, gnode)
end

function gnode:total()
  if self.left == nil then return self.weight end
  return (self.weight + self.left:total() * 3 + self.right:total()) & 65535
end

local function plant(w, d)
  if d == 0 then return gnode.new(nil, nil, w) end
  return gnode.new(plant(w + 1, d - 1), plant(w * 2, d - 1), w & 127)
end

local function run(n)
  local kept = {}
  for k = 1, 48 do kept[k] = false end
  local sum = 0
  for i = 0, n - 1 do
    local t = plant(i, 10)
    kept[i % 48 + 1] = t
    local old = kept[(i + 7) % 48 + 1]
    if old then sum = (sum + old:total()) & 1048575 end
    sum = (sum + t:total() + i) & 1048575
  end
  return sum
end

return run
