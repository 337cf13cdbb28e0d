-- quadtree: 300 rounds of a quadtree of 300 points (instances holding lists, split past eight
-- points) built anew and asked 60 range queries that prune the branches outside them.
-- run(n) answers an int, the same as the quillon twin quadtree.quillon.

local function qt_make(x, y, half)
  return {x = x, y = y, half = half, items = {}, kids = nil}
end

local function qt_insert(node, px, py)
  while node.kids ~= nil do
    local i = (px >= node.x + node.half and 1 or 0) + (py >= node.y + node.half and 2 or 0)
    node = node.kids[i + 1]
  end
  local items = node.items
  items[#items + 1] = px * 1024 + py
  if #items > 8 and node.half > 1 then
    local h = node.half // 2
    node.kids = {qt_make(node.x, node.y, h), qt_make(node.x + node.half, node.y, h),
                 qt_make(node.x, node.y + node.half, h), qt_make(node.x + node.half, node.y + node.half, h)}
    node.items = nil
    for _, p in ipairs(items) do qt_insert(node, p // 1024, p % 1024) end
  end
end

local function qt_count(node, x0, y0, x1, y1)
  local size = node.half * 2
  if node.x >= x1 or node.y >= y1 or node.x + size <= x0 or node.y + size <= y0 then return 0 end
  local c = 0
  if node.kids == nil then
    for _, p in ipairs(node.items) do
      local px = p // 1024
      local py = p % 1024
      if px >= x0 and px < x1 and py >= y0 and py < y1 then c = c + 1 end
    end
  else
    for _, k in ipairs(node.kids) do c = c + qt_count(k, x0, y0, x1, y1) end
  end
  return c
end

local function run(n)
  local seed, total = 7, 0
  for r = 0, n - 1 do
    local root = qt_make(0, 0, 512)
    for i = 0, 299 do
      seed = (seed * 1103 + 12345) % 65536
      local px = seed % 1024
      seed = (seed * 1103 + 12345) % 65536
      qt_insert(root, px, (seed % 1024 + px // 2) % 1024)
    end
    for q = 0, 59 do
      seed = (seed * 1103 + 12345) % 65536
      local x0 = seed % 900
      local y0 = seed // 64 % 900
      total = (total * 3 + qt_count(root, x0, y0, x0 + 40 + q * 2, y0 + 100 - q)) & 1048575
    end
  end
  return total
end

return run
