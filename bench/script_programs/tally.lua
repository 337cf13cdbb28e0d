-- tally: 2000 rounds of counting 500 words in a fresh dict through get_default, then a walk over
-- its keys.
-- run(n) answers an int, the same as the quillon twin tally.quillon.

local function run(n)
  local ws = {}
  for k = 0, 499 do ws[k + 1] = 'w' .. k * 7919 % 100 .. 'x' end
  local total = 0
  for r = 0, n - 1 do
    local d = {round = -r}
    for i = 0, 499 do
      local w = ws[(i * 13 + r) % 500 + 1]
      d[w] = (d[w] or 0) + 1
    end
    local most, distinct = 0, 0
    for key in pairs(d) do
      local c = d[key]
      if c > most then most = c end
      distinct = distinct + 1
    end
    total = (total + most * 1000 + distinct) & 1048575
  end
  return total
end

return run
