-- rules: 10^5 rounds of eight conditions written as trees of lists headed by names ('and', 'or',
-- 'not', 'flag', ...) evaluated recursively against flags and counters in dicts.
-- run(n) answers an int, the same as the quillon twin rules.quillon.

local rules = {
  {'and', {'flag', 'met_smith'}, {'at_least', 'gold', 30}},
  {'or', {'flag', 'has_key'}, {'and', {'at_least', 'picks', 2}, {'not', {'flag', 'alarm'}}}},
  {'and', {'is', 'weather', 'rain'}, {'or', {'flag', 'has_cloak'}, {'at_least', 'hp', 50}}},
  {'not', {'or', {'flag', 'alarm'}, {'is', 'time', 'night'}}},
  {'and', {'at_least', 'level', 3}, {'at_least', 'gold', 10}, {'not', {'flag', 'met_smith'}}},
  {'or', {'is', 'time', 'dawn'}, {'is', 'time', 'dusk'}, {'and', {'flag', 'has_key'}, {'flag', 'has_cloak'}}},
  {'and', {'or', {'at_least', 'hp', 80}, {'at_least', 'potions', 2}}, {'not', {'is', 'weather', 'storm'}}},
  {'flag', 'alarm'}
}

local eval
eval = function(rule, state)
  local head = rule[1]
  if head == 'and' or head == 'or' then
    local want = head == 'or'
    for i = 2, #rule do
      if eval(rule[i], state) == want then return want end
    end
    return not want
  end
  if head == 'not' then return not eval(rule[2], state) end
  if head == 'flag' then
    local v = state.flags[rule[2]]
    if v == nil then return false end
    return v
  end
  if head == 'at_least' then return (state.counts[rule[2]] or 0) >= rule[3] end
  return (state.words[rule[2]] or '') == rule[3]
end

local function run(n)
  local flag_names = {'met_smith', 'has_key', 'alarm', 'has_cloak'}
  local times = {'dawn', 'day', 'dusk', 'night'}
  local skies = {'clear', 'rain', 'storm'}
  local flags = {met_smith = n < 0}
  local counts = {gold = 0, picks = 0, hp = 100, level = 1}
  local words = {time = 'dawn', weather = 'clear'}
  local state = {flags = flags, counts = counts, words = words}
  local seed = 1
  local passed, pattern = 0, 0
  for r = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    flags[flag_names[seed % 4 + 1]] = seed // 4 % 3 ~= 0
    counts.gold = seed // 16 % 60
    counts.hp = 20 + seed // 32 % 90
    if r % 7 == 0 then counts.picks = r // 7 % 4 end
    if r % 11 == 0 then counts.potions = r // 11 % 3 end
    counts.level = 1 + r // 100 % 6
    words.time = times[r // 3 % 4 + 1]
    words.weather = skies[seed // 1024 % 3 + 1]
    local bits = 0
    for k, rule in ipairs(rules) do
      if eval(rule, state) then
        passed = passed + 1
        bits = bits | 1 << (k - 1)
      end
    end
    pattern = (pattern * 3 + bits) & 16777215
  end
  return (pattern + passed) & 16777215
end

return run
