-- count: a counting loop of 10^7 iterations.
-- run(n) answers an int, the same as the quillon twin count.quillon.

local function run(n)
  local i = 0
  while i < n do i = i + 1 end
  return i
end

return run
