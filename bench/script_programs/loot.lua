-- loot: 20000 rounds of an inventory of instances sorted by insertion with a script compare of
-- strings and numbers, items moved to a chest and one fetched back by name.
-- run(n) answers an int, the same as the quillon twin loot.quillon.

local function item_before(a, b)
  if a.kind ~= b.kind then return a.kind < b.kind end
  if a.worth ~= b.worth then return a.worth > b.worth end
  return a.name < b.name
end

local function sort_items(xs, before)
  for i = 2, #xs do
    local x = xs[i]
    local j = i - 1
    while j >= 1 and before(x, xs[j]) do
      xs[j + 1] = xs[j]
      j = j - 1
    end
    xs[j + 1] = x
  end
end

local function run(n)
  local kinds = {'potion', 'weapon', 'armor', 'scroll', 'gem'}
  local adjectives = {'red', 'blue', 'iron', 'oak', 'old', 'fine', 'small', 'great'}
  local pack, chest = {}, {}
  for k = 0, 39 do
    local it = {name = adjectives[k % 8 + 1] .. ' ' .. kinds[k * 3 % 5 + 1], kind = kinds[k % 5 + 1], weight = 1 + k * 7 % 9, worth = k * 13 % 50}
    if k % 2 == 0 then pack[#pack + 1] = it else chest[#chest + 1] = it end
  end
  local sum = 0
  for r = 0, n - 1 do
    sort_items(pack, item_before)
    local weight = 0
    for _, it in ipairs(pack) do weight = weight + it.weight end
    while weight > 90 do
      local out = table.remove(pack)
      weight = weight - out.weight
      chest[#chest + 1] = out
    end
    local wanted = adjectives[r % 8 + 1] .. ' ' .. kinds[r * 7 % 5 + 1]
    local found = nil
    for _, it in ipairs(chest) do
      if found == nil and it.name == wanted then found = it end
    end
    if found ~= nil then
      local rest = {}
      for _, it in ipairs(chest) do if it ~= found then rest[#rest + 1] = it end end
      chest = rest
      pack[#pack + 1] = found
    end
    local p = pack[r % #pack + 1]
    p.worth = (p.worth + 7) % 50
    sum = (sum + pack[1].worth * 3 + #pack * 5 + weight) & 16777215
  end
  return sum
end

return run
