-- ktrees: 60 binary trees of depth 12 built and walked recursively, class instances made with
-- keyword arguments as nodes.
-- run(n) answers an int, the same as the quillon twin ktrees.quillon.

-- The shapes of a game's own scripts.

local knode = {depth = 0}
knode.__index = knode

local make_knode
make_knode = function(d)
  if d == 0 then return setmetatable({}, knode) end
  return setmetatable({depth = d, left = make_knode(d - 1), right = make_knode(d - 1)}, knode)
end

local check_knode
check_knode = function(t)
  if t.depth == 0 then return 1 end
  return 1 + check_knode(t.left) + check_knode(t.right)
end

local function run(n)
  local sum = 0
  for i = 1, n do sum = sum + check_knode(make_knode(12)) end
  return sum
end

return run
