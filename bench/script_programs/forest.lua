-- forest: 40 binary trees of depth 11, instances made with keyword arguments (in another order than
-- the class declares them), checked by a recursive method comparing with null.
-- run(n) answers an int, the same as the quillon twin forest.quillon.

local tnode = {item = 0}
tnode.__index = tnode
function tnode:check()
  if self.left == nil then return self.item end
  return (self.item + self.left:check() - self.right:check()) & 65535
end

local grow
grow = function(item, d)
  if d == 0 then return setmetatable({item = item}, tnode) end
  return setmetatable({right = grow(item * 2, d - 1), left = grow(item * 2 - 1, d - 1), item = item & 255}, tnode)
end

local function run(n)
  local sum = 0
  for i = 0, n - 1 do sum = (sum + grow(i, 11):check() + i) & 1048575 end
  return sum
end

return run
