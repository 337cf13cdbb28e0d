-- xform: 2000 rounds of a chain of 24 2D transforms as 3 x 3 matrices of doubles in nested lists,
-- composed by a product making new lists, points carried to the screen and counted on it.
-- run(n) answers an int, the same as the quillon twin xform.quillon.

local function mat_mul(a, b)
  local rows = {}
  for i = 1, #a do
    local ai = a[i]
    rows[#rows + 1] = {ai[1] * b[1][1] + ai[2] * b[2][1] + ai[3] * b[3][1],
                       ai[1] * b[1][2] + ai[2] * b[2][2] + ai[3] * b[3][2],
                       ai[1] * b[1][3] + ai[2] * b[2][3] + ai[3] * b[3][3]}
  end
  return rows
end

local function mat_local(c, s, tx, ty)
  return {{c, 0.0 - s, tx}, {s, c, ty}, {0.0, 0.0, 1.0}}
end

local function run(n)
  local cosines = {1.0, 0.9238795, 0.7071068, 0.3826834, 0.0, -0.3826834, -0.7071068, -0.9238795,
                   -1.0, -0.9238795, -0.7071068, -0.3826834, 0.0, 0.3826834, 0.7071068, 0.9238795}
  local points = {{1.0, 0.0}, {0.0, 2.0}, {-3.0, 1.5}, {2.5, -2.5}, {4.0, 4.0}, {-1.0, -6.0}}
  local seen = 0
  for r = 0, n - 1 do
    local parent = mat_local(1.0, 0.0, 160.0 + r % 50, 100.0)
    for k = 0, 23 do
      local a = (r + k * 3) % 16
      local loc = mat_local(cosines[a + 1], cosines[(a + 12) % 16 + 1], 10.0 + k % 5 * 4.5, (k % 3) * 7.25 - 8.0)
      local world = mat_mul(parent, loc)
      for _, p in ipairs(points) do
        local x = world[1][1] * p[1] + world[1][2] * p[2] + world[1][3]
        local y = world[2][1] * p[1] + world[2][2] * p[2] + world[2][3]
        if x >= 0.0 and x < 320.0 and y >= 0.0 and y < 200.0 then seen = seen + 1 end
      end
      if k % 4 == 3 then parent = world end
    end
    seen = seen & 1048575
  end
  return seen
end

return run
