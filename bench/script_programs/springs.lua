-- springs: a chain of 64 masses on springs integrated 10^4 steps (doubles in lists).
-- run(n) answers an int, the same as the quillon twin springs.quillon.

local function run(n)
  local m = 64
  local xs, vs = {}, {}
  for i = 0, m - 1 do
    xs[i + 1] = i * 37 % 100 / 50.0 - 1.0
    vs[i + 1] = 0.0
  end
  local crossings = 0
  for step = 1, n do
    for i = 0, m - 1 do
      local left = i == 0 and 0.0 or xs[i]
      local right = i == m - 1 and 0.0 or xs[i + 2]
      local f = (left + right - 2.0 * xs[i + 1]) * 0.5 - 0.01 * vs[i + 1]
      vs[i + 1] = vs[i + 1] + f * 0.1
    end
    for i = 1, m do
      local x = xs[i] + vs[i] * 0.1
      if (x > 0.0) ~= (xs[i] > 0.0) then crossings = crossings + 1 end
      xs[i] = x
    end
  end
  return crossings
end

return run
