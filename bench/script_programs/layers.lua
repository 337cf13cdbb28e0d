-- layers: 32 instances of a class hierarchy four deep updated and damaged 30000 times through
-- overridden methods that call the version they override (super calls through the base class's
-- function value).
-- run(n) answers an int, the same as the quillon twin layers.quillon.

local mover = {}
mover.__index = mover
function mover.new(cls, x0, vx0)
  return setmetatable({x = x0, vx = vx0, hp = 100, ticks = 0}, cls)
end
function mover:update()
  self.ticks = self.ticks + 1
  self.x = self.x + self.vx
  if self.x > 1000 or self.x < 0 then self.vx = -self.vx end
end
function mover:damage(d)
  self.hp = self.hp - d
  if self.hp <= 0 then self.hp = 100 end
  return d
end
function mover:score() return self.x + self.hp end

local walker = setmetatable({}, {__index = mover})
walker.__index = walker
function walker.new(cls, x0, vx0)
  local o = mover.new(cls, x0, vx0)
  o.steps = 0
  return o
end
function walker:update()
  mover.update(self)
  self.steps = self.steps + 1
end
function walker:score() return mover.score(self) + self.steps % 7 end

local guard = setmetatable({}, {__index = walker})
guard.__index = guard
function guard.new(cls, x0, vx0)
  local o = walker.new(cls, x0, vx0)
  o.armor = 3
  return o
end
function guard:update()
  walker.update(self)
  if self.ticks % 4 == 0 then self.armor = (self.armor + 1) % 6 end
end
function guard:damage(d) return mover.damage(self, d > self.armor and d - self.armor or 0) end

local captain = setmetatable({}, {__index = guard})
captain.__index = captain
function captain.new(cls, x0, vx0)
  local o = guard.new(cls, x0, vx0)
  o.rage = 0
  return o
end
function captain:update()
  guard.update(self)
  self.rage = (self.rage + self.armor) % 50
end
function captain:damage(d)
  local taken = guard.damage(self, d)
  self.rage = self.rage + taken
  return taken
end
function captain:score() return walker.score(self) + self.rage end

local function run(n)
  local all = {}
  for k = 0, 31 do
    local c = k % 4
    if c == 0 then all[#all + 1] = mover:new(k * 13, 1 + k % 3)
    elseif c == 1 then all[#all + 1] = walker:new(k * 7, 2)
    elseif c == 2 then all[#all + 1] = guard:new(k * 5, 3)
    else all[#all + 1] = captain:new(k * 11, 1) end
  end
  local dealt = 0
  for r = 0, n - 1 do
    for _, m in ipairs(all) do m:update() end
    dealt = dealt + all[r % 32 + 1]:damage(r % 9 + 1)
  end
  local sum = dealt
  for _, m in ipairs(all) do sum = (sum + m:score()) & 16777215 end
  return sum
end

return run
