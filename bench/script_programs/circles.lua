-- circles: a 400 x 400 grid tested against eight circles through a function of doubles.
-- run(n) answers an int, the same as the quillon twin circles.quillon.

local function inside(cx, cy, r, x, y)
  local dx = x - cx
  local dy = y - cy
  return dx * dx + dy * dy <= r * r
end

local function run(n)
  local cx = {-0.5, 0.25, 0.7, -0.8, 0.1, 0.4, -0.3, 0.9}
  local cy = {0.3, -0.6, 0.5, -0.2, 0.05, 0.8, -0.9, -0.4}
  local rs = {0.3, 0.25, 0.2, 0.15, 0.35, 0.1, 0.2, 0.3}
  local hits = 0
  for row = 0, n - 1 do
    local y = -1.0 + 2.0 * row / n
    for col = 0, n - 1 do
      local x = -1.0 + 2.0 * col / n
      for k = 1, 8 do
        if inside(cx[k], cy[k], rs[k], x, y) then hits = hits + 1 end
      end
    end
  end
  return hits
end

return run
