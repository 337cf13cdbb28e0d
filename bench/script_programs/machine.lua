-- machine: 50 actors driven by a state machine whose states are instances of four classes answering
-- the next state through overridden methods, 10000 rounds.
-- run(n) answers an int, the same as the quillon twin machine.quillon.

local state = {}
state.__index = state
function state:enter(a) a.changes = a.changes + 1 end
function state:next(a, input) return self end

local function state_class(parent)
  local cls = setmetatable({}, parent)
  cls.__index = cls
  return cls
end

local idle_state, walk_state, jump_state, strike_state =
  state_class(state), state_class(state), state_class(state), state_class(state)
function idle_state:next(a, input)
  if input == 1 then return a.book[2] end
  if input == 2 then return a.book[3] end
  a.rest = a.rest + 1
  return self
end
function walk_state:next(a, input)
  a.dist = a.dist + a.speed
  if input == 0 then return a.book[1] end
  if input == 3 then return a.book[4] end
  return self
end
function jump_state:enter(a)
  a.changes = a.changes + 1
  a.height = 4
end
function jump_state:next(a, input)
  a.height = a.height - 1
  if a.height > 0 then return self else return a.book[1] end
end
function strike_state:next(a, input)
  a.hits = a.hits + 1
  if input == 3 then return self else return a.book[2] end
end

local walker = {}
walker.__index = walker
function walker:step(input)
  local s = self.st:next(self, input)
  if s ~= self.st then
    s:enter(self)
    self.st = s
  end
end

local function run(n)
  local book = {setmetatable({}, idle_state), setmetatable({}, walk_state), setmetatable({}, jump_state),
                setmetatable({}, strike_state)}
  local all = {}
  for k = 0, 49 do
    all[k + 1] = setmetatable({st = book[1], book = book, speed = 1 + k % 3, rest = 0, dist = 0, height = 0, hits = 0,
                               changes = 0}, walker)
  end
  local seed = 3
  for t = 1, n do
    for _, a in ipairs(all) do
      seed = (seed * 1103 + 12345) % 65536
      a:step(seed // 256 % 4)
    end
  end
  local sum = 0
  for _, a in ipairs(all) do sum = (sum + a.rest + a.dist * 3 + a.hits * 5 + a.changes * 7) & 1048575 end
  return sum
end

return run
