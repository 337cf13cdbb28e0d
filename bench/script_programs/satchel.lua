-- satchel: 10^5 rounds of a bag of goods (instances made with keyword arguments) in a dict by name,
-- picked up and used; every fourth round the records, gathered through the keys, sorted by a key
-- function handed in; emptied entries dropped by rebuilding the dict.
-- run(n) answers an int, the same as the quillon twin satchel.quillon.

local prelude = require("prelude")
local size_of = prelude.size_of

local goods = {}
goods.__index = goods

local function goods_by_load(g) return (g.weight * g.count) * 32 + g.id end

local function goods_by_worth(g) return (g.worth * g.count + g.weight) * 32 + g.id end

local function sort_by_key(xs, key)
  local keys = {}
  for _, x in ipairs(xs) do keys[#keys + 1] = key(x) end
  local i = 2
  while i <= #xs do
    local x, k = xs[i], keys[i]
    local j = i - 1
    while j >= 1 and keys[j] > k do
      xs[j + 1] = xs[j]
      keys[j + 1] = keys[j]
      j = j - 1
    end
    xs[j + 1] = x
    keys[j + 1] = k
    i = i + 1
  end
  return xs
end

local function run(n)
  local names = {'sword', 'shield', 'potion', 'arrow', 'ring', 'herb', 'bone', 'ore',
                 'gem', 'map', 'rope', 'torch', 'bread', 'key', 'scroll', 'lamp'}
  local weights = {12, 20, 2, 1, 1, 1, 3, 6, 1, 1, 4, 2, 2, 1, 1, 5}
  local bag = {gold = 0}
  local seed = 7
  local changes = 0
  local last = ''
  for r = 0, n - 1 do
    for k = 0, 2 do
      seed = (seed * 1103 + 12345) % 65536
      local i = seed // 16 % 16
      local name = names[i + 1]
      local g = bag[name]
      if g ~= nil then g.count = g.count + 1 + seed % 3
      else bag[name] = setmetatable({name = name, id = i, weight = weights[i + 1], worth = 5 + i * 3,
                                     count = 1 + seed % 3}, goods) end
    end
    seed = (seed * 1103 + 12345) % 65536
    local g = bag[names[seed // 8 % 16 + 1]]
    if g ~= nil and g.count > 0 then
      g.count = g.count - 1
      bag.gold = bag.gold + g.worth
    end
    if r % 4 == 3 and size_of(bag) > 3 then
      local all = {}
      for key, v in pairs(bag) do if key ~= 'gold' then all[#all + 1] = v end end
      sort_by_key(all, r % 8 == 3 and goods_by_load or goods_by_worth)
      local m = #all
      local top = all[m].name .. '/' .. all[m - 1].name .. '/' .. all[m - 2].name
      if top ~= last then changes = changes + 1 end
      last = top
      local heavy = all[m]
      if r % 8 == 3 and heavy.count > 8 then heavy.count = heavy.count // 2 end
    end
    if r % 50 == 49 then
      local kept = {gold = bag.gold}
      for key, v in pairs(bag) do if key ~= 'gold' and v.count > 0 then kept[key] = v end end
      bag = kept
    end
  end
  local sum = changes * 7 + bag.gold % 100000 + size_of(bag)
  for key, v in pairs(bag) do if key ~= 'gold' then sum = (sum + v.count * (v.id + 1)) & 16777215 end end
  return sum
end

return run
