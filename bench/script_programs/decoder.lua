-- decoder: an automaton reading 10^6 sensor readings (a random walk over 0..999): a list of states,
-- each a list of transitions [lowest reading, highest reading, next state, event], the first
-- transition whose band holds the reading taken (read by index: t[1]); an event other than '' is
-- counted by its name in a table, and the readings since the last event are folded into a checksum.
-- run(n) answers an int, the same as the quillon twin decoder.quillon.

-- The states: 0 idle, 1 rising, 2 high, 3 falling, 4 alarm (at index state + 1); each state's bands
-- cover 0..999.
local function make_machine()
  return {
    {{0, 199, 0, ''}, {200, 599, 1, 'rise'}, {600, 999, 4, 'spike'}},
    {{0, 149, 3, 'drop'}, {150, 499, 1, ''}, {500, 999, 2, 'peak'}},
    {{0, 299, 3, 'fall'}, {300, 799, 2, ''}, {800, 999, 4, 'spike'}},
    {{0, 99, 0, 'rest'}, {100, 399, 3, ''}, {400, 999, 1, 'rise'}},
    {{900, 999, 4, ''}, {0, 899, 3, 'clear'}},
  }
end

local function run(n)
  local machine = make_machine()
  local counts = {}
  for _, name in ipairs({'rise', 'peak', 'spike', 'drop', 'fall', 'rest', 'clear'}) do counts[name] = 0 end
  local state, since, total, seed, reading = 0, 0, 0, 7, 500
  for i = 0, n - 1 do
    seed = (seed * 75 + 74) % 65537
    reading = (reading + seed % 201 + 900) % 1000
    local transitions = machine[state + 1]
    local count = #transitions
    local k = 1
    while k <= count do
      local t = transitions[k]
      if reading < t[1] or reading > t[2] then
        k = k + 1
      else
        local event = t[4]
        if event ~= '' then
          counts[event] = counts[event] + 1
          total = (total * 17 + since * (state + 1)) & 16777215
          since = 0
        end
        state = t[3]
        break
      end
    end
    since = since + 1
  end
  return (total + counts['rise'] * 3 + counts['peak'] * 5 + counts['spike'] * 7 + counts['drop'] * 11 +
          counts['fall'] * 13 + counts['rest'] * 17 + counts['clear'] * 19) & 16777215
end

return run
