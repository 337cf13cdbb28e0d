-- sight: 30000 frames of 30 watchers tracing Bresenham lines of sight through a 40 x 40 tile map of
-- row lists to a moving player.
-- run(n) answers an int, the same as the quillon twin sight.quillon.

local abs = math.abs

local function clear_line(grid, x0, y0, x1, y1)
  local dx = abs(x1 - x0)
  local dy = -abs(y1 - y0)
  local sx = x0 < x1 and 1 or -1
  local sy = y0 < y1 and 1 or -1
  local err = dx + dy
  local x, y = x0, y0
  while true do
    if x == x1 and y == y1 then return true end
    if grid[y][x] ~= 0 then return false end
    local e2 = 2 * err
    if e2 >= dy then
      err = err + dy
      x = x + sx
    end
    if e2 <= dx then
      err = err + dx
      y = y + sy
    end
  end
end

local function run(n)
  local grid = {}
  for y = 0, 39 do
    local row = {}
    for x = 0, 39 do
      row[x] = ((x * 7 + y * 13) % 17 == 0 or (x % 10 == 5 and y % 8 > 2)) and 1 or 0
    end
    grid[y] = row
  end
  local wx, wy = {}, {}
  for k = 0, 29 do
    local x0, y0 = k * 17 % 40, k * 23 % 40
    while grid[y0][x0] ~= 0 do x0 = (x0 + 1) % 40 end
    wx[k] = x0
    wy[k] = y0
  end
  local px, py, seen, checks = 1, 1, 0, 0
  for f = 0, n - 1 do
    local nx = (px + (f // 7 % 3) - 1 + 40) % 40
    local ny = (py + (f // 11 % 3) - 1 + 40) % 40
    if grid[ny][nx] == 0 then
      px, py = nx, ny
    end
    for i = 0, 29 do
      if abs(wx[i] - px) + abs(wy[i] - py) < 24 then
        checks = checks + 1
        if clear_line(grid, wx[i], wy[i], px, py) then seen = seen + i + 1 end
      end
    end
  end
  return (seen & 16777215) + checks * 3 + px * 40 + py
end

return run
