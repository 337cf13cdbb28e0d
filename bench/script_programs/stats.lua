-- stats: 10^6 blows of a fight tallied in a dict of counters named by literal keys (blows, damage,
-- criticals, misses, kills, heals), each updated as s['k'] = s['k'] + v or s['k'] += v.
-- run(n) answers an int, the same as the quillon twin stats.quillon.

local function run(n)
  local s = {blows = 0, damage = 0, crits = 0, misses = 0, kills = 0, heals = 0}
  local hp, seed = 100, 11
  for i = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local roll = seed // 64 % 32
    s['blows'] = s['blows'] + 1
    if roll < 4 then
      s['misses'] = s['misses'] + 1
    else
      local hit = roll // 2 + 3
      if roll > 28 then
        hit = hit * 2
        s['crits'] = s['crits'] + 1
      end
      s['damage'] = s['damage'] + hit
      hp = hp - hit
      if hp <= 0 then
        s['kills'] = s['kills'] + 1
        hp = 100
      end
    end
    if i % 16 == 0 then s['heals'] = s['heals'] + s['kills'] % 3 end
  end
  return (s['blows'] + s['damage'] * 3 + s['crits'] * 5 + s['misses'] * 7 + s['kills'] * 11 + s['heals']) & 16777215
end

return run
