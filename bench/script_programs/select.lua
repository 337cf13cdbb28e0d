-- select: 10^4 rounds of a squad of 60 unit instances queried through helpers taking key and test
-- functions (the greatest by a key, a count and a sum, the first match from a place).
-- run(n) answers an int, the same as the quillon twin select.quillon.

local prelude = require("prelude")
local count_if = prelude.count_if

local function max_by(xs, key)
  local best, best_key = nil, 0
  for _, x in ipairs(xs) do
    local k = key(x)
    if best == nil or k > best_key then
      best = x
      best_key = k
    end
  end
  return best
end

local function sum_by(xs, key)
  local s = 0
  for _, x in ipairs(xs) do s = s + key(x) end
  return s
end

local function first_where(xs, test, from)
  for i = from + 1, #xs do
    if test(xs[i]) then return i - 1 end
  end
  return -1
end

local function unit_hp(u) return u.hp end

local function unit_nearness(u) return 0 - (u.x * u.x + u.y * u.y) end

local function unit_is_foe(u) return u.team == 1 end

local function unit_is_hurt(u) return u.hp < 40 end

local function run(n)
  local units = {}
  for k = 0, 59 do
    units[#units + 1] = {hp = 100, x = k % 11 - 5, y = k % 7 - 3, team = k % 3 == 0 and 1 or 0}
  end
  local seed, total = 5, 0
  for r = 0, n - 1 do
    for j = 0, 3 do
      seed = (seed * 1103 + 12345) % 65536
      local u = units[seed % 60 + 1]
      u.hp = (u.hp + seed // 64 % 61 - 30) % 150
      u.x = (u.x + seed // 4096 % 3 - 1) % 20
    end
    local strongest = max_by(units, unit_hp)
    local nearest = max_by(units, unit_nearness)
    total = (total + strongest.hp + nearest.x * 3 + count_if(units, unit_is_foe) +
             count_if(units, unit_is_hurt) * 5 + sum_by(units, unit_hp) +
             first_where(units, unit_is_hurt, r % 60) * 7) & 1048575
  end
  return total
end

return run
