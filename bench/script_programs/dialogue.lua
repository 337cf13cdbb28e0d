-- dialogue: 40000 conversations through a tree of 24 nodes kept as dicts in a dict by name, each
-- step picking a choice (a dict in a list) by a key built at run time, flags in a dict.
-- run(n) answers an int, the same as the quillon twin dialogue.quillon.

local function make_dialogue(n)
  local nodes = {[''] = n}
  local speakers = {'elder', 'smith', 'guard', 'witch'}
  for k = 0, 23 do
    local choices = {}
    for c = 0, k % 3 do
      local need = c == 2 and 'f' .. k % 5 or ''
      choices[#choices + 1] = {key = 'c' .. c, next = 'n' .. (k * 7 + c * 5 + 3) % 24, need = need, sets = 'f' .. (k + c) % 5}
    end
    nodes['n' .. k] = {speaker = speakers[k % 4 + 1], text = 'line ' .. k, choices = choices, last = k % 11 == 10}
  end
  return nodes
end

local function run(n)
  local nodes = make_dialogue(n)
  local flags, visits = {[''] = n}, {[''] = n}
  local seed, ends, blocked, witch = 5, 0, 0, 0
  for r = 0, n - 1 do
    local at = 'n' .. r % 24
    for steps = 0, 11 do
      local node = nodes[at]
      visits[at] = (visits[at] or 0) + 1
      if node['last'] then
        ends = ends + 1
        break
      end
      local choices = node['choices']
      seed = (seed * 1103 + 12345) % 65536
      local want = 'c' .. seed // 256 % 3
      local picked = nil
      for _, ch in ipairs(choices) do
        if ch['key'] == want then
          local need = ch['need']
          if need == '' or flags[need] then picked = ch else blocked = blocked + 1 end
        end
      end
      if picked == nil then picked = choices[1] end
      flags[picked['sets']] = seed % 3 ~= 0
      if node['speaker'] == 'witch' then witch = witch + 1 end
      at = picked['next']
    end
  end
  local sum = ends * 7 + blocked * 3 + witch
  for k, v in pairs(visits) do sum = (sum + v * v) & 16777215 end
  for k, v in pairs(flags) do if k ~= '' and v == true then sum = sum + 1 end end
  return sum
end

return run
