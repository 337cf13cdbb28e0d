-- caves: 30 caves of 40 x 30 tiles in a class answering two-index op_get_item and op_set_item:
-- random fill, four smoothing passes, open regions labelled by flood fill.
-- run(n) answers an int, the same as the quillon twin caves.quillon.

local Grid = {}
Grid.__index = Grid

local function new_grid(w, h)
  local c = {}
  for i = 1, w * h do c[i] = 0 end
  return setmetatable({w = w, h = h, cells = c}, Grid)
end
function Grid:get(x, y)
  if x < 0 or y < 0 or x >= self.w or y >= self.h then return 1 end
  return self.cells[y * self.w + x + 1]
end
function Grid:set(x, y, v)
  self.cells[y * self.w + x + 1] = v
  return v
end

local function run(n)
  local seed = 3
  local total = 0
  for r = 0, n - 1 do
    local g = new_grid(40, 30)
    for y = 0, 29 do
      for x = 0, 39 do
        seed = (seed * 1103 + 12345) % 65536
        g:set(x, y, seed % 100 < 45 and 1 or 0)
      end
    end
    for pass = 0, 3 do
      local nxt = new_grid(40, 30)
      for y = 0, 29 do
        for x = 0, 39 do
          local walls = g:get(x - 1, y - 1) + g:get(x, y - 1) + g:get(x + 1, y - 1) + g:get(x - 1, y) + g:get(x + 1, y) +
                        g:get(x - 1, y + 1) + g:get(x, y + 1) + g:get(x + 1, y + 1)
          nxt:set(x, y, (walls > 4 or (walls == 4 and g:get(x, y) == 1)) and 1 or 0)
        end
      end
      g = nxt
    end
    local label = 2
    local biggest = 0
    for y = 0, 29 do
      for x = 0, 39 do
        if g:get(x, y) == 0 then
          local size = 0
          local stack = {x, y}
          g:set(x, y, label)
          while #stack > 0 do
            local cy = table.remove(stack)
            local cx = table.remove(stack)
            size = size + 1
            if g:get(cx + 1, cy) == 0 then
              g:set(cx + 1, cy, label)
              stack[#stack + 1] = cx + 1
              stack[#stack + 1] = cy
            end
            if g:get(cx - 1, cy) == 0 then
              g:set(cx - 1, cy, label)
              stack[#stack + 1] = cx - 1
              stack[#stack + 1] = cy
            end
            if g:get(cx, cy + 1) == 0 then
              g:set(cx, cy + 1, label)
              stack[#stack + 1] = cx
              stack[#stack + 1] = cy + 1
            end
            if g:get(cx, cy - 1) == 0 then
              g:set(cx, cy - 1, label)
              stack[#stack + 1] = cx
              stack[#stack + 1] = cy - 1
            end
          end
          if size > biggest then biggest = size end
          label = label + 1
        end
      end
    end
    total = (total * 7 + label * 1000 + biggest) & 1048575
  end
  return total
end

return run
