-- roots: square roots of 5 * 10^5 doubles by eight Newton steps in a called function.
-- run(n) answers an int, the same as the quillon twin roots.quillon.

local function newton_sqrt(a)
  local x = a > 1.0 and a or 1.0
  for k = 1, 8 do x = 0.5 * (x + a / x) end
  return x
end

local function run(n)
  local above, close = 0, 0
  for i = 1, n do
    local a = i * 0.37
    local r = newton_sqrt(a)
    if r > 10.0 then above = above + 1 end
    local e = r * r - a
    if e < 0.000001 and e > -0.000001 then close = close + 1 end
  end
  return above % 10000 * 100000 + close % 100000
end

return run
