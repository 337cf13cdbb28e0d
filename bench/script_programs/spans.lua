-- spans: 60 ranges split in halves to depth 11, the parts class instances made with keyword
-- arguments, then weighed recursively.
-- run(n) answers an int, the same as the quillon twin spans.quillon.

local span = {depth = 0, lo = 0, hi = 0}
span.__index = span

local split_span
split_span = function(lo, hi, d)
  if d == 0 or hi - lo < 2 then return setmetatable({lo = lo, hi = hi}, span) end
  local mid = (lo + hi) // 2
  return setmetatable({depth = d, lo = lo, hi = hi, low = split_span(lo, mid, d - 1),
                       high = split_span(mid, hi, d - 1)}, span)
end

local weigh_span
weigh_span = function(s)
  if s.depth == 0 then return (s.hi - s.lo) * (s.lo & 7) end
  return (weigh_span(s.low) + weigh_span(s.high) + s.lo) & 65535
end

local function run(n)
  local sum = 0
  for i = 0, n - 1 do sum = (sum + weigh_span(split_span(i, i + 3000, 11))) & 1048575 end
  return sum
end

return run
