-- steer: 5000 steps of 100 agents steered toward targets through the builtin abs and small helper
-- functions, positions held as two-element lists made anew each step.
-- run(n) answers an int, the same as the quillon twin steer.quillon.

local abs = math.abs

local function clamp(v, lo, hi) return v < lo and lo or (v > hi and hi or v) end

local function max2(a, b) return a > b and a or b end

local function run(n)
  local ps, ts = {}, {}
  for k = 0, 99 do
    ps[k + 1] = {k * 37 % 400, k * 53 % 300}
    ts[k + 1] = {k * 91 % 400, k * 17 % 300}
  end
  local arrived, far = 0, 0
  for t = 0, n - 1 do
    for i = 1, 100 do
      local p, tg = ps[i], ts[i]
      local dx, dy = tg[1] - p[1], tg[2] - p[2]
      local d = abs(dx) + abs(dy)
      far = max2(far, d)
      if d < 4 then
        arrived = arrived + 1
        ts[i] = {(tg[1] * 7 + 13 + t) % 400, (tg[2] * 11 + 7 + i - 1) % 300}
      else
        ps[i] = {p[1] + clamp(dx, -3, 3), p[2] + clamp(dy, -2, 2)}
      end
    end
  end
  local sum = arrived * 1000 + far
  for _, p in ipairs(ps) do sum = (sum + p[1] * 3 + p[2]) & 16777215 end
  return sum
end

return run
