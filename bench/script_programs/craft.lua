-- craft: 10^5 items crafted from recipes (dicts in a dict by name, parts as [name, count] lists) by
-- a recursive function taking from a pack dict, restored from a copy (dict +) when a base material
-- runs out.
-- run(n) answers an int, the same as the quillon twin craft.quillon.

local recipes = {
  plank = {makes = 4, parts = {{"log", 1}}},
  stick = {makes = 2, parts = {{"plank", 1}}},
  nail = {makes = 8, parts = {{"ore", 1}}},
  handle = {makes = 1, parts = {{"stick", 2}, {"cloth", 1}}},
  board = {makes = 1, parts = {{"plank", 2}, {"nail", 2}}},
  blade = {makes = 1, parts = {{"ore", 3}, {"coal", 1}}},
  sword = {makes = 1, parts = {{"blade", 1}, {"handle", 1}}},
  shield = {makes = 1, parts = {{"board", 3}, {"nail", 4}, {"cloth", 1}}},
  axe = {makes = 1, parts = {{"blade", 1}, {"stick", 2}}},
  chest = {makes = 1, parts = {{"board", 4}, {"nail", 6}}},
  torch = {makes = 4, parts = {{"stick", 1}, {"coal", 1}, {"cloth", 1}}},
}

local make
make = function(pack, item, count)
  local have = pack[item] or 0
  if have >= count then
    pack[item] = have - count
    return true
  end
  local recipe = recipes[item]
  if recipe == nil then return false end
  local makes = recipe.makes
  local batches = (count - have + makes - 1) // makes
  for _, part in ipairs(recipe.parts) do
    if not make(pack, part[1], part[2] * batches) then return false end
  end
  pack[item] = have + batches * makes - count
  return true
end

local function copy(t)
  local c = {}
  for k, v in pairs(t) do c[k] = v end
  return c
end

local function run(n)
  local goals = {"sword", "shield", "axe", "chest", "torch", "board", "handle"}
  local bases = {"log", "ore", "coal", "cloth"}
  local made = {sword = 0, shield = 0, axe = 0, chest = 0, torch = 0, board = 0, handle = 0}
  local pack = {log = n}
  local failed = 0
  local seed = 7
  for r = 0, n - 1 do
    if r % 20 == 0 then pack = {log = 10 + r % 7, ore = 12, coal = 6, cloth = 5 + r % 3} end
    seed = (seed * 1103 + 12345) % 65536
    local base = bases[seed % 4 + 1]
    pack[base] = (pack[base] or 0) + 1 + seed // 16 % 3
    local goal = goals[seed // 64 % 7 + 1]
    local before = copy(pack)
    if make(pack, goal, 1) then
      made[goal] = made[goal] + 1
    else
      pack = before
      failed = failed + 1
    end
  end
  local total = failed
  for _, g in ipairs(goals) do total = (total * 13 + made[g]) & 1048575 end
  for _, b in ipairs(bases) do total = (total * 7 + (pack[b] or 0)) & 1048575 end
  return total
end

return run
