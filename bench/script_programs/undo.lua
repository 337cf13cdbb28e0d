-- undo: 3 * 10^5 steps of an editor's history: commands of four classes (one a batch of others)
-- done, undone and redone between two lists used as stacks, the history cut.
-- run(n) answers an int, the same as the quillon twin undo.quillon.

local paint, fill, swap, batch = {}, {}, {}, {}
paint.__index = paint
fill.__index = fill
swap.__index = swap
batch.__index = batch
function paint:apply(cells)
  self.was = cells[self.at + 1]
  cells[self.at + 1] = self.color
end
function paint:revert(cells) cells[self.at + 1] = self.was end
function fill:apply(cells)
  local old = {}
  for i = self.from, self.to - 1 do
    old[#old + 1] = cells[i + 1]
    cells[i + 1] = self.color
  end
  self.old = old
end
function fill:revert(cells)
  local i = self.from
  for _, c in ipairs(self.old) do
    cells[i + 1] = c
    i = i + 1
  end
end
function swap:apply(cells)
  local a, b = self.a + 1, self.b + 1
  local t = cells[a]
  cells[a] = cells[b]
  cells[b] = t
end
function swap:revert(cells) self:apply(cells) end
function batch:apply(cells) for _, p in ipairs(self.parts) do p:apply(cells) end end
function batch:revert(cells)
  local parts = self.parts
  for i = #parts, 1, -1 do parts[i]:revert(cells) end
end

local function make(kind, seed)
  local at = seed % 256
  if kind == 0 then return setmetatable({at = at, color = seed // 256 % 16, was = 0}, paint) end
  if kind == 1 then
    local to = at + seed // 256 % 24
    if to > 256 then to = 256 end
    return setmetatable({from = at, to = to, color = seed // 64 % 16, old = nil}, fill)
  end
  if kind == 2 then return setmetatable({a = at, b = (at * 7 + 11) % 256}, swap) end
  local parts = {}
  parts[#parts + 1] = setmetatable({at = at, color = 3, was = 0}, paint)
  parts[#parts + 1] = setmetatable({a = (at + 1) % 256, b = (at + 40) % 256}, swap)
  parts[#parts + 1] = setmetatable({at = (at + 2) % 256, color = 5, was = 0}, paint)
  return setmetatable({parts = parts}, batch)
end

local function run(n)
  local cells = {}
  for i = 0, 255 do cells[i + 1] = i % 16 end
  local done, undone = {}, {}
  local seed = 17
  local cuts = 0
  for step = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local pick = seed % 100
    if pick < 60 or #done == 0 and #undone == 0 then
      local c = make(seed // 16 % 4, seed // 4)
      c:apply(cells)
      done[#done + 1] = c
      if #undone > 0 then undone = {} end
      if #done > 64 then
        local kept = {}
        for i = 33, #done do kept[#kept + 1] = done[i] end
        done = kept
        cuts = cuts + 1
      end
    elseif pick < 85 then
      if #done > 0 then
        local c = done[#done]
        done[#done] = nil
        c:revert(cells)
        undone[#undone + 1] = c
      end
    elseif #undone > 0 then
      local c = undone[#undone]
      undone[#undone] = nil
      c:apply(cells)
      done[#done + 1] = c
    end
  end
  local sum = cuts
  for i = 1, 256 do sum = (sum * 3 + cells[i]) & 16777215 end
  return (sum + #done * 100 + #undone) & 16777215
end

return run
