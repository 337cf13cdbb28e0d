-- gear: 50000 rounds of 24 heroes whose weapons, armour and runes are reached through chains of
-- three and four fields (h.kit.weapon.rune.charges -= 1), pieces swapped and replaced.
-- run(n) answers an int, the same as the quillon twin gear.quillon.

local function rune(power, charges) return {power = power, charges = charges or 3} end

local function weapon(base, r) return {base = base, wear = 0, rune = r} end

local function armor(base, r) return {base = base, wear = 0, rune = r} end

local function run(n)
  local heroes = {}
  for k = 0, 23 do
    local w = weapon(4 + k % 5, rune(1 + k % 3))
    local a = armor(2 + k % 4, rune(k % 2, 5))
    heroes[#heroes + 1] = {hp = 100, kit = {weapon = w, armor = a}, score = 0}
  end
  local seed = 9
  local made = 0
  for r = 0, n - 1 do
    for i = 0, 23 do
      local h = heroes[i + 1]
      local foe = heroes[(i + 1 + r % 23) % 24 + 1]
      local hit = h.kit.weapon.base + h.kit.weapon.rune.power - h.kit.weapon.wear // 8
      if h.kit.weapon.rune.charges > 0 then
        h.kit.weapon.rune.charges = h.kit.weapon.rune.charges - 1
        hit = hit + h.kit.weapon.rune.power * 2
      end
      local block = foe.kit.armor.base + foe.kit.armor.rune.power
      if hit > block then foe.hp = foe.hp - (hit - block) else foe.kit.armor.wear = foe.kit.armor.wear + 1 end
      h.kit.weapon.wear = h.kit.weapon.wear + 1
      h.score = h.score + hit
      if foe.hp <= 0 then
        foe.hp = 100
        h.score = h.score + 50
      end
      if h.kit.weapon.wear >= 64 then
        seed = (seed * 1103 + 12345) % 65536
        h.kit.weapon = weapon(4 + seed % 6, rune(1 + seed // 8 % 3))
        made = made + 1
      end
      if foe.kit.armor.wear >= 40 then
        foe.kit.armor.wear = 0
        foe.kit.armor.rune.charges = foe.kit.armor.rune.charges + 1
        if foe.kit.armor.rune.charges > 8 then foe.kit.armor.rune.power = foe.kit.armor.rune.power + 1 end
      end
    end
    if r % 10 == 9 then
      local a = heroes[r % 24 + 1]
      local b = heroes[(r * 7 + 3) % 24 + 1]
      local w = a.kit.weapon
      a.kit.weapon = b.kit.weapon
      b.kit.weapon = w
      w.rune.charges = w.rune.charges + 2
    end
  end
  local sum = made
  for _, h in ipairs(heroes) do
    sum = (sum * 3 + h.score + h.hp + h.kit.weapon.wear + h.kit.armor.rune.power * 11) & 16777215
  end
  return sum
end

return run
