-- flood: 200 grids of 40 x 40 colours in a dict keyed by y * 256 + x, cut into regions of one
-- colour by flood fill with a list as the stack and a dict of visited cells.
-- run(n) answers an int, the same as the quillon twin flood.quillon.

local function run(n)
  local total = 0
  for round = 0, n - 1 do
    local grid = {}
    for y = 0, 39 do
      for x = 0, 39 do
        grid[y * 256 + x] = (x * x + y * 3 + x // 5 * (y // 7) + round) % 3
      end
    end
    local seen = {}
    local regions, largest = 0, 0
    for start, colour in pairs(grid) do
      if not seen[start] then
        regions = regions + 1
        local size = 0
        local todo = {start}
        seen[start] = regions
        while #todo > 0 do
          local cell = todo[#todo]
          todo[#todo] = nil
          size = size + 1
          for k = 0, 3 do
            local nxt = cell + 1
            if k == 1 then nxt = cell - 1 elseif k == 2 then nxt = cell + 256 elseif k == 3 then nxt = cell - 256 end
            if (grid[nxt] or -1) == colour and not seen[nxt] then
              seen[nxt] = regions
              todo[#todo + 1] = nxt
            end
          end
        end
        if size > largest then largest = size end
      end
    end
    total = (total + regions * 1000 + largest) & 1048575
  end
  return total
end

return run
