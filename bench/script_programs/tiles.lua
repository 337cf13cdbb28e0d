-- tiles: 200 sparse tile maps of 3000 tiles in a dict keyed by y * 4096 + x, each tile's neighbours
-- counted through contains and get_default while iterating the keys.
-- run(n) answers an int, the same as the quillon twin tiles.quillon.

local function run(n)
  local total = 0
  for round = 0, n - 1 do
    local map, size = {[-1] = round}, 1
    local seed = round + 1
    for k = 0, 2999 do
      seed = (seed * 1103 + 12345) % 65536
      local x = seed % 200
      local y = seed // 200 % 150
      local key = y * 4096 + x
      if map[key] == nil then size = size + 1 end
      map[key] = seed % 5
    end
    local score = 0
    for key, v in pairs(map) do
      if key >= 0 then
        local around = 0
        if map[key + 1] ~= nil then around = around + 1 end
        if map[key - 1] ~= nil then around = around + 1 end
        around = around + (map[key + 4096] or 0)
        around = around + (map[key - 4096] or 0)
        score = score + around * v
      end
    end
    total = (total + score + size) & 1048575
  end
  return total
end

return run
