-- fog: 30000 steps of a scout revealing a fog-of-war map kept in a dict under "x,y" keys built from
-- two ints (negative ones too), new cells counting seen neighbours by keys built anew, the map
-- forgotten and weighed every 64 steps.
-- run(n) answers an int, the same as the quillon twin fog.quillon.

local function key_of(x, y) return x .. "," .. y end

local function run(n)
  local seen = {origin = n}
  local size = 1
  local x, y = 0, 0
  local seed = 5
  local fresh, touching, total = 0, 0, 0
  for t = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local dir = seed // 8 % 4
    if dir == 0 then x = x + 1
    elseif dir == 1 then x = x - 1
    elseif dir == 2 then y = y + 1
    else y = y - 1 end
    for dy = -2, 2 do
      for dx = -2, 2 do
        if math.abs(dx) + math.abs(dy) <= 2 then
          local key = key_of(x + dx, y + dy)
          if seen[key] == nil then
            seen[key] = t
            size = size + 1
            fresh = fresh + 1
            if seen[key_of(x + dx + 1, y + dy)] ~= nil then touching = touching + 1 end
            if seen[key_of(x + dx - 1, y + dy)] ~= nil then touching = touching + 1 end
            if seen[key_of(x + dx, y + dy + 1)] ~= nil then touching = touching + 1 end
            if seen[key_of(x + dx, y + dy - 1)] ~= nil then touching = touching + 1 end
          end
        end
      end
    end
    if t % 64 == 63 then
      local sum = 0
      for _, v in pairs(seen) do sum = (sum + v % 1000) & 1048575 end
      total = (total + sum + size) & 1048575
      seen = {origin = t}
      size = 1
    end
  end
  return (total * 31 + fresh * 7 + touching) & 16777215
end

return run
