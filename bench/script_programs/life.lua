-- life: 100 generations of a 48 x 48 game of life in a list of row lists walked with for.
-- run(n) answers an int, the same as the quillon twin life.quillon.

local function run(n)
  local rows = {}
  for y = 0, 47 do
    local row = {}
    for x = 0, 47 do
      row[#row + 1] = ((x * 5 + y * 3) % 7 == 0 or (x + y) % 5 == 1) and 1 or 0
    end
    rows[#rows + 1] = row
  end
  for g = 0, n - 1 do
    local fresh = {}
    local y = 0
    for _, row in ipairs(rows) do
      local up = rows[(y + 47) % 48 + 1]
      local down = rows[(y + 1) % 48 + 1]
      local out = {}
      local x = 0
      for _, cell in ipairs(row) do
        local l = (x + 47) % 48 + 1
        local r = (x + 1) % 48 + 1
        local around = up[l] + up[x + 1] + up[r] + row[l] + row[r] + down[l] + down[x + 1] + down[r]
        out[#out + 1] = (around == 3 or (cell == 1 and around == 2)) and 1 or 0
        x = x + 1
      end
      fresh[#fresh + 1] = out
      y = y + 1
    end
    rows = fresh
  end
  local alive = 0
  for _, row in ipairs(rows) do for _, cell in ipairs(row) do alive = alive + cell end end
  return alive
end

return run
