-- astar: 200 A* searches over a 48 x 48 grid, open nodes (instances ordered by op_lt, compared with
-- <) in a binary heap kept in a list.
-- run(n) answers an int, the same as the quillon twin astar.quillon.

local function node_less(a, b)
  return a.f < b.f or (a.f == b.f and a.h < b.h)
end

local function push(heap, nd)
  heap[#heap + 1] = nd
  local i = #heap - 1
  while i > 0 do
    local p = (i - 1) // 2
    if node_less(heap[i + 1], heap[p + 1]) then
      heap[i + 1], heap[p + 1] = heap[p + 1], heap[i + 1]
      i = p
    else
      break
    end
  end
end

local function pop(heap)
  local top = heap[1]
  local last = table.remove(heap)
  local n = #heap
  if n > 0 then
    heap[1] = last
    local i = 0
    while true do
      local l = i * 2 + 1
      local m = i
      if l < n and node_less(heap[l + 1], heap[m + 1]) then m = l end
      if l + 1 < n and node_less(heap[l + 2], heap[m + 1]) then m = l + 1 end
      if m == i then break end
      heap[i + 1], heap[m + 1] = heap[m + 1], heap[i + 1]
      i = m
    end
  end
  return top
end

local function run(n)
  local size = 48
  local walls = {}
  local seed = 21
  for k = 0, size * size - 1 do
    seed = (seed * 1103 + 12345) % 65536
    walls[k + 1] = seed % 100 < 28 and 1 or 0
  end
  local dirs = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}
  local total = 0
  for r = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local start = seed % (size * size)
    seed = (seed * 1103 + 12345) % 65536
    local goal = seed % (size * size)
    walls[start + 1] = 0
    walls[goal + 1] = 0
    local gx = goal % size
    local gy = goal // size
    local best = {}
    for k = 1, size * size do best[k] = 1000000 end
    local heap = {}
    local h0 = math.abs(start % size - gx) + math.abs(start // size - gy)
    push(heap, {cell = start, g = 0, h = h0, f = h0})
    best[start + 1] = 0
    local found = -1
    local expanded = 0
    while #heap > 0 do
      local cur = pop(heap)
      if cur.g <= best[cur.cell + 1] then
        expanded = expanded + 1
        if cur.cell == goal then
          found = cur.g
          break
        end
        local cx = cur.cell % size
        local cy = cur.cell // size
        for _, d in ipairs(dirs) do
          local nx = cx + d[1]
          local ny = cy + d[2]
          if nx >= 0 and ny >= 0 and nx < size and ny < size then
            local c = ny * size + nx
            if walls[c + 1] ~= 1 then
              local g = cur.g + 1
              if g < best[c + 1] then
                best[c + 1] = g
                local h = math.abs(nx - gx) + math.abs(ny - gy)
                push(heap, {cell = c, g = g, h = h, f = g + h})
              end
            end
          end
        end
      end
    end
    total = (total + found * 100 + expanded) & 16777215
  end
  return total
end

return run
