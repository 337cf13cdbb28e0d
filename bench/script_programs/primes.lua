-- primes: the first 20000 primes by trial division (continue and break in the loops), then the
-- first prime above each of 2000 marks, searched with while (true) and break.
-- run(n) answers an int, the same as the quillon twin primes.quillon.

local function run(n)
  local found = {2}
  local candidate = 3
  while #found < n do
    local c = candidate
    candidate = candidate + 1
    if c % 2 ~= 0 then
      local prime = true
      for _, p in ipairs(found) do
        if p * p > c then break end
        if c % p == 0 then
          prime = false
          break
        end
      end
      if prime then found[#found + 1] = c end
    end
  end
  local sum = 0
  for mark = 0, 1999 do
    local limit = mark * 37 % found[n]
    local j = 1
    while true do
      if found[j] > limit then break end
      j = j + 1
    end
    sum = (sum + found[j]) & 1048575
  end
  return sum
end

return run
