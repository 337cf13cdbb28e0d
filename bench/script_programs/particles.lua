-- particles: 300 particles of doubles in instance variables moved by a method (gravity, drag,
-- bounces), 2000 steps.
-- run(n) answers an int, the same as the quillon twin particles.quillon.

local particle = {}
particle.__index = particle
function particle:update(dt, gravity, drag)
  self.vy = self.vy - gravity * dt
  self.vx = self.vx * drag
  self.vy = self.vy * drag
  self.x = self.x + self.vx * dt
  self.y = self.y + self.vy * dt
  if self.y < 0.0 then
    self.y = -self.y
    self.vy = -self.vy * 0.8
    self.bounces = self.bounces + 1
  end
  if self.x < 0.0 or self.x > 100.0 then
    self.vx = -self.vx
    if self.x < 0.0 then self.x = -self.x else self.x = 200.0 - self.x end
  end
end

local function run(n)
  local ps = {}
  for k = 0, 299 do
    ps[k + 1] = setmetatable({x = k % 100 * 1.0, y = 10.0 + k % 7, vx = k % 11 * 0.5 - 2.5, vy = k % 5 * 1.5,
                              bounces = 0}, particle)
  end
  for step = 1, n do
    for _, p in ipairs(ps) do p:update(0.05, 9.81, 0.999) end
  end
  local bounces, right = 0, 0
  for _, p in ipairs(ps) do
    bounces = bounces + p.bounces
    if p.x > 50.0 then right = right + 1 end
  end
  return bounces * 1000 + right
end

return run
