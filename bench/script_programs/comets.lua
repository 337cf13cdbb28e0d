-- comets: 3000 steps of comets of doubles (short-lived instances made with keyword arguments)
-- pulled toward a centre, through a square root and a sine written in the script.
-- run(n) answers an int, the same as the quillon twin comets.quillon.

local function sqrt_of(a)
  if a <= 0.0 then return 0.0 end
  local x = a > 1.0 and a or 1.0
  for k = 1, 6 do x = 0.5 * (x + a / x) end
  return x
end

local function sine(x)
  while x > 3.14159265 do x = x - 6.2831853 end
  while x < -3.14159265 do x = x + 6.2831853 end
  local x2 = x * x
  return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0))))
end

local comet = {}
comet.__index = comet
function comet:step(dt, cx, cy)
  local dx = cx - self.x
  local dy = cy - self.y
  local d = sqrt_of(dx * dx + dy * dy) + 0.1
  local pull = 40.0 / (d * d)
  self.vx = self.vx + dx / d * pull * dt
  self.vy = self.vy + dy / d * pull * dt
  self.phase = self.phase + 0.3
  self.x = self.x + (self.vx + sine(self.phase) * 0.5) * dt
  self.y = self.y + self.vy * dt
  self.life = self.life - 1
  return d
end

local function run(n)
  local live = {}
  local seed = 3
  local near, gone = 0, 0
  for t = 0, n - 1 do
    for k = 0, 3 do
      seed = (seed * 1103 + 12345) % 65536
      live[#live + 1] = setmetatable({x = seed % 200 * 0.5, y = seed // 200 % 100 * 1.0,
                                      vx = seed % 7 * 0.25 - 0.75, vy = 0.0, phase = seed % 13 * 0.5,
                                      life = 40 + seed % 80}, comet)
    end
    local nxt = {}
    for _, c in ipairs(live) do
      local d = c:step(0.05, 50.0, 50.0)
      if d < 5.0 then near = near + 1 end
      if c.life > 0 and d < 150.0 then nxt[#nxt + 1] = c else gone = gone + 1 end
    end
    live = nxt
  end
  local east = 0
  for _, c in ipairs(live) do if c.x > 50.0 then east = east + 1 end end
  return (near * 31 + gone * 7 + east + #live) & 16777215
end

return run
