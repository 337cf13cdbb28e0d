-- terrain: 300 cheapest-path searches over a 32 x 32 grid of step costs in row lists, relaxed
-- through a queue of [x, y] lists read by an index, the path walked back from the goal.
-- run(n) answers an int, the same as the quillon twin terrain.quillon.

local function run(n)
  local size = 32
  local grid = {}
  local seed = 17
  for y = 0, size - 1 do
    local row = {}
    for x = 0, size - 1 do
      seed = (seed * 1103 + 12345) % 65536
      row[#row + 1] = (seed % 9 == 0 and x > 0 and y > 0) and 0 or 1 + seed // 64 % 4
    end
    grid[#grid + 1] = row
  end
  local steps = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}
  local total = 0
  for s = 0, n - 1 do
    local cost = {}
    for y = 1, size do
      local row = {}
      for x = 1, size do row[#row + 1] = 1000000 end
      cost[#cost + 1] = row
    end
    local sx, sy = s % 7, s // 7 % 5
    cost[sy + 1][sx + 1] = 0
    local queue = {{sx, sy}}
    local head = 1
    while head <= #queue do
      local cell = queue[head]
      head = head + 1
      local cx, cy = cell[1], cell[2]
      local here = cost[cy + 1][cx + 1]
      for _, d in ipairs(steps) do
        local nx, ny = cx + d[1], cy + d[2]
        if nx >= 0 and ny >= 0 and nx < size and ny < size then
          local step = grid[ny + 1][nx + 1]
          if step > 0 and here + step < cost[ny + 1][nx + 1] then
            cost[ny + 1][nx + 1] = here + step
            queue[#queue + 1] = {nx, ny}
          end
        end
      end
    end
    local gx, gy = size - 1 - s % 5, size - 1 - s // 5 % 7
    local length = 0
    if cost[gy + 1][gx + 1] < 1000000 then
      while cost[gy + 1][gx + 1] > 0 and length < 200 do
        local bx, by = gx, gy
        for _, d in ipairs(steps) do
          local nx, ny = gx + d[1], gy + d[2]
          if nx >= 0 and ny >= 0 and nx < size and ny < size and cost[ny + 1][nx + 1] < cost[by + 1][bx + 1] then
            bx, by = nx, ny
          end
        end
        gx, gy = bx, by
        length = length + 1
      end
    end
    total = (total + cost[size][size] * 3 + length * 5 + #queue) & 16777215
  end
  return total
end

return run
