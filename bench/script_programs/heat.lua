-- heat: 1000 steps of a 48 x 48 heat map in a list of row lists, every cell averaged from its
-- neighbours by computed indices into a second grid, the two swapped each step.
-- run(n) answers an int, the same as the quillon twin heat.quillon.

local function make_grid(w, h, v)
  local g = {}
  for y = 1, h do
    local row = {}
    for x = 1, w do row[x] = v end
    g[y] = row
  end
  return g
end

local function run(n)
  local w, h = 48, 48
  local a = make_grid(w, h, 0)
  local b = make_grid(w, h, 0)
  local hot = 0
  for step = 0, n - 1 do
    local s = step % 5
    a[11 + s][13] = 4096
    a[31][21 + s * 3] = 8192
    for y = 2, h - 1 do
      local up, row, down, out = a[y - 1], a[y], a[y + 1], b[y]
      for x = 2, w - 1 do
        local v = (row[x] * 4 + up[x] + down[x] + row[x - 1] + row[x + 1]) // 8
        out[x] = v
        if v > 300 then hot = hot + 1 end
      end
    end
    a, b = b, a
  end
  local sum = 0
  for y = 0, h - 1 do
    for x = 0, w - 1 do
      sum = (sum + a[y + 1][x + 1] * ((x + y) % 7 + 1)) & 16777215
    end
  end
  return sum + hot
end

return run
