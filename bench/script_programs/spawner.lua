-- spawner: 30000 waves of 12 enemies made from per-kind templates spread into the class call with
-- ** beside named positions, bonuses from a function called with a list spread by *.
-- run(n) answers an int, the same as the quillon twin spawner.quillon.

local function new_enemy(template, x, y)
  local e = {kind = '', hp = 1, speed = 1, dmg = 1, x = x, y = y, armor = 0, loot = ''}
  for k, v in pairs(template) do e[k] = v end
  return e
end

local function bonus(hp, dmg, wave, scale, cap)
  scale = scale or 2
  cap = cap or 40
  return (hp + dmg * scale + wave) % cap
end

local function run(n)
  local templates = {goblin = {kind = 'goblin', hp = 7, speed = 3, dmg = 2, loot = 'coin'},
                     orc = {kind = 'orc', hp = 15, speed = 2, dmg = 5, loot = 'axe'},
                     bat = {kind = 'bat', hp = 3, speed = 6, dmg = 1},
                     troll = {kind = 'troll', hp = 40, speed = 1, dmg = 9, loot = 'club', armor = 3}}
  local kinds = {'goblin', 'orc', 'bat', 'goblin', 'troll', 'bat'}
  local loot = {[''] = 0}
  local total = 0
  for r = 0, n - 1 do
    local wave = {}
    for i = 0, 11 do
      local e = new_enemy(templates[kinds[(r + i) % 6 + 1]], i * 16, r % 50)
      if i % 4 == 0 then e.armor = e.armor + bonus(table.unpack({e.hp, e.dmg, r % 10})) end
      wave[#wave + 1] = e
    end
    for _, e in ipairs(wave) do
      total = (total + e.hp * e.speed + e.dmg + e.x + e.y + e.armor) & 1048575
      loot[e.loot] = (loot[e.loot] or 0) + 1
    end
  end
  return total + loot[''] % 1000 + loot['club'] % 997
end

return run
