-- config: 50000 rounds of settings in nested dicts read by paths (lists of keys walked level by
-- level) through three layers tried in turn; the first layer rebuilt under paths.
-- run(n) answers an int, the same as the quillon twin config.quillon.

local defaults = {
  enemy = {
    wolf = {hp = 20, speed = 6, bite = 4, loot = {gold = 2, hide = 1}},
    bat = {hp = 6, speed = 9, bite = 1, loot = {gold = 1}},
    slime = {hp = 14, speed = 2, bite = 2, loot = {gel = 2}},
    knight = {hp = 60, speed = 4, bite = 9, loot = {gold = 12, steel = 1}},
    ghost = {hp = 30, speed = 5, bite = 6, loot = {ecto = 1}},
    boar = {hp = 26, speed = 7, bite = 5, loot = {gold = 3, hide = 2}}
  },
  world = {gravity = 10, day = 2400, light = {dawn = 300, dusk = 1900}},
  player = {hp = 100, speed = 8}
}

local hard = {enemy = {wolf = {hp = 28, bite = 6}, knight = {bite = 12}, boar = {loot = {gold = 5}}},
              world = {light = {dusk = 1700}}}

local easy = {enemy = {bat = {speed = 7}, ghost = {hp = 20}}, player = {hp = 150}}

local function get(layer, path)
  local node = layer
  for _, key in ipairs(path) do
    local v = node[key]
    if v == nil then return nil end
    node = v
  end
  return node
end

local function value(layers, path, fallback)
  for _, layer in ipairs(layers) do
    local v = get(layer, path)
    if v ~= nil then return v end
  end
  return fallback
end

local function set(layer, path, v)
  local node = layer
  for i = 1, #path - 1 do
    local key = path[i]
    if node[key] == nil then node[key] = {} end
    node = node[key]
  end
  node[path[#path]] = v
end

local function run(n)
  local kinds = {'wolf', 'bat', 'slime', 'knight', 'ghost', 'boar', 'troll'}
  local fields = {'hp', 'speed', 'bite'}
  local drops = {'gold', 'hide', 'gel', 'steel'}
  local mine = {version = n}
  local total, missing = 0, 0
  for r = 0, n - 1 do
    if r % 50 == 0 then
      mine = {version = r}
      set(mine, {'enemy', kinds[r // 50 % 7 + 1], 'speed'}, 3 + r % 5)
      set(mine, {'enemy', kinds[r // 50 % 5 + 1], 'loot', 'gold'}, r % 9)
      set(mine, {'world', 'light', 'dawn'}, 200 + r % 100)
    end
    local layers = {mine, r % 3 == 0 and hard or easy, defaults}
    local kind = kinds[r % 7 + 1]
    for _, field in ipairs(fields) do total = total + value(layers, {'enemy', kind, field}, 1) end
    for _, drop in ipairs(drops) do
      local v = value(layers, {'enemy', kind, 'loot', drop}, -1)
      if v < 0 then missing = missing + 1 else total = total + v * 3 end
    end
    total = total + value(layers, {'world', 'light', r % 2 == 0 and 'dawn' or 'dusk'}, 0) // 100
    total = (total + value(layers, {'player', 'hp'}, 0)) & 16777215
  end
  return (total * 64 + missing % 64) & 16777215
end

return run
