-- wheel: 5 * 10^4 ticks of a timer wheel of 64 slots (lists of instances holding function values),
-- the current slot replaced by a fresh list, timers filed again when fired.
-- run(n) answers an int, the same as the quillon twin wheel.quillon.

local function on_blink(tm, t) return 1 end

local function on_regen(tm, t)
  tm.period = 3 + t % 5
  return 2
end

local function on_spawn(tm, t) return 3 + tm.fired % 4 end

local function run(n)
  local slots = {}
  for k = 0, 63 do slots[k] = {} end
  local actions = {on_blink, on_regen, on_spawn}
  for k = 0, 199 do
    local tm = {due = 1 + k % 50, period = 5 + k % 90, fired = 0, action = actions[k % 3 + 1]}
    local s = slots[tm.due % 64]
    s[#s + 1] = tm
  end
  local fired, score, spawned = 0, 0, 0
  for t = 1, n do
    local i = t % 64
    local bucket = slots[i]
    local keep = {}
    slots[i] = keep
    for _, tm in ipairs(bucket) do
      if tm.due > t then
        keep[#keep + 1] = tm
      else
        local act = tm.action
        local r = act(tm, t)
        score = (score + r * (t % 7 + 1)) & 16777215
        tm.fired = tm.fired + 1
        fired = fired + 1
        if r == 6 then
          local once = {due = t + 1 + t % 40, period = 0, fired = 0, action = on_blink}
          local s = slots[once.due % 64]
          s[#s + 1] = once
          spawned = spawned + 1
        end
        if tm.period > 0 then
          tm.due = t + tm.period
          local s = slots[tm.due % 64]
          s[#s + 1] = tm
        end
      end
    end
  end
  local waiting = 0
  for k = 0, 63 do waiting = waiting + #slots[k] end
  return score + fired * 3 + spawned * 5 + waiting
end

return run
