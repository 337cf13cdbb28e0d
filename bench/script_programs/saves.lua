-- saves: 10^5 save summaries of a hero kept in a dict (a position list, an item list, a dict of
-- flags), built a piece at a time, counted by text and compared with the one before.
-- run(n) answers an int, the same as the quillon twin saves.quillon.

local function run(n)
  local places = {'Harbour', 'Old Mill', 'Crypt', 'Mire', 'Keep'}
  local kit = {'rope', 'lamp', 'key', 'herb', 'map', 'bell'}
  local flag_names = {'bridge', 'gate', 'well', 'crown'}
  local hero = {name = 'Wren', level = 1, hp = 30, gold = 0, place = 'Harbour', pos = {n, 0}, items = {},
                flags = {bridge = false, gate = false, well = false, crown = false}}
  local seen = {[''] = n}
  local last = ''
  local changes = 0
  local seed = 13
  for r = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local pos = hero.pos
    pos[1] = seed % 64
    pos[2] = seed // 64 % 48
    hero.gold = hero.gold + seed % 5
    if seed % 11 == 0 then hero.level = hero.level + 1 end
    hero.hp = 10 + seed // 16 % 90
    local items = hero.items
    if seed % 3 == 0 then items[#items + 1] = kit[seed // 8 % 6 + 1] end
    if #items > 5 then hero.items = {items[#items], items[#items - 1]} end
    if seed % 17 == 0 then hero.place = places[seed // 32 % 5 + 1] end
    if seed % 29 == 0 then
      local f = flag_names[seed // 4 % 4 + 1]
      hero.flags[f] = not hero.flags[f]
    end
    local line = hero.name
    line = line .. ' L'
    line = line .. hero.level
    line = line .. ' hp '
    line = line .. hero.hp
    line = line .. ' gold '
    line = line .. hero.gold % 1000
    line = line .. ' at '
    line = line .. hero.place
    line = line .. (' (' .. pos[1] .. ',' .. pos[2] .. ') [')
    for _, it in ipairs(hero.items) do
      line = line .. it
      line = line .. ';'
    end
    line = line .. ']'
    local flags = hero.flags
    for _, f in ipairs(flag_names) do if flags[f] then line = line .. (' +' .. f) end end
    seen[line] = (seen[line] or 0) + 1
    if line ~= last then changes = changes + 1 end
    last = line
  end
  local sum = changes
  local size = 0
  for _, v in pairs(seen) do
    sum = (sum + v * v) & 16777215
    size = size + 1
  end
  return sum + size
end

return run
