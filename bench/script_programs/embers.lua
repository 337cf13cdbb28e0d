-- embers: 1000 steps of a particle system whose vectors of doubles are instances with op_add and
-- op_multiply; particles removed while iterating (the last moved into the gap).
-- run(n) answers an int, the same as the quillon twin embers.quillon.

local fv = {}
fv.__index = fv

local function new_fv(x, y) return setmetatable({x = x, y = y}, fv) end
fv.__add = function(a, o) return new_fv(a.x + o.x, a.y + o.y) end
fv.__mul = function(a, k) return new_fv(a.x * k, a.y * k) end

local function run(n)
  local ps = {}
  local gravity = new_fv(0.0, -9.8)
  local dt = 0.02
  local seed, born, died, landed = 1, 0, 0, 0
  for step = 0, n - 1 do
    for k = 0, 3 do
      seed = (seed * 1103 + 12345) % 65536
      ps[#ps + 1] = {pos = new_fv(50.0 + seed % 100 * 0.1, 0.0), vel = new_fv(seed % 41 * 0.25 - 5.0, 6.0 + seed % 13 * 0.5), life = 40 + seed % 60}
      born = born + 1
    end
    local g = gravity * dt
    local i = 1
    while i <= #ps do
      local p = ps[i]
      p.vel = p.vel + g
      p.pos = p.pos + p.vel * dt
      p.life = p.life - 1
      if p.pos.y < 0.0 then
        p.pos = new_fv(p.pos.x, 0.0)
        p.vel = new_fv(p.vel.x * 0.5, -p.vel.y * 0.4)
        landed = landed + 1
      end
      if p.life <= 0 or p.pos.x < 45.0 or p.pos.x > 65.0 then
        local last = table.remove(ps)
        if i <= #ps then ps[i] = last end
        died = died + 1
      else
        i = i + 1
      end
    end
  end
  local high = 0
  for _, p in ipairs(ps) do if p.pos.y > 1.0 then high = high + 1 end end
  return born * 3 + died * 5 + landed * 7 + #ps * 11 + high
end

return run
