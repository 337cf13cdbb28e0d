-- units: 40 instances of a class hierarchy three deep hitting each other through methods that call
-- overridden methods, 2 * 10^4 rounds.
-- run(n) answers an int, the same as the quillon twin units.quillon.

local unit = {hp = 100, level = 1}
unit.__index = unit
function unit.new(cls, level0) return setmetatable({level = level0}, cls) end
function unit:base() return 3 end
function unit:power() return self:base() * self.level end
function unit:hit(other) other:hurt(self:power()) end
function unit:hurt(d)
  self.hp = self.hp - d
  if self.hp <= 0 then self.hp = self.hp + 100 end
end

local archer = setmetatable({}, unit)
archer.__index = archer
function archer:base() return 5 end

local knight = setmetatable({armor = 2}, unit)
knight.__index = knight
function knight:base() return 7 end
function knight:hurt(d)
  self.hp = self.hp - (d > self.armor and d - self.armor or 0)
  if self.hp <= 0 then self.hp = self.hp + 120 end
end

local mage = setmetatable({}, archer)
mage.__index = mage
function mage:power() return self:base() * self.level + 4 end

local function run(n)
  local all = {}
  for k = 0, 39 do
    local c = k % 4
    if c == 0 then all[k + 1] = unit.new(unit, k % 5 + 1)
    elseif c == 1 then all[k + 1] = unit.new(archer, k % 3 + 1)
    elseif c == 2 then all[k + 1] = unit.new(knight, k % 4 + 1)
    else all[k + 1] = unit.new(mage, k % 2 + 1) end
  end
  for t = 0, n - 1 do
    for i = 0, 39 do all[i + 1]:hit(all[(i * 7 + t) % 40 + 1]) end
  end
  local sum = 0
  for _, u in ipairs(all) do sum = sum + u.hp end
  return sum
end

return run
