-- vecs: a divide-and-conquer sum of 10^6 small vector instances, each sum a new instance.
-- run(n) answers an int, the same as the quillon twin vecs.quillon.

local vec2 = {x = 0, y = 0}
vec2.__index = vec2
function vec2:plus(o) return setmetatable({x = self.x + o.x, y = self.y + o.y}, vec2) end

local vec_sum
vec_sum = function(lo, hi)
  if hi - lo == 1 then return setmetatable({x = lo & 255, y = lo * 3 & 255}, vec2) end
  local mid = (lo + hi) // 2
  return vec_sum(lo, mid):plus(vec_sum(mid, hi))
end

local function run(n)
  local v = vec_sum(0, n)
  return v.x * 3 + v.y
end

return run
