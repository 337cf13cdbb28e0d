-- shapes: 200 instances of two classes moved and hit-tested in doubles through overridden methods,
-- 3000 times.
-- run(n) answers an int, the same as the quillon twin shapes.quillon.

local shape = {x = 0.0, y = 0.0}
shape.__index = shape
function shape:area() return 0.0 end
function shape:drift(dx)
  self.x = self.x + dx
  if self.x > 100.0 then self.x = self.x - 200.0 end
end
function shape:hit(px, py) return false end

local disc = setmetatable({r = 4.0}, shape)
disc.__index = disc
function disc.new(x0, y0) return setmetatable({x = x0, y = y0}, disc) end
function disc:area() return 3.0 * self.r * self.r end
function disc:hit(px, py)
  local dx = px - self.x
  local dy = py - self.y
  return dx * dx + dy * dy <= self.r * self.r
end

local slab = setmetatable({w = 6.0, h = 3.0}, shape)
slab.__index = slab
function slab.new(x0, y0) return setmetatable({x = x0, y = y0}, slab) end
function slab:area() return self.w * self.h end
function slab:hit(px, py) return px >= self.x and px <= self.x + self.w and py >= self.y and py <= self.y + self.h end

local function run(n)
  local all = {}
  for k = 0, 199 do
    if k % 2 == 0 then all[#all + 1] = disc.new(k * 1.5 - 150.0, k % 7 - 3.0)
    else all[#all + 1] = slab.new(k * 0.75 - 75.0, k % 5 - 2.5) end
  end
  local hits, large = 0, 0
  for t = 0, n - 1 do
    local dx = 0.25 + t % 4 * 0.125
    for _, s in ipairs(all) do
      s:drift(dx)
      if s:hit(0.0, 0.0) then hits = hits + 1 end
      if s:area() > 20.0 then large = large + 1 end
    end
  end
  return hits * 1000 + large % 1000
end

return run
