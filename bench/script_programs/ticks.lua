-- ticks: 5000 ticks of 40 short-lived event records queued and applied to 16 long-lived instances;
-- some linger a few ticks, held by their target and a list.
-- run(n) answers an int, the same as the quillon twin ticks.quillon.

local function run(n)
  local mobs = {}
  for k = 1, 16 do mobs[k] = {hp = 1000, score = 0} end
  local lasting = {}
  local seed = 3
  for t = 0, n - 1 do
    local queue = {}
    for i = 1, 40 do
      seed = (seed * 1103 + 12345) % 65536
      queue[i] = {kind = seed % 4, target = mobs[seed // 4 % 16 + 1], amount = seed % 23, left = seed % 7}
    end
    for _, e in ipairs(queue) do
      local a = e.target
      if e.kind == 0 then a.hp = a.hp - e.amount
      elseif e.kind == 1 then a.hp = a.hp + e.amount // 2
      elseif e.kind == 2 then a.score = a.score + e.amount
      else
        a.last = e
        lasting[#lasting + 1] = e
      end
    end
    local still = {}
    for _, e in ipairs(lasting) do
      e.target.score = e.target.score + 1
      e.left = e.left - 1
      if e.left > 0 then still[#still + 1] = e end
    end
    lasting = still
  end
  local sum = 0
  for _, a in ipairs(mobs) do
    sum = (sum + a.hp * 3 + a.score + (a.last == nil and 0 or a.last.amount)) & 1048575
  end
  return sum * 1000 + #lasting % 1000
end

return run
