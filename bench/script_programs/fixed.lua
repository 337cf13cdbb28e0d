-- fixed: 5 * 10^4 steps of 64 bodies of platformer physics in fixed-point ints (parallel lists of
-- positions and speeds): gravity, friction by multiply and shift right of negative numbers, landing
-- on a height map, bouncing, seeded jumps.
-- run(n) answers an int, the same as the quillon twin fixed.quillon.

local function run(n)
  local ground, xs, ys, vxs, vys = {}, {}, {}, {}, {}
  for k = 0, 63 do
    ground[k + 1] = 160 + k * 37 % 23 - k % 9 * 3
    xs[k + 1] = (k * 8 + 4) << 8
    ys[k + 1] = k * 256
    vxs[k + 1] = (k % 7 - 3) * 300
    vys[k + 1] = 0
  end
  local seed = 21
  local bumps, landings, jumps = 0, 0, 0
  for t = 0, n - 1 do
    for i = 1, 64 do
      local vx = (vxs[i] * 250) // 256
      local vy = vys[i] + 90
      if vy > 2048 then vy = 2048 end
      local x = xs[i] + vx
      local y = ys[i] + vy
      if x < 0 then
        x = -x
        vx = -vx
        bumps = bumps + 1
      elseif x >= 131072 then
        x = 262143 - x
        vx = -vx
        bumps = bumps + 1
      end
      local floor = ground[(x >> 11) + 1] << 8
      if y >= floor then
        y = floor
        if vy > 512 then landings = landings + 1 end
        vy = -((vy * 96) // 256)
        vx = (vx * 200) // 256
        seed = (seed * 1103 + 12345) % 65536
        if seed % 11 == 0 then
          vy = -1800 - seed % 512
          vx = vx + (seed // 8 % 5 - 2) * 256
          jumps = jumps + 1
        end
      end
      xs[i] = x
      ys[i] = y
      vxs[i] = vx
      vys[i] = vy
    end
  end
  local total = bumps * 7 + landings * 3 + jumps
  for k = 1, 64 do
    total = (total * 31 + xs[k] // 256 + ys[k] // 256 + vxs[k] % 97) & 1048575
  end
  return total
end

return run
