-- dict: 10^6 dict sets on int keys, then 10^6 gets (summed, low 10 bits).
-- run(n) answers an int, the same as the quillon twin dict.quillon.

local function run(n)
  local d = {}
  local i = 0
  while i < n do
    d[i] = i
    i = i + 1
  end
  local sum = 0
  i = 0
  while i < n do
    sum = sum + (d[i] & 1023)
    i = i + 1
  end
  return sum
end

return run
