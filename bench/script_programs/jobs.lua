-- jobs: 300 rounds of a job scheduler: jobs (tables ordered by an __lt metamethod, priority then
-- arrival) in a binary heap kept in a table, sifted with < and >, some popped jobs requeued later.
-- run(n) answers an int, the same as the quillon twin jobs.quillon.

local job_meta = {}
job_meta.__lt = function(a, b) return a.prio < b.prio or (a.prio == b.prio and a.seq < b.seq) end

local function new_job(prio, seq, work)
  return setmetatable({prio = prio, seq = seq, work = work}, job_meta)
end

local function jobs_push(h, x)
  h[#h + 1] = x
  local i = #h - 1
  while i > 0 do
    local parent = (i - 1) // 2
    local p = h[parent + 1]
    if x > p then break end
    h[i + 1] = p
    i = parent
  end
  h[i + 1] = x
end

local function jobs_pop(h)
  local top = h[1]
  local last = h[#h]
  h[#h] = nil
  local n = #h
  if n > 0 then
    local i = 0
    while true do
      local c = i * 2 + 1
      if c >= n then break end
      if c + 1 < n and h[c + 2] < h[c + 1] then c = c + 1 end
      if last < h[c + 1] then break end
      h[i + 1] = h[c + 1]
      i = c
    end
    h[i + 1] = last
  end
  return top
end

local function run(n)
  local total, seed, seq = 0, 7, 0
  for round = 0, n - 1 do
    local h = {}
    for k = 0, 199 do
      seed = (seed * 1103 + 12345) % 65536
      jobs_push(h, new_job(seed % 50, seq, seed % 4))
      seq = seq + 1
    end
    while #h > 0 do
      local j = jobs_pop(h)
      total = (total * 7 + j.seq + j.prio) & 1048575
      if j.work > 0 then
        j.work = j.work - 1
        j.prio = j.prio + 17
        jobs_push(h, j)
      end
    end
  end
  return total
end

return run
