-- world: 10^6 ticks of a game's state kept in module variables (score, combo, clock, position, a
-- list of flags) read and written by small functions.
-- run(n) answers an int, the same as the quillon twin world.quillon.

local g_score, g_combo, g_best_combo, g_clock, g_px, g_py, g_flags = 0, 0, 0, 0, 0, 0, nil

local function add_score(points)
  g_combo = g_combo + 1
  if g_combo > g_best_combo then g_best_combo = g_combo end
  g_score = g_score + points * (1 + g_combo // 10)
end

local function break_combo() g_combo = 0 end

local function move_player(dx, dy)
  g_px = g_px + dx
  g_py = g_py + dy
  if g_px < 0 then g_px = 0 end
  if g_px > 500 then g_px = 500 end
  if g_py < 0 then g_py = 0 end
  if g_py > 300 then g_py = 300 end
end

local function on_tick()
  g_clock = g_clock + 1
  if g_clock % 60 == 0 then g_flags[g_clock // 60 % 8 + 1] = g_score & 1 end
end

local function run(n)
  g_score, g_combo, g_best_combo, g_clock, g_px, g_py = 0, 0, 0, 0, 250, 150
  g_flags = {0, 0, 0, 0, 0, 0, 0, 0}
  local seed = 7
  for i = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local r = seed // 256
    on_tick()
    move_player(r % 5 - 2, r // 5 % 5 - 2)
    if r < 180 then add_score(r % 10 + 1) else break_combo() end
    if g_score > 1000000 then g_score = g_score - 1000000 end
  end
  local f = 0
  for _, b in ipairs(g_flags) do f = f * 2 + b end
  return g_score + g_best_combo * 7 + g_px * 11 + g_py * 13 + f
end

return run
