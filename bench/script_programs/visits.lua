-- visits: a visitor over 40 items of a class hierarchy (one holding others), 5000 times: overridden
-- methods taking keyword arguments, some left to their defaults, calling the visitor's method with
-- keywords.
-- run(n) answers an int, the same as the quillon twin visits.quillon.

local gear = {}
gear.__index = gear
function gear.new(worth, weight)
  return setmetatable({worth = worth or 1, weight = weight or 1}, gear)
end
function gear:appraise(rate, bonus)
  return self.worth * (rate or 1) + (bonus or 0)
end
function gear:visit(v, depth)
  depth = depth or 0
  return v:seen(self:appraise(2), depth)
end

local blade = setmetatable({}, {__index = gear})
blade.__index = blade
function blade.new(worth, edge)
  return setmetatable({worth = worth or 1, weight = 1, edge = edge or 3}, blade)
end
function blade:appraise(rate, bonus)
  return (self.worth + self.edge) * (rate or 1) + (bonus or 0)
end

local shield = setmetatable({}, {__index = gear})
shield.__index = shield
function shield.new(worth, weight)
  return setmetatable({worth = worth or 1, weight = weight or 1}, shield)
end
function shield:visit(v, depth)
  depth = depth or 0
  return v:seen(self:appraise(3, self.weight), depth + 1)
end

local pouch = setmetatable({}, {__index = gear})
pouch.__index = pouch
function pouch.new(inside)
  return setmetatable({worth = 1, weight = 1, inside = inside}, pouch)
end
function pouch:visit(v, depth)
  depth = depth or 0
  local sum = v:seen(self.worth, depth)
  for _, g in ipairs(self.inside) do sum = sum + g:visit(v, depth + 1) end
  return sum
end

local appraiser = {}
appraiser.__index = appraiser
function appraiser:seen(cost, depth, scale)
  self.count = self.count + 1
  return (cost * (scale or 1) + (depth or 0)) % 97
end

local function run(n)
  local items = {}
  for k = 0, 39 do
    local m = k % 4
    if m == 0 then items[#items + 1] = gear.new(k % 7, 2) end
    if m == 1 then items[#items + 1] = blade.new(k % 5, k % 3) end
    if m == 2 then items[#items + 1] = shield.new(3, k % 4) end
    if m == 3 then items[#items + 1] = pouch.new({gear.new(k % 3), blade.new(nil, 1)}) end
  end
  local v = setmetatable({count = 0}, appraiser)
  local total = 0
  for round = 0, n - 1 do
    for _, item in ipairs(items) do total = (total + item:visit(v, round & 3)) & 1048575 end
  end
  return total + v.count
end

return run
