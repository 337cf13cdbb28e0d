-- bigrams: 10^6 word pairs joined into strings and counted; the dict iterated.
-- run(n) answers an int, the same as the quillon twin bigrams.quillon.

local function run(n)
  local ws = {}
  for k = 0, 49 do ws[k + 1] = 'b' .. k * 37 % 50 end
  local d = {start = -n}
  for i = 0, n - 1 do
    local key = ws[i % 50 + 1] .. ' ' .. ws[i * 7 % 47 + 1]
    d[key] = (d[key] or 0) + 1
  end
  local most, frequent = 0, 0
  for key in pairs(d) do
    local c = d[key]
    if c > most then most = c end
    if c > 40 then frequent = frequent + 1 end
  end
  return most * 100000 + frequent
end

return run
