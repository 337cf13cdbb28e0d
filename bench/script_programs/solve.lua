-- solve: 20000 linear systems of six unknowns solved by Gaussian elimination with partial pivoting
-- (rows as lists of doubles swapped whole, updated in place), back substitution and a check against
-- a copy of the system.
-- run(n) answers an int, the same as the quillon twin solve.quillon.

local function run(n)
  local size = 6
  local seed = 1
  local good, swaps, signs = 0, 0, 0
  for r = 0, n - 1 do
    local m, kept = {}, {}
    for i = 1, size do
      local row, copy = {}, {}
      for j = 1, size + 1 do
        seed = (seed * 1103 + 12345) % 65536
        local v = (seed % 2001 - 1000) / 100.0
        if i == j then v = v + 4.0 end
        row[j] = v
        copy[j] = v
      end
      m[i] = row
      kept[i] = copy
    end
    for p = 1, size do
      local best = p
      for k = p + 1, size do
        if math.abs(m[k][p]) > math.abs(m[best][p]) then best = k end
      end
      if best ~= p then
        m[p], m[best] = m[best], m[p]
        swaps = swaps + 1
      end
      local pivot_row = m[p]
      local pivot = pivot_row[p]
      for q = p + 1, size do
        local row = m[q]
        local f = row[p] / pivot
        for c = p, size + 1 do
          row[c] = row[c] - f * pivot_row[c]
        end
      end
    end
    local x = {}
    for i = 1, size do x[i] = 0.0 end
    for i = size, 1, -1 do
      local row = m[i]
      local s = row[size + 1]
      for c = i + 1, size do
        s = s - row[c] * x[c]
      end
      x[i] = s / row[i]
    end
    local ok = true
    for i = 1, size do
      local row = kept[i]
      local s = -row[size + 1]
      for c = 1, size do
        s = s + row[c] * x[c]
      end
      if math.abs(s) > 0.000001 then ok = false end
      if x[i] > 0.0 then signs = signs + (1 << (i - 1)) end
    end
    if ok then good = good + 1 end
    signs = signs & 1048575
  end
  return ((good % 4096) * 4096 + swaps % 4096) * 64 + signs % 64
end

return run
