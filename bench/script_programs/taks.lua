-- taks: a recursive function of three arguments (tak), 100 times.
-- run(n) answers an int, the same as the quillon twin taks.quillon.

local function tak(x, y, z)
  if y >= x then return z end
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
end

local function run(n)
  local sum = 0
  for i = 0, n - 1 do sum = sum + tak(14 + i % 3, 8, 2) end
  return sum
end

return run
