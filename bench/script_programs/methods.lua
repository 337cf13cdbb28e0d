-- methods: two class instances, 10^6 rounds of method calls reading and writing their fields.
-- run(n) answers an int, the same as the quillon twin methods.quillon.

local particle = {}
particle.__index = particle
function particle.new(x0, y0)
  return setmetatable({x = x0, y = y0, hits = 0}, particle)
end
function particle:step(dx, dy)
  self.x = self.x + dx
  self.y = self.y + dy
  if self.x > 1000 then self.x = self.x - 1000; self.hits = self.hits + 1 end
end
function particle:weight() return (self.x + self.y) & 255 end

local function run(n)
  local p = particle.new(3, 5)
  local q = particle.new(7, 1)
  local sum = 0
  local i = 0
  while i < n do
    p:step(3, 1)
    q:step(5, 2)
    sum = (sum + p:weight() + q:weight()) & 1048575
    i = i + 1
  end
  return sum + p.hits + q.hits
end

return run
