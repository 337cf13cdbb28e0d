-- automata: 16 agents stepped 60000 times through a state machine kept as a dict of state names to
-- lists of [event, next state, action] lists, fed by a stream of events: the first transition of the
-- agent's state naming the event is found by a for over the state's list, and its action (a name)
-- counted in a dict.
-- run(n) answers an int, the same as the quillon twin automata.quillon.

-- Six states of three to five transitions each over six events, so some events find no transition
-- and leave the agent where it is; an event named twice in a state takes its first transition.
local function make_machine(n)
  local names = {'closed', 'opening', 'open', 'closing', 'locked', 'broken'}
  local events = {'push', 'pull', 'lock', 'unlock', 'kick', 'wait'}
  local actions = {'count', 'add', 'reset', 'none'}
  local machine = {[''] = n}
  for s = 0, 5 do
    local transitions = {}
    for k = 0, 2 + s % 3 do
      transitions[#transitions + 1] = {events[(s * 2 + k * 5) % 6 + 1], names[(s + k + 1) % 6 + 1],
                                       actions[(s + k) % 4 + 1]}
    end
    machine[names[s + 1]] = transitions
  end
  return machine
end

local function run(n)
  local machine = make_machine(n)
  local names = {'closed', 'opening', 'open', 'closing', 'locked', 'broken'}
  local events = {'push', 'pull', 'lock', 'unlock', 'kick', 'wait'}
  local at = {}
  for a = 0, 15 do at[a + 1] = names[a % 6 + 1] end
  local counts = {count = n * 0, add = 0, reset = 0, none = 0, stay = 0}
  local seed, total = 7, 0
  for step = 0, n - 1 do
    for a = 0, 15 do
      seed = (seed * 1103 + 12345) % 65536
      local event = events[seed // 64 % 6 + 1]
      local moved = false
      for _, t in ipairs(machine[at[a + 1]]) do
        if t[1] == event then
          at[a + 1] = t[2]
          local action = t[3]
          counts[action] = counts[action] + 1
          if action == 'add' then
            total = (total + a + step) & 16777215
          elseif action == 'reset' then
            total = total // 2
          end
          moved = true
          break
        end
      end
      if not moved then counts.stay = counts.stay + 1 end
    end
  end
  local locked = 0
  for _, s in ipairs(at) do if s == 'locked' then locked = locked + 1 end end
  return ((total * 16 + locked) & 1048575) * 1000 + (counts.stay + counts.count * 3) % 1000
end

return run
