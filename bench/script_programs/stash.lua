-- stash: 20000 rounds of a pack of item records (fields copied from a kind's record by names kept
-- in a list), summed, worn down and filtered into a new pack.
-- run(n) answers an int, the same as the quillon twin stash.quillon.

local function run(n)
  local kinds = {{kind = 'blade', weight = 12, worth = 40, wear = 3},
                 {kind = 'potion', weight = 2, worth = 15, wear = 0},
                 {kind = 'arrow', weight = 1, worth = 2, wear = 1},
                 {kind = 'shield', weight = 20, worth = 55, wear = 2},
                 {kind = 'ring', weight = 1, worth = 90, wear = 0}}
  local fields = {'kind', 'weight', 'worth', 'wear'}
  local pack = {}
  local seed, total = 11, 0
  for r = 0, n - 1 do
    for k = 0, 1 do
      seed = (seed * 1103 + 12345) % 65536
      local proto = kinds[seed // 256 % 5 + 1]
      local item = {durability = 30 + seed % 20, count = 1 + seed // 16 % 4}
      for _, f in ipairs(fields) do item[f] = proto[f] end
      pack[#pack + 1] = item
    end
    local weight, worth, heavy = 0, 0, 0
    for _, it in ipairs(pack) do
      weight = weight + it['weight'] * it['count']
      worth = worth + it['worth'] * it['count']
      if it['kind'] == 'blade' or it['kind'] == 'shield' then heavy = heavy + it['weight'] end
      it['durability'] = it['durability'] - (it['wear'] + 1)
    end
    if weight > 600 or r % 7 == 0 then
      local kept = {}
      for _, it in ipairs(pack) do
        if it['durability'] > 0 and not (weight > 600 and it['kind'] == 'arrow') then kept[#kept + 1] = it end
      end
      pack = kept
    end
    total = (total + weight * 3 + worth + heavy + #pack) & 16777215
  end
  return total
end

return run
