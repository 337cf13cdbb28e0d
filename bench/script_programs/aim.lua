-- aim: 14000 frames of 50 chasers moved through small helper functions that call the builtin abs
-- themselves (a distance and a clamped step toward a target).
-- run(n) answers an int, the same as the quillon twin aim.quillon.

local abs = math.abs

local function dist(ax, ay, bx, by) return abs(ax - bx) + abs(ay - by) end

local function step_toward(a, b, most)
  local d = b - a
  if abs(d) <= most then return b end
  return d > 0 and a + most or a - most
end

local function run(n)
  local xs, ys = {}, {}
  for k = 0, 49 do
    xs[k + 1] = k * 37 % 300
    ys[k + 1] = k * 91 % 200
  end
  local tx, ty, near, total = 150, 100, 0, 0
  for t = 0, n - 1 do
    tx = (tx + 13) % 300
    ty = (ty + 7) % 200
    for i = 1, 50 do
      local d = dist(xs[i], ys[i], tx, ty)
      if d < 40 then near = near + 1 end
      total = (total + d) & 1048575
      xs[i] = step_toward(xs[i], tx, 2)
      ys[i] = step_toward(ys[i], ty, 1)
    end
  end
  return total + near * 7
end

return run
