-- zoo: 3000 ticks of 320 world objects of eight unrelated classes (no common base, fields of the
-- same names in different orders) updated, read and tested through one call site, expired ones
-- replaced by new instances made with keyword arguments.
-- run(n) answers an int, the same as the quillon twin zoo.quillon.

-- new-shapes
local function class() local c = {}; c.__index = c; return c end

local bird, slime, torch, chest, bat, spike, ghost, coin =
  class(), class(), class(), class(), class(), class(), class(), class()
function bird:update(t)
  self.phase = (self.phase + 3) % 64
  self.x = (self.x + 2) % 600
  self.y = 100 + self.phase
  return 1
end
function bird:worth() return 2 end
function slime:update(t)
  self.x = (self.x + self.size) % 600
  if t % 16 == 0 then self.size = self.size % 5 + 1 end
  return self.size
end
function slime:worth() return self.size end
function torch:update(t)
  if self.lit then
    self.fuel = self.fuel - 1
    if self.fuel == 0 then
      self.lit = false
      self.alive = false
    end
  end
  return 0
end
function torch:worth() return 1 end
function chest:update(t)
  if not self.opened and (t + self.x) % 50 == 0 then
    self.opened = true
    self.gold = self.gold + 5
    return 5
  end
  return 0
end
function chest:worth() return self.gold end
function bat:update(t)
  self.x = self.x + self.dx
  if self.x < 0 or self.x >= 600 then
    self.dx = -self.dx
    self.x = self.x + 2 * self.dx
  end
  self.y = self.y + self.dy
  if self.y < 0 or self.y >= 400 then
    self.dy = -self.dy
    self.y = self.y + 2 * self.dy
  end
  return 2
end
function bat:worth() return 3 end
function spike:update(t)
  self.timer = (self.timer + 1) % 20
  self.up = self.timer < 10
  return self.up and 1 or 0
end
function spike:worth() return self.up and 4 or 0 end
function ghost:update(t)
  self.fade = self.fade + 1
  self.x = (self.x + self.fade % 4) % 600
  if self.fade >= 120 then self.alive = false end
  return 3
end
function ghost:worth() return 6 end
function coin:update(t)
  self.spin = (self.spin + 1) % 8
  return self.spin == 0 and 1 or 0
end
function coin:worth() return self.value end

local function spawn(kind, seed)
  local x = seed % 600
  local y = seed // 7 % 400
  if kind == 0 then return setmetatable({x = x, y = y, alive = true, phase = 0}, bird) end
  if kind == 1 then return setmetatable({hp = 9, size = seed % 5 + 1, x = x, y = y, alive = true}, slime) end
  if kind == 2 then return setmetatable({fuel = 30 + seed % 90, lit = true, alive = true, x = x, y = y}, torch) end
  if kind == 3 then return setmetatable({x = x, gold = seed % 9, opened = false, y = y, alive = true}, chest) end
  if kind == 4 then return setmetatable({alive = true, x = x, y = y, dx = seed % 7 - 3, dy = seed % 5 - 2}, bat) end
  if kind == 5 then return setmetatable({timer = seed % 20, up = false, x = x, alive = true, y = y}, spike) end
  if kind == 6 then return setmetatable({y = y, x = x, fade = seed % 60, alive = true}, ghost) end
  return setmetatable({spin = 0, value = 1 + seed % 4, alive = true, y = y, x = x}, coin)
end

local function run(n)
  local things = {}
  local seed = 7
  while #things < 320 do
    seed = (seed * 1103 + 12345) % 65536
    things[#things + 1] = spawn(#things % 8, seed)
  end
  local total, near, spawned = 0, 0, 0
  for t = 0, n - 1 do
    for i = 1, #things do
      local e = things[i]
      total = total + e:update(t)
      if e.alive then
        if e.x < 300 and e.y < 200 then near = near + e:worth() end
      else
        seed = (seed * 1103 + 12345) % 65536
        things[i] = spawn(seed // 16 % 8, seed)
        spawned = spawned + 1
      end
    end
    total = total & 16777215
    near = near & 16777215
  end
  return (total * 31 + near * 7 + spawned) & 16777215
end

return run
