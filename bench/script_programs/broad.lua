-- broad: 400 steps of a broadphase: 300 movers filed in a fresh dict of cell lists, each mover's
-- own and neighbouring cells searched for movers close to it.
-- run(n) answers an int, the same as the quillon twin broad.quillon.

local function run(n)
  local ms = {}
  local seed = 5
  for k = 0, 299 do
    seed = (seed * 1103 + 12345) % 65536
    ms[#ms + 1] = {x = seed % 512, y = seed // 128 % 512, dx = seed % 7 - 3, dy = seed // 7 % 7 - 3, near = 0}
  end
  local pairs_found = 0
  for step = 0, n - 1 do
    local cells = {[-1] = step}
    for _, m in ipairs(ms) do
      m.x = m.x + m.dx
      m.y = m.y + m.dy
      if m.x < 0 or m.x >= 512 then
        m.dx = -m.dx
        m.x = m.x + 2 * m.dx
      end
      if m.y < 0 or m.y >= 512 then
        m.dy = -m.dy
        m.y = m.y + 2 * m.dy
      end
      local key = (m.y // 16 + 1) * 64 + m.x // 16 + 1
      local cell = cells[key]
      if cell == nil then cells[key] = {m} else cell[#cell + 1] = m end
    end
    for _, m in ipairs(ms) do
      local row = (m.y // 16) * 64 + m.x // 16
      for oy = 0, 2 do
        for ox = 0, 2 do
          local cell = cells[row + oy * 64 + ox]
          if cell ~= nil then
            for _, o in ipairs(cell) do
              if o ~= m then
                local ddx = o.x - m.x
                local ddy = o.y - m.y
                if ddx < 8 and ddx > -8 and ddy < 8 and ddy > -8 then
                  pairs_found = pairs_found + 1
                  m.near = m.near + 1
                end
              end
            end
          end
        end
      end
    end
  end
  local sum = pairs_found
  for _, m in ipairs(ms) do sum = (sum + m.x * 3 + m.y + m.near) & 16777215 end
  return sum
end

return run
