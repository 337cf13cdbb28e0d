-- schedule: 256 jobs (class instances ordered by op_lt: due time, then id) in a binary heap kept in
-- a list, compared with <; 3 * 10^5 times the earliest popped and pushed again, due later, every
-- sixteenth replaced by a new job.
-- run(n) answers an int, the same as the quillon twin schedule.quillon.

local job = {due = 0, id = 0, period = 1}
job.__index = job
job.__lt = function(a, b) return a.due < b.due or (a.due == b.due and a.id < b.id) end

local function push(heap, x)
  heap[#heap + 1] = x
  local i = #heap - 1
  while i > 0 do
    local parent = (i - 1) // 2
    local p = heap[parent + 1]
    if p < x then break end
    heap[i + 1] = p
    i = parent
  end
  heap[i + 1] = x
end

local function pop(heap)
  local top = heap[1]
  local last = heap[#heap]
  heap[#heap] = nil
  local n = #heap
  if n > 0 then
    local i = 0
    while true do
      local c = i * 2 + 1
      if c >= n then break end
      if c + 1 < n and heap[c + 2] < heap[c + 1] then c = c + 1 end
      if last < heap[c + 1] then break end
      heap[i + 1] = heap[c + 1]
      i = c
    end
    heap[i + 1] = last
  end
  return top
end

local function run(n)
  local heap = {}
  local seed, next_id = 7, 0
  while next_id < 256 do
    seed = (seed * 1103 + 12345) % 65536
    push(heap, setmetatable({id = next_id, due = seed % 500, period = 1 + seed // 16 % 40}, job))
    next_id = next_id + 1
  end
  local total = 0
  for step = 0, n - 1 do
    local j = pop(heap)
    total = (total * 3 + j.due + j.id) & 16777215
    seed = (seed * 1103 + 12345) % 65536
    if seed % 16 == 0 then
      j = setmetatable({id = next_id, due = j.due + seed % 300, period = 1 + seed // 16 % 40}, job)
      next_id = next_id + 1
    else
      j.due = j.due + j.period + seed % 8
    end
    push(heap, j)
  end
  return (total + next_id) & 16777215
end

return run
