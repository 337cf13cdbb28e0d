-- behave: 20000 ticks of 30 creatures through a behaviour tree of node instances (sequences,
-- selectors, checks and actions made with keyword arguments) calling function values.
-- run(n) answers an int, the same as the quillon twin behave.quillon.

local bt_sequence, bt_selector, bt_check, bt_act, bt_mob = {}, {}, {}, {}, {}
bt_sequence.__index, bt_selector.__index, bt_check.__index, bt_act.__index = bt_sequence, bt_selector, bt_check, bt_act
function bt_sequence:tick(m)
  for _, k in ipairs(self.kids) do if not k:tick(m) then return false end end
  return true
end
function bt_selector:tick(m)
  for _, k in ipairs(self.kids) do if k:tick(m) then return true end end
  return false
end
function bt_check:tick(m)
  local f = self.test
  return f(m, self.arg)
end
function bt_act:tick(m)
  local f = self.fn
  f(m)
  m.acts = m.acts + 1
  return true
end

local function seq(kids) return setmetatable({kids = kids}, bt_sequence) end

local function sel(kids) return setmetatable({kids = kids}, bt_selector) end

local function chk(test, arg) return setmetatable({test = test, arg = arg}, bt_check) end

local function act(fn) return setmetatable({fn = fn}, bt_act) end

local function bt_low(m, v) return m.hp < v end

local function bt_near(m, v) local d = m.target - m.x return d < v and d > -v end

local function bt_armed(m, v) return m.ammo > v end

local function bt_flee(m)
  m.x = m.x + (m.x < m.target and -2 or 2)
  m.hp = m.hp + 1
  m.fled = m.fled + 1
end

local function bt_shoot(m) m.ammo = m.ammo - 1 end

local function bt_strike(m) m.hp = m.hp - 1 end

local function bt_walk(m) m.x = m.x + (m.x < m.target and 1 or -1) end

local function bt_reload(m) m.ammo = m.ammo + 2 end

local function run(n)
  local tree = sel({
    seq({chk(bt_low, 15), act(bt_flee)}),
    seq({chk(bt_near, 3), sel({seq({chk(bt_armed, 0), act(bt_shoot)}), act(bt_strike)})}),
    seq({chk(bt_near, 12), act(bt_walk)}),
    act(bt_reload)})
  local mobs = {}
  for k = 0, 29 do
    mobs[#mobs + 1] = setmetatable({hp = 20 + k % 30, x = k * 5 % 40, target = k * 7 % 40, ammo = 3,
                                    acts = 0, fled = 0}, bt_mob)
  end
  local seed = 23
  for r = 0, n - 1 do
    for _, m in ipairs(mobs) do
      tree:tick(m)
      if m.ammo > 9 then m.ammo = 9 end
      if m.hp < 0 then m.hp = 40 end
    end
    seed = (seed * 1103 + 12345) % 65536
    mobs[seed % 30 + 1].target = seed // 32 % 40
  end
  local sum = 0
  for _, m in ipairs(mobs) do sum = (sum + m.acts * 3 + m.fled * 5 + m.hp + m.x * 7 + m.ammo) & 16777215 end
  return sum
end

return run
