-- wards: 20000 waves of 40 enemies in sets (dicts of flags keyed by id) hit by drawn ids, tested
-- for membership, the dead struck out, survivors gathered into a new set.
-- run(n) answers an int, the same as the quillon twin wards.quillon.

local function run(n)
  local kills, misses, burns, total = 0, 0, 0, 0
  for w = 0, n - 1 do
    local alive = {[1000] = w}
    local hp = {[1000] = 20 + w % 5}
    for k = 1, 39 do
      alive[1000 + k * 3] = true
      hp[1000 + k * 3] = 10 + k % 13
    end
    alive[1000] = true
    local burning = {[''] = w < 0}
    local seed = w * 7 + 1
    for b = 0, 99 do
      seed = (seed * 1103 + 12345) % 65536
      local id = 1000 + seed // 4 % 130
      if alive[id] ~= nil and alive[id] then
        hp[id] = hp[id] - (1 + seed % 6)
        if hp[id] <= 0 then
          alive[id] = false
          kills = kills + 1
        elseif seed % 5 == 0 then
          burning['e' .. id] = true
        end
      else
        misses = misses + 1
      end
    end
    local left = {[1000] = 0}
    for id, a in pairs(alive) do
      if a then
        left[id] = hp[id]
        if burning['e' .. id] ~= nil then burns = burns + 1 end
      end
    end
    local sum, size = 0, 0
    for _, v in pairs(left) do
      sum = sum + v
      size = size + 1
    end
    total = (total + sum + size) & 16777215
  end
  return (total * 31 + kills * 7 + misses * 3 + burns) & 16777215
end

return run
