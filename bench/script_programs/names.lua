-- names: 300 rounds of 120 names made from syllables, sorted by insertion with string comparisons
-- and found again by binary search.
-- run(n) answers an int, the same as the quillon twin names.quillon.

local function run(n)
  local parts = {"ka", "lo", "mir", "an", "dre", "th", "o", "ven"}
  local total = 0
  for round = 0, n - 1 do
    local sorted = {}
    for k = 0, 119 do
      local s = (k * 37 + round * 11) % 512
      local name = parts[s % 8 + 1] .. parts[s // 8 % 8 + 1] .. parts[s // 64 + 1]
      local j = #sorted
      sorted[j + 1] = name
      while j > 0 and name < sorted[j] do
        sorted[j + 1] = sorted[j]
        j = j - 1
      end
      sorted[j + 1] = name
    end
    for k = 0, 119 do
      local wanted = sorted[k * 7 % 120 + 1]
      local lo, hi = 0, #sorted - 1
      while lo < hi do
        local mid = (lo + hi) // 2
        if sorted[mid + 1] < wanted then lo = mid + 1 else hi = mid end
      end
      total = (total + lo) & 1048575
    end
  end
  return total
end

return run
