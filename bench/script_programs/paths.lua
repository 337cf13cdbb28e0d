-- paths: 40 walkers on a 64 x 64 field whose positions and headings are integer vectors, each step
-- looking the next cell up in a dict keyed by vectors, 6000 steps.
-- run(n) answers an int, the same as the quillon twin paths.quillon.

local function run(n)
  local pos, dir = {}, {}
  for k = 0, 39 do
    pos[k + 1] = {x = k * 7 % 64, y = k * 13 % 64}
    local d = k % 4
    dir[k + 1] = d == 0 and {x = 1, y = 0} or (d == 1 and {x = 0, y = 1} or (d == 2 and {x = -1, y = 0} or {x = 0, y = -1}))
  end
  local trail, size = {}, 0
  local turns, moves = 0, 0
  for t = 1, n do
    for i = 1, 40 do
      local p, d = pos[i], dir[i]
      local next = {x = p.x + d.x, y = p.y + d.y}
      local last = trail[next.x * 4096 + next.y] or -100
      if next.x < 0 or next.y < 0 or next.x >= 64 or next.y >= 64 or last > t - 20 then
        dir[i] = (t + i - 1) % 3 == 0 and {x = d.y, y = -d.x} or {x = -d.y, y = d.x}
        turns = turns + 1
      else
        local key = p.x * 4096 + p.y
        if trail[key] == nil then size = size + 1 end
        trail[key] = t
        pos[i] = next
        moves = moves + 1
      end
    end
  end
  local sum = 0
  for _, p in ipairs(pos) do sum = sum + p.x * 64 + p.y end
  return sum + turns * 3 + moves * 7 + size
end

return run
