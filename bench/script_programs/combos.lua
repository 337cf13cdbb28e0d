-- combos: 3000 inputs into a buffer of 16 moves shifted along a list and matched against ten move
-- patterns by edit distance, two rows of the table reused and swapped.
-- run(n) answers an int, the same as the quillon twin combos.quillon.

local function edit_distance(a, b, prev, cur)
  local nb = #b
  for j = 0, nb do prev[j + 1] = j end
  for i = 1, #a do
    cur[1] = i
    local ai = a[i]
    for j = 1, nb do
      local best = prev[j] + (ai == b[j] and 0 or 1)
      local del = prev[j + 1] + 1
      if del < best then best = del end
      local ins = cur[j] + 1
      if ins < best then best = ins end
      cur[j + 1] = best
    end
    prev, cur = cur, prev
  end
  return prev[nb + 1]
end

local function run(n)
  local moves = {{2, 3, 4, 1}, {4, 3, 2, 1}, {2, 2, 1}, {4, 1, 4, 1, 5},
                 {3, 2, 3, 5}, {1, 1, 1, 1, 1, 1}, {2, 3, 4, 2, 3, 4, 5},
                 {5, 4, 3, 2, 1}, {3, 3, 5}, {1, 2, 3, 4, 5, 1, 2, 3}}
  local buffer, prev, cur = {}, {}, {}
  for i = 1, 16 do buffer[i] = 0 end
  for i = 1, 12 do
    prev[i] = 0
    cur[i] = 0
  end
  local hits = {[-1] = n}
  local seed, total = 5, 0
  for r = 0, n - 1 do
    for i = 1, 15 do buffer[i] = buffer[i + 1] end
    seed = (seed * 1103 + 12345) % 65536
    buffer[16] = 1 + seed // 16 % 5
    local best, best_move = 100, 0
    for m, move in ipairs(moves) do
      local d = edit_distance(buffer, move, prev, cur) - (16 - #move)
      if d < best then
        best = d
        best_move = m - 1
      end
    end
    hits[best_move] = (hits[best_move] or 0) + 1
    total = (total + best * 3) & 1048575
  end
  for k, v in pairs(hits) do total = (total + k * v) & 1048575 end
  return total
end

return run
