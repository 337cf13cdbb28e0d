-- words: counting 10^6 words (1000 distinct) in a dict with string keys.
-- run(n) answers an int, the same as the quillon twin words.quillon.

local function run(n)
  local ws = {}
  for k = 0, 999 do ws[k + 1] = 'word' .. k * 7919 % 1000 end
  local d = {start = n}
  local i = 0
  while i < n do
    local w = ws[i * 31 % 1000 + 1]
    if d[w] then d[w] = d[w] + 1 else d[w] = 1 end
    i = i + 1
  end
  local sum = 0
  for k = 0, 999 do sum = sum + d[ws[k + 1]] * (k % 3) end
  return sum
end

return run
