-- tweens: 40000 frames of tweens that hold an easing function of a double and a function value
-- called when done (which may start a follow-up), kept in a list made anew each frame.
-- run(n) answers an int, the same as the quillon twin tweens.quillon.

local function ease_linear(u) return u end

local function ease_in(u) return u * u end

local function ease_out(u) return u * (2.0 - u) end

local function ease_smooth(u) return u * u * (3.0 - 2.0 * u) end

local function done_nothing(tw, started) return 0 end

local function done_back(tw, started)
  started[#started + 1] = {from = tw.to, to = tw.from, t = 0, length = tw.length, ease = tw.ease, done = done_nothing, slot = tw.slot}
  return 1
end

local function done_count(tw, started) return 2 + tw.slot % 3 end

local function run(n)
  local eases = {ease_linear, ease_in, ease_out, ease_smooth}
  local dones = {done_nothing, done_back, done_count}
  local values = {}
  for i = 1, 16 do values[i] = 0.0 end
  local live = {}
  local seed, score, high = 3, 0, 0
  for frame = 0, n - 1 do
    if frame % 2 == 0 then
      seed = (seed * 1103 + 12345) % 65536
      live[#live + 1] = {from = 0.5 * (seed % 100), to = 0.5 * (seed // 100 % 300), t = 0, length = 10 + seed % 50,
                         ease = eases[seed % 4 + 1], done = dones[seed // 4 % 3 + 1], slot = seed % 16}
    end
    local next_live = {}
    for _, tw in ipairs(live) do
      tw.t = tw.t + 1
      local e = tw.ease
      local u = e(1.0 * tw.t / tw.length)
      local v = tw.from + (tw.to - tw.from) * u
      values[tw.slot + 1] = v
      if v > 100.0 then high = high + 1 end
      if tw.t >= tw.length then
        local d = tw.done
        score = score + d(tw, next_live)
      else
        next_live[#next_live + 1] = tw
      end
    end
    live = next_live
  end
  local sum = (score * 7 + high) & 16777215
  for _, v in ipairs(values) do if v > 50.0 then sum = sum + 1 end end
  return sum * 100 + #live % 100
end

return run
