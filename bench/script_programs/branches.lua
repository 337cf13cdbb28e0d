-- branches: the Collatz steps of every start up to 10^5: a branchy integer loop.
-- run(n) answers an int, the same as the quillon twin branches.quillon.

local function run(n)
  local steps = 0
  local i = 1
  while i <= n do
    local x = i
    while x ~= 1 do
      if x % 2 == 0 then x = x // 2 else x = 3 * x + 1 end
      steps = steps + 1
    end
    i = i + 1
  end
  return steps
end

return run
