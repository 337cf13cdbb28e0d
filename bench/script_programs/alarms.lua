-- alarms: a priority queue of alarm instances, ordered by their op_lt (the earlier time first, then
-- the higher priority, then the lower serial), kept as a binary heap in the list of a queue
-- instance whose methods push and pop; 2 * 10^5 rounds that raise one to three alarms and ring one
-- or two, the queue growing to about 2000 alarms and held there.
-- run(n) answers an int, the same as the quillon twin alarms.quillon.

local alarm = {}
alarm.__index = alarm
alarm.__lt = function(a, o)
  if a.time ~= o.time then return a.time < o.time end
  if a.priority ~= o.priority then return a.priority > o.priority end
  return a.serial < o.serial
end

local alarm_queue = {}
alarm_queue.__index = alarm_queue

function alarm_queue:size() return #self.items end

function alarm_queue:push(a)
  local items = self.items
  local i = #items
  items[i + 1] = a
  while i > 0 do
    local up = (i - 1) // 2
    if not (a < items[up + 1]) then break end
    items[i + 1] = items[up + 1]
    i = up
  end
  items[i + 1] = a
end

function alarm_queue:pop()
  local items = self.items
  local top = items[1]
  local last = items[#items]
  items[#items] = nil
  local n = #items
  if n > 0 then
    local i, c = 0, 1
    while c < n do
      if c + 1 < n and items[c + 2] < items[c + 1] then c = c + 1 end
      if not (items[c + 1] < last) then break end
      items[i + 1] = items[c + 1]
      i = c
      c = i * 2 + 1
    end
    items[i + 1] = last
  end
  return top
end

local function run(n)
  local q = setmetatable({items = {}}, alarm_queue)
  local seed, now, serial, total = 5, 0, 0, 0
  for r = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local raise = 1 + seed % 3
    while raise > 0 do
      seed = (seed * 1103 + 12345) % 65536
      q:push(setmetatable({time = now + seed % 97, priority = seed // 128 % 4, serial = serial}, alarm))
      serial = serial + 1
      raise = raise - 1
    end
    local ring = q:size() > 2000 and 3 or 1 + seed % 2
    while ring > 0 and q:size() > 0 do
      local a = q:pop()
      now = a.time
      total = (total * 5 + a.serial + a.priority) & 16777215
      ring = ring - 1
    end
  end
  return (total + q:size()) & 16777215
end

return run
