-- autotile: 2000 rounds of a 32 x 32 wall map in row lists, a few cells flipped each round, every
-- wall's neighbours packed into a mask of bits (edges, and corners where both edges are set) and
-- turned into a tile through a table of 256 entries, tiles counted by kind.
-- run(n) answers an int, the same as the quillon twin autotile.quillon.

local function run(n)
  local size = 32
  local tile_of = {}
  for m = 0, 255 do
    local bits = 0
    local b = m
    while b ~= 0 do
      bits = bits + (b & 1)
      b = b >> 1
    end
    tile_of[m + 1] = (m * 7 + bits) % 47
  end
  local counts = {}
  for i = 1, 47 do counts[i] = 0 end
  local seed = 17
  local grid = {}
  for gy = 0, size - 1 do
    local row = {}
    for gx = 0, size - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local edge = gx == 0 or gy == 0 or gx == size - 1 or gy == size - 1
      if edge or seed % 5 < 2 then row[gx + 1] = 1 else row[gx + 1] = 0 end
    end
    grid[gy + 1] = row
  end
  local total = 0
  for r = 0, n - 1 do
    for k = 0, 7 do
      seed = (seed * 1103 + 12345) % 65536
      local cx = 2 + seed % (size - 2)
      local cy = 2 + seed // 32 % (size - 2)
      grid[cy][cx] = 1 - grid[cy][cx]
    end
    local mixed = 0
    for y = 2, size - 1 do
      local above, here, below = grid[y - 1], grid[y], grid[y + 1]
      for x = 2, size - 1 do
        if here[x] ~= 0 then
          local mask = 0
          if above[x] ~= 0 then mask = mask | 1 end
          if here[x + 1] ~= 0 then mask = mask | 4 end
          if below[x] ~= 0 then mask = mask | 16 end
          if here[x - 1] ~= 0 then mask = mask | 64 end
          if mask & 5 == 5 and above[x + 1] ~= 0 then mask = mask | 2 end
          if mask & 20 == 20 and below[x + 1] ~= 0 then mask = mask | 8 end
          if mask & 80 == 80 and below[x - 1] ~= 0 then mask = mask | 32 end
          if mask & 65 == 65 and above[x - 1] ~= 0 then mask = mask | 128 end
          local tile = tile_of[mask + 1]
          counts[tile + 1] = counts[tile + 1] + 1
          mixed = (mixed * 31 + tile) & 1048575
        end
      end
    end
    total = (total + mixed) & 1048575
  end
  for _, c in ipairs(counts) do total = (total * 7 + c) & 1048575 end
  return total
end

return run
