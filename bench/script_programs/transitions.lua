-- transitions: 60 agents stepped 20000 times through a state machine kept as a dict of state names
-- to lists of transitions ([input, next state, cost] lists), the first transition whose input
-- matches the agent's taken (read by index: transitions[i][1]).
-- run(n) answers an int, the same as the quillon twin transitions.quillon.

-- Eight states of four to six transitions each; inputs run from 0 to 6, so some inputs find no
-- transition and leave the agent where it is.
local function make_machine(n)
  local states = {'idle', 'walk', 'run', 'jump', 'fall', 'land', 'hurt', 'dead'}
  local machine = {[''] = n}
  for s = 0, 7 do
    local transitions = {}
    for k = 0, 3 + s % 3 do
      transitions[#transitions + 1] = {(s * 5 + k * 3) % 7, states[(s + k * 3 + 1) % 8 + 1], (s + 1) * (k + 2) % 9}
    end
    machine[states[s + 1]] = transitions
  end
  return machine
end

local function run(n)
  local machine = make_machine(n)
  local states = {'idle', 'walk', 'run', 'jump', 'fall', 'land', 'hurt', 'dead'}
  local at = {}
  for a = 0, 59 do at[a + 1] = states[a % 8 + 1] end
  local seed, cost, stays = 11, 0, 0
  for step = 0, n - 1 do
    for a = 1, 60 do
      seed = (seed * 1103 + 12345) % 65536
      local input = seed // 64 % 7
      local transitions = machine[at[a]]
      local count = #transitions
      local i = 1
      while i <= count do
        if transitions[i][1] == input then
          at[a] = transitions[i][2]
          cost = (cost + transitions[i][3]) & 16777215
          break
        end
        i = i + 1
      end
      if i > count then stays = stays + 1 end
    end
  end
  local dead = 0
  for _, s in ipairs(at) do if s == 'dead' then dead = dead + 1 end end
  return ((cost * 64 + dead) & 1048575) * 1000 + stays % 1000
end

return run
