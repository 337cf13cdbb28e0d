-- graph: 1000 rounds of a 300-node graph whose nodes link to their parents and back, walked breadth
-- first and dropped: cycles that only the collector frees.
-- run(n) answers an int, the same as the quillon twin graph.quillon.

local function run(n)
  local total = 0
  for r = 0, n - 1 do
    local root = {id = 0, edges = {}, mark = 0}
    local nodes = {root}
    for i = 1, 299 do
      local p = nodes[(i * 7 + r) % i + 1]
      local g = {id = i, parent = p, edges = {p}, mark = 0}
      p.edges[#p.edges + 1] = g
      nodes[#nodes + 1] = g
    end
    local seen, sum = 0, 0
    local frontier = {root}
    root.mark = r + 1
    while #frontier > 0 do
      local ahead = {}
      for _, v in ipairs(frontier) do
        seen = seen + 1
        sum = (sum + v.id * (v.parent == nil and 1 or v.parent.id % 7 + 1)) & 1048575
        for _, w in ipairs(v.edges) do
          if w.mark ~= r + 1 then
            w.mark = r + 1
            ahead[#ahead + 1] = w
          end
        end
      end
      frontier = ahead
    end
    total = (total + sum + seen) & 1048575
  end
  return total
end

return run
