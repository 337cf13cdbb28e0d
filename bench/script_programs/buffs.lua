-- buffs: 20000 ticks of 40 fighters whose status effects (a dict of names to ticks left) are walked
-- through its keys and applied by name through chains of string comparisons.
-- run(n) answers an int, the same as the quillon twin buffs.quillon.

local function run(n)
  local names = {'poison', 'haste', 'shield', 'burn', 'regen', 'slow'}
  local fs = {}
  for k = 0, 39 do fs[k + 1] = {hp = 100, speed = 10, shielded = false, effects = {poison = k}, downs = 0} end
  local seed = 9
  for t = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local r = seed // 64
    fs[r % 40 + 1].effects[names[r % 6 + 1]] = 3 + r % 20
    for _, f in ipairs(fs) do
      local fx = f.effects
      local dmg, speed, shielded = 0, 10, false
      for name, left in pairs(fx) do
        if left > 0 then
          if name == 'poison' then dmg = dmg + 2
          elseif name == 'burn' then dmg = dmg + 3
          elseif name == 'regen' then dmg = dmg - 1
          elseif name == 'haste' then speed = speed + 5
          elseif name == 'slow' then speed = speed - 4
          elseif name == 'shield' then shielded = true
          end
          fx[name] = left - 1
        end
      end
      if shielded and dmg > 0 then dmg = dmg // 2 end
      local hp = f.hp - dmg
      if hp > 100 then hp = 100 end
      if hp <= 0 then
        hp = 100
        f.downs = f.downs + 1
      end
      f.hp, f.speed, f.shielded = hp, speed, shielded
    end
  end
  local sum = 0
  for _, f in ipairs(fs) do sum = (sum + f.hp * 3 + f.speed + f.downs * 101 + (f.shielded and 7 or 0)) & 16777215 end
  return sum
end

return run
