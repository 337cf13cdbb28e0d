-- scene: 1500 walks of a level description of nested dicts and lists, each node filed under its
-- path joined from the names above it, some found again by paths built anew.
-- run(n) answers an int, the same as the quillon twin scene.quillon.

local prelude = require("prelude")
local size_of = prelude.size_of

local function scene_build(depth, seed, kinds)
  local kind = kinds[seed % 4 + 1]
  local node = {kind = kind, name = kind .. (seed % 17), hp = seed % 50, children = {}}
  local kids = node.children
  if depth > 0 then
    for k = 0, 2 + seed % 2 do
      kids[#kids + 1] = scene_build(depth - 1, (seed * 31 + k * 11 + depth) % 997, kinds)
    end
  end
  return node
end

local function scene_walk(node, path, index, by_kind)
  local here = path .. '/' .. node['name']
  index[here] = node
  local kind = node['kind']
  by_kind[kind] = (by_kind[kind] or 0) + node['hp']
  local count = 1
  for _, kid in ipairs(node['children']) do count = count + scene_walk(kid, here, index, by_kind) end
  return count
end

local function run(n)
  local kinds = {'room', 'chest', 'door', 'enemy'}
  local root = scene_build(4, 3, kinds)
  local first = {}
  for _, kid in ipairs(root['children']) do first[#first + 1] = kid['name'] end
  local total = 0
  for r = 0, n - 1 do
    local index = {[''] = r}
    local by_kind = {[''] = r}
    local count = scene_walk(root, '', index, by_kind)
    local found = 0
    for _, name in ipairs(first) do
      local node = index['/' .. root['name'] .. '/' .. name]
      if node ~= nil then
        node['hp'] = (node['hp'] + 1) % 50
        found = found + 1
      end
    end
    total = (total + count + found * 7 + by_kind['enemy'] + size_of(index)) & 1048575
  end
  return total
end

return run
