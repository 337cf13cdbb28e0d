-- states: 50 agents whose state is a string, switched by chains of string comparisons and a dict of
-- next states, 20000 steps.
-- run(n) answers an int, the same as the quillon twin states.quillon.

local function run(n)
  local after = {idle = "walk", walk = "run", run = "rest", rest = "idle"}
  local agents = {{state = "idle", timer = 0, energy = 50}}
  for k = 1, 49 do
    agents[#agents + 1] = {state = "idle", timer = k % 7, energy = 20 + k}
  end
  local moved = 0
  for t = 0, n - 1 do
    for _, a in ipairs(agents) do
      if a.state == "idle" then
        a.energy = a.energy + 2
      elseif a.state == "walk" then
        a.energy = a.energy - 1
        moved = moved + 1
      elseif a.state == "run" then
        a.energy = a.energy - 3
        moved = moved + 3
      elseif a.state == "rest" then
        a.energy = a.energy + 4
      end
      a.timer = a.timer + 1
      if a.timer >= 5 or a.energy < 0 then
        a.timer = 0
        a.state = after[a.state]
      end
    end
  end
  local resting = 0
  for _, a in ipairs(agents) do if a.state == "rest" then resting = resting + 1 end end
  return (moved & 1048575) * 100 + resting
end

return run
