-- queens: 600 puzzles solved by backtracking: queens on boards of 5 to 8 rows, the columns and
-- diagonals taken kept in lists of bools set and cleared around each recursive call.
-- run(n) answers an int, the same as the quillon twin queens.quillon.

local function queens_place(row, size, cols, up, down, placed)
  if row == size then
    local s = 0
    for _, c in ipairs(placed) do s = (s * 3 + c) & 255 end
    return 1 + s
  end
  local found = 0
  for col = 0, size - 1 do
    local d = row - col + size - 1
    if not cols[col + 1] and not up[row + col + 1] and not down[d + 1] then
      cols[col + 1] = true
      up[row + col + 1] = true
      down[d + 1] = true
      placed[row + 1] = col
      found = found + queens_place(row + 1, size, cols, up, down, placed)
      cols[col + 1] = false
      up[row + col + 1] = false
      down[d + 1] = false
    end
  end
  return found
end

local function run(n)
  local total = 0
  for r = 0, n - 1 do
    local size = 5 + r % 4
    local cols, up, down, placed = {}, {}, {}, {}
    for i = 1, size do
      cols[i] = false
      placed[i] = 0
    end
    for i = 1, size * 2 - 1 do
      up[i] = false
      down[i] = false
    end
    total = (total + queens_place(0, size, cols, up, down, placed)) & 1048575
  end
  return total
end

return run
