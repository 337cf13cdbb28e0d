-- records: 20000 ticks of 60 entities kept as dicts of named fields, with per-kind settings in a
-- dict of dicts looked up by the entity's kind.
-- run(n) answers an int, the same as the quillon twin records.quillon.

local function run(n)
  local kinds = {slime = {speed = 1, worth = 3, range = 40},
                 bat = {speed = 3, worth = 5, range = 90},
                 crab = {speed = 2, worth = 4, range = 60}}
  local names = {'slime', 'bat', 'crab'}
  local ents = {}
  for k = 0, 59 do
    ents[k + 1] = {x = k * 17 % 500, y = k * 29 % 300, dir = 1 - k % 2 * 2, kind = names[k % 3 + 1], age = 0, hits = 0}
  end
  local px, score = 250, 0
  for t = 0, n - 1 do
    px = (px + 7) % 500
    for _, e in ipairs(ents) do
      local cfg = kinds[e['kind']]
      e['x'] = e['x'] + e['dir'] * cfg['speed']
      if e['x'] < 0 or e['x'] > 500 then e['dir'] = -e['dir'] end
      e['age'] = e['age'] + 1
      local dx = e['x'] - px
      if dx < 0 then dx = -dx end
      if dx < cfg['range'] then
        e['hits'] = e['hits'] + 1
        score = score + cfg['worth']
      end
    end
  end
  local sum = score
  for _, e in ipairs(ents) do sum = (sum + e['x'] * 3 + e['hits'] + e['age'] % 11) & 16777215 end
  return sum
end

return run
