-- trees: 60 binary trees of depth 12 built and walked recursively (lists as nodes).
-- run(n) answers an int, the same as the quillon twin trees.quillon.

local make_tree
make_tree = function(d) if d == 0 then return {d} else return {make_tree(d - 1), make_tree(d - 1)} end end

local check_tree
check_tree = function(t) if #t == 1 then return 1 else return 1 + check_tree(t[1]) + check_tree(t[2]) end end

local function run(n)
  local sum = 0
  for i = 1, n do sum = sum + check_tree(make_tree(12)) end
  return sum
end

return run
