-- sorts: 4000 insertion sorts of 60 ints through comparison functions handed in as values, and a
-- count through a test function.
-- run(n) answers an int, the same as the quillon twin sorts.quillon.

local prelude = require("prelude")
local count_if = prelude.count_if

local function insertion_sort(xs, less)
  local n = #xs
  for i = 2, n do
    local v = xs[i]
    local j = i - 1
    while j >= 1 and less(v, xs[j]) do
      xs[j + 1] = xs[j]
      j = j - 1
    end
    xs[j + 1] = v
  end
  return xs
end

local function run(n)
  local orders = {function(a, b) return a < b end,
                  function(a, b)
                    local x = a % 10
                    local y = b % 10
                    return x < y or (x == y and a < b)
                  end,
                  function(a, b) return b < a end}
  local total = 0
  for r = 0, n - 1 do
    local xs = {}
    for k = 0, 59 do xs[k + 1] = (k * 37 + r * 11) % 101 end
    insertion_sort(xs, orders[r % 3 + 1])
    total = (total + xs[1] * 7 + xs[31] * 3 + xs[60] + count_if(xs, function(x) return x % 3 == 0 end)) & 1048575
  end
  return total
end

return run
