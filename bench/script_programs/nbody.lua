-- nbody: six bodies of doubles held in class instances, pulled together pair by pair, 4 * 10^4
-- steps.
-- run(n) answers an int, the same as the quillon twin nbody.quillon.

local body = {}
body.__index = body
function body.new(x0, y0, vx0, vy0, m0) return setmetatable({x = x0, y = y0, vx = vx0, vy = vy0, m = m0}, body) end

local function run(n)
  local bs = {}
  for k = 0, 5 do bs[k + 1] = body.new(k * 1.5 - 4.0, k % 3 * 0.75, k % 2 * 0.1 - 0.05, k * 0.02, 1.0 + k % 4) end
  local dt = 0.01
  local close = 0
  for step = 1, n do
    for i = 1, 6 do
      local a = bs[i]
      for j = i + 1, 6 do
        local b = bs[j]
        local dx = a.x - b.x
        local dy = a.y - b.y
        local d2 = dx * dx + dy * dy + 0.01
        local mag = dt / (d2 * d2)
        if d2 < 1.0 then close = close + 1 end
        a.vx = a.vx - dx * b.m * mag
        a.vy = a.vy - dy * b.m * mag
        b.vx = b.vx + dx * a.m * mag
        b.vy = b.vy + dy * a.m * mag
      end
    end
    for _, a in ipairs(bs) do
      a.x = a.x + dt * a.vx
      a.y = a.y + dt * a.vy
    end
  end
  return close
end

return run
