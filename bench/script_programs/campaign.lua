-- campaign: 10^6 events advancing quests kept as dicts of dicts in a dict by name, through handlers
-- (function values) found by kind in a dict; finished quests counted and replaced by fresh dicts.
-- run(n) answers an int, the same as the quillon twin campaign.quillon.

local function new_quest(need, reward)
  return {stage = 0, progress = 0, need = need, reward = reward,
          flags = {met = false, warned = false, paid = 0}}
end

local function on_kill(q, amount)
  q.progress = q.progress + amount
  if q.progress >= q.need then
    q.progress = 0
    q.stage = q.stage + 1
    return true
  end
  return false
end

local function on_talk(q, amount)
  local flags = q.flags
  if not flags.met then
    flags.met = true
    q.stage = q.stage + 1
    return true
  end
  flags.warned = amount > 1
  return false
end

local function on_pay(q, amount)
  local flags = q.flags
  flags.paid = flags.paid + amount
  if flags.paid >= q.reward // 4 then
    q.stage = q.stage + 1
    flags.paid = 0
    return true
  end
  return false
end

local function run(n)
  local names = {'rats', 'well', 'smith', 'ghost', 'bridge', 'crown', 'herbs', 'wolf', 'tower', 'ferry'}
  local handlers = {kill = on_kill, talk = on_talk, pay = on_pay}
  local kinds = {'kill', 'talk', 'pay', 'kill'}
  local quests = {rats = new_quest(3, n % 7 + 20)}
  for k = 1, 9 do quests[names[k + 1]] = new_quest(2 + k % 4, 20 + k * 5) end
  local finished = {rats = 0}
  local advanced = 0
  local seed = 21
  for r = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local name = names[seed // 8 % 10 + 1]
    local kind = kinds[seed // 128 % 4 + 1]
    local q = quests[name]
    if handlers[kind](q, 1 + seed % 3) then advanced = advanced + 1 end
    if q.stage >= 4 then
      finished[name] = (finished[name] or 0) + 1
      quests[name] = new_quest(2 + seed % 4, q.reward + 1)
    end
    if r % 100 == 99 then
      local sum = 0
      for _, v in pairs(quests) do sum = sum + v.stage * 3 + v.progress end
      advanced = (advanced + sum) & 16777215
    end
  end
  local total = advanced
  for _, v in pairs(finished) do total = (total + v * v) & 16777215 end
  for _, v in pairs(quests) do total = (total + v.reward) & 16777215 end
  return total
end

return run
