-- regions: 60 subdivisions of a square down to cells of 4, by a recursive function called with
-- keyword arguments (some left to their defaults), counting the cells near a disc.
-- run(n) answers an int, the same as the quillon twin regions.quillon.

local cells
cells = function(x, y, size, depth)
  depth = depth or 0
  local dx = x + size // 2 - 512
  local dy = y + size // 2 - 512
  if dx * dx + dy * dy >= 90000 + size * size then return 0 end
  if size <= 4 then return 1 + depth % 3 end
  local h = size // 2
  return cells(x, y, h, depth + 1) + cells(x + h, y, h, depth + 1) + cells(x, y + h, h) + cells(x + h, y + h, h, depth + 1)
end

local function run(n)
  local total = 0
  for i = 0, n - 1 do total = (total + cells(i % 16, 0, 1024)) & 1048575 end
  return total
end

return run
