-- maze: 600 mazes of some 600 cells carved by a recursive backtracker (recursion hundreds of calls
-- deep) in a flat list of wall bits, solved by a recursive depth-first search.
-- run(n) answers an int, the same as the quillon twin maze.quillon.

local random = {}
random.__index = random
function random:next()
  self.s = (self.s * 1103 + 12345) % 65536
  return self.s // 16
end

local carve
carve = function(cells, width, height, x, y, rng)
  local at = y * width + x + 1
  cells[at] = cells[at] | 16
  local first = rng:next() % 4
  local turn = rng:next() % 2 * 2 + 1
  for k = 0, 3 do
    local d = (first + k * turn) % 4
    local nx, ny = x, y
    if d == 0 then ny = ny - 1 elseif d == 1 then nx = nx + 1 elseif d == 2 then ny = ny + 1 else nx = nx - 1 end
    if nx >= 0 and nx < width and ny >= 0 and ny < height and (cells[ny * width + nx + 1] & 16) == 0 then
      cells[at] = cells[at] & ~(1 << d)
      local there = ny * width + nx + 1
      cells[there] = cells[there] & ~(1 << (d + 2) % 4)
      carve(cells, width, height, nx, ny, rng)
    end
  end
end

local solve
solve = function(cells, width, at, goal, seen)
  if at == goal then return 1 end
  seen[at + 1] = true
  local walls = cells[at + 1]
  for d = 0, 3 do
    if (walls & (1 << d)) == 0 then
      local next = at - 1
      if d == 0 then next = at - width elseif d == 1 then next = at + 1 elseif d == 2 then next = at + width end
      if not seen[next + 1] then
        local steps = solve(cells, width, next, goal, seen)
        if steps > 0 then return steps + 1 end
      end
    end
  end
  return 0
end

local function run(n)
  local rng = setmetatable({s = 4321}, random)
  local total = 0
  for r = 0, n - 1 do
    local width = 20 + r % 12
    local height = 24 - r % 8
    local cells, seen = {}, {}
    for i = 1, width * height do
      cells[i] = 15
      seen[i] = false
    end
    local x = rng:next() % width
    local y = rng:next() % height
    carve(cells, width, height, x, y, rng)
    local length = solve(cells, width, 0, width * height - 1, seen)
    local open = 0
    for _, c in ipairs(cells) do if (c & 3) ~= 3 then open = open + 1 end end
    total = (total * 5 + length * 64 + open) & 16777215
  end
  return total
end

return run
