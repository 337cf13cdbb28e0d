-- integrate: the midpoint rule with 5 * 10^6 steps (doubles in locals).
-- run(n) answers an int, the same as the quillon twin integrate.quillon.

local function run(n)
  local h = 1.0 / n
  local sum = 0.0
  local above = 0
  local i = 0
  while i < n do
    local x = (i + 0.5) * h
    local y = 4.0 / (1.0 + x * x)
    sum = sum + y * h
    if y > 3.0 then above = above + 1 end
    i = i + 1
  end
  return above + (sum > 3.14159 and 100000000 or 0)
end

return run
