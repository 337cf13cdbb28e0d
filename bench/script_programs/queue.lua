-- queue: 5 * 10^4 ticks of an event queue: events made with keyword arguments appended, taken from
-- the front by an index, the list compacted, handlers found by kind in a dict.
-- run(n) answers an int, the same as the quillon twin queue.quillon.

local function handle_hit(q, hp, e)
  local i = e.target
  hp[i] = hp[i] - e.amount
  if hp[i] <= 0 then q[#q + 1] = {kind = 'die', target = i, amount = 0} end
  return 1
end

local function handle_heal(q, hp, e)
  local i = e.target
  local v = hp[i] + e.amount
  hp[i] = v > 100 and 100 or v
  return 2
end

local function handle_die(q, hp, e)
  hp[e.target] = 100
  q[#q + 1] = {kind = 'drop', target = e.target, amount = e.target % 5}
  return 3
end

local function handle_drop(q, hp, e) return 4 + e.amount end

local function run(n)
  local handlers = {hit = handle_hit, heal = handle_heal, die = handle_die, drop = handle_drop}
  local hp = {}
  for i = 0, 31 do hp[i] = 100 end
  -- q holds taken slots as false so that #q stays the count of slots
  local q, head = {}, 1
  local seed, score, handled, compactions = 3, 0, 0, 0
  for tick = 0, n - 1 do
    for k = 0, 5 do
      seed = (seed * 1103 + 12345) % 65536
      local r = seed // 256
      q[#q + 1] = {kind = r % 4 == 0 and 'heal' or 'hit', target = r % 32, amount = r % 23 + 1}
    end
    local budget = 7
    while budget > 0 and head <= #q do
      local e = q[head]
      q[head] = false
      head = head + 1
      local h = handlers[e.kind]
      score = (score + h(q, hp, e)) & 16777215
      handled = handled + 1
      budget = budget - 1
    end
    if head - 1 > 64 and (head - 1) * 2 > #q then
      local rest = {}
      for j = head, #q do rest[#rest + 1] = q[j] end
      q = rest
      head = 1
      compactions = compactions + 1
    end
  end
  local sum = score + handled * 3 + compactions * 5 + (#q - head + 1) * 7
  for i = 0, 31 do sum = sum + hp[i] end
  return sum
end

return run
