-- questlog: 10^5 rounds of a log of 12 quests kept as dicts holding lists of step records, advanced
-- by events; finished quests counted by a goal read from a record and replaced.
-- run(n) answers an int, the same as the quillon twin questlog.quillon.

local function run(n)
  local goals = {'slay', 'gather', 'visit', 'talk', 'craft'}
  local log, by_goal = {}, {}
  local seed, made, finished, score = 5, 0, 0, 0
  for r = 0, n - 1 do
    while #log < 12 do
      seed = (seed * 1103 + 12345) % 65536
      local steps = {}
      local count = 2 + seed % 3
      for s = 0, count - 1 do
        steps[#steps + 1] = {goal = goals[(seed // 8 + s * 3) % 5 + 1], done = 0, need = 1 + (seed // 32 + s) % 4}
      end
      log[#log + 1] = {name = 'q' .. made, step = 0, steps = steps, reward = 10 + seed % 50}
      made = made + 1
    end
    seed = (seed * 1103 + 12345) % 65536
    local kind = goals[seed // 64 % 5 + 1]
    local amount = 1 + seed % 2
    local kept = {}
    for _, q in ipairs(log) do
      local held = q['steps']
      local st = held[q['step'] + 1]
      if st['goal'] == kind then
        st['done'] = st['done'] + amount
        if st['done'] >= st['need'] then q['step'] = q['step'] + 1 end
      end
      if q['step'] >= #held then
        finished = finished + 1
        score = (score + q['reward'] * #held) & 16777215
        local g = held[1]['goal']
        by_goal[g] = (by_goal[g] or 0) + 1
      else
        kept[#kept + 1] = q
      end
    end
    log = kept
  end
  local sum = score + made * 3 + finished * 5
  for i, g in ipairs(goals) do sum = sum + (by_goal[g] or 0) * i end
  for _, q in ipairs(log) do sum = (sum + q['step'] * 7 + #q['steps']) & 16777215 end
  return sum
end

return run
