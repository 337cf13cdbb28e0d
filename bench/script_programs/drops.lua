-- drops: 5 * 10^5 drops from weighted loot tables (instances of lists) rolled through a generator's
-- method and a binary search over running totals, some entries rolling again in a nested table.
-- run(n) answers an int, the same as the quillon twin drops.quillon.

local function roll(rng, limit)
  rng.state = (rng.state * 1103 + 12345) % 65536
  return rng.state // 16 % limit
end

local function add(t, name, weight, table)
  t.total = t.total + weight
  t.names[#t.names + 1] = name
  t.bounds[#t.bounds + 1] = t.total
  t.nested[#t.nested + 1] = table or false
end

local function pick(t, rng)
  local x = roll(rng, t.total)
  local lo, hi = 1, #t.bounds
  while lo < hi do
    local mid = (lo + hi) // 2
    if t.bounds[mid] > x then hi = mid else lo = mid + 1 end
  end
  local inner = t.nested[lo]
  if inner then return pick(inner, rng) end
  return t.names[lo]
end

local function make_loot_table()
  return {names = {}, bounds = {}, nested = {}, total = 0}
end

local function run(n)
  local gems = make_loot_table()
  add(gems, 'ruby', 5, nil)
  add(gems, 'emerald', 3, nil)
  add(gems, 'diamond', 1, nil)
  local gear = make_loot_table()
  add(gear, 'sword', 4, nil)
  add(gear, 'shield', 4, nil)
  add(gear, 'helm', 3, nil)
  add(gear, 'bow', 2, nil)
  add(gear, 'gems', 1, gems)
  local common = make_loot_table()
  add(common, 'coin', 40, nil)
  add(common, 'arrow', 20, nil)
  add(common, 'herb', 15, nil)
  add(common, 'bone', 10, nil)
  add(common, 'bread', 8, nil)
  add(common, 'gear', 6, gear)
  add(common, 'gems', 2, gems)
  add(common, 'key', 1, nil)
  local tables = {common, common, gear, common}
  local rng = {state = 17}
  local counts = {[''] = n}
  for r = 0, n - 1 do
    local got = pick(tables[r % 4 + 1], rng)
    counts[got] = (counts[got] or 0) + 1
  end
  local sum = 0
  for _, c in pairs(counts) do sum = (sum + c * 3 + 1) & 1048575 end
  return sum + counts['coin'] + counts['diamond'] * 100
end

return run
