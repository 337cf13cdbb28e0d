-- ecs: 2000 ticks of entities whose components are instances in dicts keyed by ids counting up from
-- 1000, systems walking one dict and looking the others up, the dead dropped by rebuilding the
-- dicts.
-- run(n) answers an int, the same as the quillon twin ecs.quillon.

local prelude = require("prelude")
local size_of = prelude.size_of

local function without(store, gone)
  local kept = {}
  for id, v in pairs(store) do if not gone[id] then kept[id] = v end end
  return kept
end

local function run(n)
  local pos, vel, life, enemy, gone = {}, {}, {}, {}, {}
  local next_id = 1000
  local seed = 3
  local px, py = 300, 200
  local hits, expired, moved = 0, 0, 0
  for t = 0, n - 1 do
    for k = 0, 2 do
      seed = (seed * 1103 + 12345) % 65536
      local id = next_id
      next_id = next_id + 1
      pos[id] = {x = seed % 600, y = seed // 8 % 400}
      if seed % 4 ~= 0 then vel[id] = {dx = seed % 7 - 3, dy = seed // 4 % 5 - 2} end
      if seed % 5 ~= 0 then life[id] = {hp = 5 + seed % 10, ttl = 40 + seed % 80} end
      if seed % 3 == 0 then enemy[id] = true end
    end
    for id, v in pairs(vel) do
      local p = pos[id]
      p.x = p.x + v.dx
      p.y = p.y + v.dy
      moved = moved + 1
    end
    for id, l in pairs(life) do
      l.ttl = l.ttl - 1
      if l.ttl <= 0 or l.hp <= 0 then
        gone[id] = true
        expired = expired + 1
      end
    end
    px = (px + 3) % 600
    for id in pairs(enemy) do
      local p = pos[id]
      if math.abs(p.x - px) < 40 and math.abs(p.y - py) < 40 then
        hits = hits + 1
        local l = life[id]
        if l ~= nil then l.hp = l.hp - 3 else gone[id] = true end
      end
    end
    if t % 8 == 7 then
      pos = without(pos, gone)
      vel = without(vel, gone)
      life = without(life, gone)
      enemy = without(enemy, gone)
      gone = {}
    end
  end
  return (((hits * 4096 + expired) & 16777215) * 64 + moved % 64 + size_of(pos)) & 16777215
end

return run
