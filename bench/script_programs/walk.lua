-- walk: 2000 depth-first walks of a scene tree of some 300 node instances by a recursive function
-- handed a visitor function value, which it calls for every node.
-- run(n) answers an int, the same as the quillon twin walk.quillon.

local function build_scene(depth, seed)
  local node = {kids = {}, weight = seed % 13, tag = seed % 4}
  if depth > 0 then
    for k = 0, seed % 3 do
      node.kids[#node.kids + 1] = build_scene(depth - 1, (seed * 31 + k * 7 + depth) % 1009)
    end
  end
  return node
end

local function walk_scene(node, visit, depth)
  local s = visit(node, depth)
  for _, kid in ipairs(node.kids) do s = s + walk_scene(kid, visit, depth + 1) end
  return s & 1048575
end

local function weigh_node(node, depth) return node.weight * depth end

local function tagged_node(node, depth) if node.tag == 2 then return 1 else return 0 end end

local function leaf_depth(node, depth) if #node.kids == 0 then return depth else return 0 end end

local function run(n)
  local root = build_scene(7, 5)
  local visitors = {weigh_node, tagged_node, leaf_depth}
  local total = 0
  for r = 0, n - 1 do
    total = (total * 3 + walk_scene(root, visitors[r % 3 + 1], 0)) & 1048575
  end
  return total
end

return run
