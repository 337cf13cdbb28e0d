-- anim: 3000 frames of 300 sprites whose clips (frame lists, seconds per frame, what follows) are
-- dicts in a dict by name, advanced by float timers; ended clips hand over.
-- run(n) answers an int, the same as the quillon twin anim.quillon.

local function anim_clip(frames, seconds, loop, nxt)
  return {frames = frames, seconds = seconds, loop = loop, next = nxt}
end

local function run(n)
  local clips = {idle = anim_clip({0, 1, 2, 1}, 0.25, true, 'idle'),
                 walk = anim_clip({3, 4, 5, 6, 7, 8}, 0.1, true, 'walk'),
                 attack = anim_clip({9, 10, 11, 12}, 0.07, false, 'idle'),
                 hurt = anim_clip({13, 14}, 0.15, false, 'walk'),
                 cast = anim_clip({15, 16, 17, 18, 19}, 0.12, false, 'attack')}
  local names = {'idle', 'walk', 'attack', 'hurt', 'cast'}
  local sprites = {}
  for k = 0, 299 do
    sprites[#sprites + 1] = {clip = names[k % 5 + 1], frame = 0, timer = 0.0, speed = 0.75 + (k % 4) * 0.25, shown = 0}
  end
  local dt = 1.0 / 60.0
  local finished = 0
  local seed = 7
  for t = 0, n - 1 do
    for _, s in ipairs(sprites) do
      local c = clips[s.clip]
      s.timer = s.timer + dt * s.speed
      local step = c.seconds
      while s.timer >= step do
        s.timer = s.timer - step
        s.frame = s.frame + 1
        if s.frame >= #c.frames then
          if c.loop then
            s.frame = 0
          else
            finished = finished + 1
            s.clip = c.next
            s.frame = 0
            c = clips[s.clip]
            step = c.seconds
          end
        end
      end
      s.shown = c.frames[s.frame + 1]
    end
    seed = (seed * 1103 + 12345) % 65536
    if seed % 7 == 0 then
      local hit = sprites[seed % 300 + 1]
      hit.clip = seed % 2 == 0 and 'attack' or 'hurt'
      hit.frame = 0
      hit.timer = 0.0
    end
  end
  local sum = finished
  for _, s in ipairs(sprites) do sum = (sum * 31 + s.shown + s.frame) & 1048575 end
  return sum
end

return run
