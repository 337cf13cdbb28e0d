-- pool: 30000 ticks of an object pool of 128 bullet instances reused through a list of free indices
-- used as a stack, moved by a method, tested against a moving box, the list of live ones compacted
-- in place.
-- run(n) answers an int, the same as the quillon twin pool.quillon.

local bullet = {}
bullet.__index = bullet

local function new_bullet()
  return setmetatable({x = 0, y = 0, vx = 0, vy = 0, age = 0, live = false}, bullet)
end
function bullet:fire(x0, y0, vx0, vy0)
  self.x = x0
  self.y = y0
  self.vx = vx0
  self.vy = vy0
  self.age = 0
  self.live = true
end
function bullet:step()
  self.x = self.x + self.vx
  self.y = self.y + self.vy
  self.age = self.age + 1
  return self.x >= 0 and self.x < 640 and self.y >= 0 and self.age < 90
end

local function run(n)
  local bullets, free = {}, {}
  for k = 0, 127 do
    bullets[k + 1] = new_bullet()
    free[k + 1] = 127 - k
  end
  local active = {}
  local seed = 13
  local hits, expired, dropped, total = 0, 0, 0, 0
  for t = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local shots = seed % 4
    while shots > 0 do
      if #free == 0 then
        dropped = dropped + 1
      else
        local i = free[#free]
        free[#free] = nil
        seed = (seed * 1103 + 12345) % 65536
        bullets[i + 1]:fire(320, 470, seed % 13 - 6, -4 - seed // 16 % 5)
        active[#active + 1] = i
      end
      shots = shots - 1
    end
    local tx = 100 + t % 440
    local kept = 0
    for j = 1, #active do
      local i = active[j]
      local b = bullets[i + 1]
      local alive = b:step()
      if alive and b.x >= tx - 12 and b.x <= tx + 12 and b.y >= 40 and b.y <= 64 then
        hits = hits + 1
        alive = false
      end
      if alive then
        kept = kept + 1
        active[kept] = i
      else
        if b.age >= 90 then expired = expired + 1 end
        b.live = false
        free[#free + 1] = i
      end
    end
    for j = #active, kept + 1, -1 do active[j] = nil end
    total = (total + kept * 3 + #free) & 1048575
  end
  return (total * 31 + hits * 7 + expired * 3 + dropped) & 16777215
end

return run
