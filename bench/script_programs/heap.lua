-- heap: 1000 rounds of 300 timed events pushed into a binary heap kept in a list, a third of them
-- popped as they come and the rest at the end (sift up and down by index, pop).
-- run(n) answers an int, the same as the quillon twin heap.quillon.

local function heap_push(h, x)
  h[#h + 1] = x
  local i = #h - 1
  while i > 0 do
    local parent = (i - 1) // 2
    local p = h[parent + 1]
    if p <= x then break end
    h[i + 1] = p
    i = parent
  end
  h[i + 1] = x
end

local function heap_pop(h)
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
      if h[c + 1] >= last then break end
      h[i + 1] = h[c + 1]
      i = c
    end
    h[i + 1] = last
  end
  return top
end

local function run(n)
  local total, seed = 0, 1
  for round = 0, n - 1 do
    local h = {}
    for k = 0, 299 do
      seed = (seed * 1103 + 12345) % 65536
      heap_push(h, seed % 1000 + k)
      if k % 3 == 2 then total = (total * 3 + heap_pop(h)) & 1048575 end
    end
    while #h > 0 do total = (total * 3 + heap_pop(h)) & 1048575 end
  end
  return total
end

return run
