-- list: 10^6 list appends, then 10^6 indexed reads (summed, low 10 bits).
-- run(n) answers an int, the same as the quillon twin list.quillon.

local function run(n)
  local xs = {}
  local i = 0
  while i < n do
    xs[#xs + 1] = i
    i = i + 1
  end
  local sum = 0
  i = 0
  while i < n do
    sum = sum + (xs[i + 1] & 1023)
    i = i + 1
  end
  return sum
end

return run
