-- sort: an in-place quicksort of 2 * 10^5 ints.
-- run(n) answers an int, the same as the quillon twin sort.quillon.

-- The list is 0-based as in quillon: element i lives at xs[i + 1].
local function quicksort(xs, lo, hi)
  while lo < hi do
    local pivot = xs[(lo + hi) // 2 + 1]
    local i, j = lo, hi
    while i <= j do
      while xs[i + 1] < pivot do i = i + 1 end
      while xs[j + 1] > pivot do j = j - 1 end
      if i <= j then
        xs[i + 1], xs[j + 1] = xs[j + 1], xs[i + 1]
        i = i + 1
        j = j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(xs, lo, j)
      lo = i
    else
      quicksort(xs, i, hi)
      hi = j
    end
  end
end

local function run(n)
  local xs = {}
  local x = 1
  for i = 1, n do
    x = (x * 1103 + 12345) % 65536
    xs[i] = x
  end
  quicksort(xs, 0, n - 1)
  for i = 2, n do
    if xs[i - 1] > xs[i] then return -1 end
  end
  return xs[1] + xs[n // 2 + 1] * 3 + xs[n] * 7
end

return run
