-- hitboxes: 2000 steps of 60 movers whose hitboxes are integer boxes moved by integer vectors,
-- tested against walls by their corners, knocked back by vector arithmetic.
-- run(n) answers an int, the same as the quillon twin hitboxes.quillon.

local function v2(x, y) return {x = x, y = y} end

local function vadd(a, b) return {x = a.x + b.x, y = a.y + b.y} end

local function vsub(a, b) return {x = a.x - b.x, y = a.y - b.y} end

local function vmul(a, k) return {x = a.x * k, y = a.y * k} end

local function vdiv(a, k) return {x = a.x // k, y = a.y // k} end

local function box(lo, hi) return {min = lo, max = hi} end

local function box_move(b, v) return {min = vadd(b.min, v), max = vadd(b.max, v)} end

local function overlap(a, b)
  local amin, amax, bmin, bmax = a.min, a.max, b.min, b.max
  return amin.x < bmax.x and bmin.x < amax.x and amin.y < bmax.y and bmin.y < amax.y
end

local function run(n)
  local shape = box(v2(-4, -6), v2(4, 6))
  local walls = {box(v2(0, 0), v2(320, 8)), box(v2(0, 192), v2(320, 200)), box(v2(0, 0), v2(8, 200)),
                 box(v2(312, 0), v2(320, 200)), box(v2(100, 60), v2(140, 80)), box(v2(200, 120), v2(220, 170))}
  local movers = {}
  for k = 0, 59 do
    movers[#movers + 1] = {pos = v2(20 + k * 4 % 280, 20 + k * 7 % 160), vel = v2(k % 5 - 2, k % 3 + 1), hits = 0}
  end
  local player_shape = box(v2(-6, -6), v2(6, 6))
  local contacts = 0
  for t = 0, n - 1 do
    local player = v2(160 + (t % 80) - 40, 100 + (t % 60) - 30)
    local player_box = box_move(player_shape, player)
    for _, m in ipairs(movers) do
      local nxt = vadd(m.pos, m.vel)
      local b = box_move(shape, nxt)
      local blocked = false
      for _, w in ipairs(walls) do
        if overlap(b, w) then
          blocked = true
          break
        end
      end
      if blocked then
        m.vel = vmul(m.vel, -1)
        m.hits = m.hits + 1
      else
        m.pos = nxt
      end
      local d = vsub(m.pos, player)
      if d.x * d.x + d.y * d.y < 100 then
        if overlap(box_move(shape, m.pos), player_box) then contacts = contacts + 1 end
        m.pos = vadd(m.pos, vdiv(d, 2))
      end
    end
  end
  local sum = contacts
  for _, m in ipairs(movers) do sum = (sum * 17 + m.pos.x * 3 + m.pos.y + m.hits) & 1048575 end
  return sum
end

return run
