-- actors: 300 instances of three classes updated 3000 times through overridden methods.
-- run(n) answers an int, the same as the quillon twin actors.quillon.

local actor = {x = 0, energy = 100}
actor.__index = actor
function actor.new(cls, x0) return setmetatable({x = x0}, cls) end
function actor:move(dx) self.x = (self.x + dx) & 1023 end
function actor:update(t) self:move(1) end
function actor:score() return self.x end

local walker = setmetatable({}, actor)
walker.__index = walker
function walker:update(t) self:move(2) end

local jumper = setmetatable({}, actor)
jumper.__index = jumper
function jumper:update(t)
  if t % 3 == 0 then self:move(5) else self:move(-1) end
  self.energy = self.energy - 1
  if self.energy < 0 then self.energy = 100 end
end
function jumper:score() return self.x + self.energy end

local spinner = setmetatable({angle = 0}, actor)
spinner.__index = spinner
function spinner:update(t)
  self.angle = (self.angle + 7) % 360
  if self.angle < 180 then self:move(1) end
end
function spinner:score() return self.x + self.angle end

local function run(n)
  local all = {}
  for i = 0, 299 do
    local k = i % 3
    all[i + 1] = actor.new(k == 0 and walker or (k == 1 and jumper or spinner), i)
  end
  for t = 0, n - 1 do
    for _, a in ipairs(all) do a:update(t) end
  end
  local sum = 0
  for _, a in ipairs(all) do sum = sum + a:score() end
  return sum
end

return run
