-- mandel: an escape-time fractal on a 200 x 200 grid of doubles (up to 64 steps per point).
-- run(n) answers an int, the same as the quillon twin mandel.quillon.

local function run(rows)
  local cols = 200
  local total = 0
  local r = 0
  while r < rows do
    local ci = -1.2 + r * (2.4 / rows)
    local c = 0
    while c < cols do
      local cr = -2.1 + c * (3.0 / cols)
      local zr, zi = 0.0, 0.0
      local k = 0
      while k < 64 and zr * zr + zi * zi <= 4.0 do
        local t = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = t
        k = k + 1
      end
      total = total + k
      c = c + 1
    end
    r = r + 1
  end
  return total
end

return run
