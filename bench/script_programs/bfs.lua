-- bfs: 200 breadth-first searches of a 64 x 64 grid of walls, a list as the queue and a dict of
-- distances keyed by the cell number.
-- run(n) answers an int, the same as the quillon twin bfs.quillon.

local function run(n)
  local total = 0
  for round = 0, n - 1 do
    local dist, size = {[0] = 0}, 1
    local queue = {0}
    local head = 1
    local far = 0
    while head <= #queue do
      local cell = queue[head]
      head = head + 1
      local d = dist[cell] + 1
      local x = cell % 64
      local y = cell // 64
      for k = 0, 3 do
        local nx, ny = x, y
        if k == 0 then nx = x + 1 elseif k == 1 then nx = x - 1 elseif k == 2 then ny = y + 1 else ny = y - 1 end
        if not (nx < 0 or ny < 0 or nx >= 64 or ny >= 64) then
          local next = ny * 64 + nx
          if (nx * 7 + ny * 13 + round) % 11 ~= 0 and dist[next] == nil then
            dist[next] = d
            size = size + 1
            if d > far then far = d end
            queue[#queue + 1] = next
          end
        end
      end
    end
    total = (total + size * 3 + far) & 1048575
  end
  return total
end

return run
