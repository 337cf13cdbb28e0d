-- sheet: 10^5 rounds of 16 character sheets, instances of one class of two dozen fields: fights,
-- experience, levels and gear, derived values recomputed from many fields by a method.
-- run(n) answers an int, the same as the quillon twin sheet.quillon.

local hero = {}
hero.__index = hero

local function new_hero(strength, agility, luck, weapon)
  return setmetatable({level = 1, xp = 0, strength = strength, agility = agility, intellect = 10,
                       stamina = 10, spirit = 10, luck = luck, hp = 0, hp_max = 0, mp = 0, mp_max = 0,
                       attack = 0, defense = 0, crit = 0, dodge = 0, speed = 0, regen = 0,
                       weapon = weapon, armor = 2, charm = 0, gold = 0, kills = 0, deaths = 0}, hero)
end
function hero:recompute()
  self.hp_max = 50 + self.stamina * 10 + self.level * 5
  self.mp_max = 20 + self.intellect * 8 + self.spirit * 2
  self.attack = self.strength * 2 + self.weapon * 3 + self.level
  self.defense = self.agility + self.armor * 4 + self.stamina // 2
  self.crit = (self.agility + self.luck * 2 + self.charm) // 3
  self.dodge = (self.agility * 2 + self.luck) // 4
  self.speed = 100 + self.agility - self.armor * 2
  self.regen = 1 + self.spirit // 4 + self.stamina // 8
end
function hero:gain(amount)
  self.xp = self.xp + amount
  while self.xp >= self.level * 100 do
    self.xp = self.xp - self.level * 100
    self.level = self.level + 1
    self.strength = self.strength + 1 + self.level % 2
    self.agility = self.agility + 1
    self.stamina = self.stamina + (self.level % 3 == 0 and 2 or 1)
    self.intellect = self.intellect + self.level % 2
    self.spirit = self.spirit + 1
    self:recompute()
    self.hp = self.hp_max
    self.mp = self.mp_max
  end
end
function hero:fight(power, roll)
  if roll % 100 < self.dodge then return 0 end
  local dealt = self.attack
  if roll // 100 % 100 < self.crit then dealt = dealt * 2 end
  local taken = power - self.defense // 2
  if taken < 1 then taken = 1 end
  self.hp = self.hp - taken
  if self.mp >= 5 then
    self.mp = self.mp - 5
    dealt = dealt + self.intellect
  end
  return dealt
end
function hero:rest()
  self.hp = self.hp + self.regen
  if self.hp > self.hp_max then self.hp = self.hp_max end
  self.mp = self.mp + self.regen // 2 + 1
  if self.mp > self.mp_max then self.mp = self.mp_max end
end

local function run(n)
  local heroes = {}
  for k = 0, 15 do
    local h = new_hero(8 + k % 5, 8 + k % 7, 3 + k % 4, 2 + k % 3)
    h:recompute()
    h.hp = h.hp_max
    h.mp = h.mp_max
    heroes[#heroes + 1] = h
  end
  local seed = 5
  for r = 0, n - 1 do
    for _, h in ipairs(heroes) do
      seed = (seed * 1103 + 12345) % 65536
      local foe = 20 + r % 40 + h.level * 3
      local dealt = h:fight(foe, seed)
      if dealt >= foe then
        h.kills = h.kills + 1
        h.gold = h.gold + foe // 4
        h:gain(foe)
      end
      if h.hp <= 0 then
        h.deaths = h.deaths + 1
        h.gold = h.gold // 2
        h.hp = h.hp_max
      else
        h:rest()
      end
      if h.gold >= 200 then
        h.gold = h.gold - 200
        if h.weapon <= h.armor then h.weapon = h.weapon + 1 else h.armor = h.armor + 1 end
        h.charm = (h.charm + 1) % 7
        h:recompute()
      end
    end
  end
  local sum = 0
  for _, h in ipairs(heroes) do
    sum = (sum * 7 + h.level * 1000 + h.kills * 3 + h.deaths * 5 + h.gold + h.weapon + h.armor + h.hp) &
          16777215
  end
  return sum
end

return run
