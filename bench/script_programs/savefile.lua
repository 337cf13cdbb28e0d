-- savefile: 5000 saves of a hero of nested dicts and lists written as a list of tokens and a text,
-- read back by a reader instance into fresh containers, compared (==) and written again.
-- run(n) answers an int, the same as the quillon twin savefile.quillon.

local flag_names = {'met_smith', 'door_3', 'bridge', 'ghost', 'well', 'crown', 'mill', 'boat'}

local function save_hero(out, h)
  out[#out + 1] = 'hero'
  out[#out + 1] = h.name
  out[#out + 1] = h.level
  out[#out + 1] = h.pos[1]
  out[#out + 1] = h.pos[2]
  out[#out + 1] = #h.items
  for _, it in ipairs(h.items) do
    out[#out + 1] = it.id
    out[#out + 1] = it.count
    out[#out + 1] = it.wear
  end
  local flags = h.flags
  for _, f in ipairs(flag_names) do
    if flags[f] ~= nil then
      out[#out + 1] = f
      out[#out + 1] = flags[f] and 1 or 0
    end
  end
  out[#out + 1] = 'quests'
  out[#out + 1] = #h.quests
  for _, q in ipairs(h.quests) do
    out[#out + 1] = q.name
    out[#out + 1] = q.stage
  end
end

local function take(rd)
  local t = rd.toks[rd.at]
  rd.at = rd.at + 1
  return t
end

local function read_hero(rd)
  take(rd)
  local name = take(rd)
  local level = take(rd)
  local x = take(rd)
  local y = take(rd)
  local items = {}
  local count = take(rd)
  while #items < count do
    local id = take(rd)
    local c = take(rd)
    local wear = take(rd)
    items[#items + 1] = {id = id, count = c, wear = wear}
  end
  local flags = {}
  local tag = take(rd)
  while tag ~= 'quests' do
    flags[tag] = take(rd) == 1
    tag = take(rd)
  end
  local quests = {}
  count = take(rd)
  while #quests < count do
    local qname = take(rd)
    local stage = take(rd)
    quests[#quests + 1] = {name = qname, stage = stage}
  end
  return {name = name, level = level, pos = {x, y}, items = items, flags = flags, quests = quests}
end

local function deep_equal(a, b)
  if type(a) ~= 'table' or type(b) ~= 'table' then return a == b end
  local na = 0
  for k, v in pairs(a) do
    na = na + 1
    if not deep_equal(v, b[k]) then return false end
  end
  local nb = 0
  for _ in pairs(b) do nb = nb + 1 end
  return na == nb
end

local function save_text(toks)
  local text = 'save'
  for _, t in ipairs(toks) do text = text .. '|' .. t end
  return text
end

local function run(n)
  local items = {}
  for k = 0, 5 do items[#items + 1] = {id = 'item' .. k, count = k + 1, wear = 0} end
  local hero = {name = 'Ayla', level = 1, pos = {10, 20}, items = items,
                flags = {met_smith = n > 0, bridge = n < 0}, quests = {{name = 'well', stage = 0}}}
  local same = 0
  local sum = 0
  for r = 0, n - 1 do
    local toks = {}
    save_hero(toks, hero)
    local text = save_text(toks)
    local loaded = read_hero({toks = toks, at = 1})
    if deep_equal(loaded, hero) then same = same + 1 end
    local again = {}
    save_hero(again, loaded)
    if save_text(again) == text then same = same + 1 end
    sum = (sum + #toks * 3 + loaded.level) & 1048575
    hero = loaded
    hero.pos = {hero.pos[1] + r % 3 - 1, hero.pos[2] + r % 5 - 2}
    if r % 50 == 49 then hero.level = hero.level + 1 end
    local it = hero.items[r % #hero.items + 1]
    it.wear = (it.wear + 1) % 20
    if r % 97 == 0 and #hero.items < 14 then hero.items[#hero.items + 1] = {id = 'loot' .. r % 7, count = 1, wear = 0} end
    local f = flag_names[r % 8 + 1]
    hero.flags[f] = r % 3 == 0
    local quests = hero.quests
    local q = quests[r % #quests + 1]
    q.stage = q.stage + 1
    if q.stage > 5 and #quests < 6 then quests[#quests + 1] = {name = flag_names[r % 8 + 1], stage = 0} end
  end
  return same * 1000 + sum % 1000
end

return run
