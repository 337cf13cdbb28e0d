-- timers: 16 timers whose callbacks (function values kept in instances) fire and reschedule them, 2
-- * 10^5 ticks.
-- run(n) answers an int, the same as the quillon twin timers.quillon.

local function run(n)
  local actions = {function(s, a) return (s + a) & 65535 end,
                   function(s, a) return (s * 3 + 1) & 65535 end,
                   function(s, a) return s ~ a end,
                   function(s, a) return (s + (s >> 3)) & 65535 end}
  local all = {}
  for k = 0, 15 do all[k + 1] = {due = k % 5, action = actions[k % 4 + 1], arg = k * 17, period = k % 7 + 1} end
  local state, fired = 1, 0
  for now = 0, n - 1 do
    for _, tm in ipairs(all) do
      if tm.due <= now then
        local f = tm.action
        state = f(state, tm.arg)
        tm.due = now + tm.period + state % 3
        fired = fired + 1
      end
    end
  end
  return state * 1000 + fired % 1000
end

return run
