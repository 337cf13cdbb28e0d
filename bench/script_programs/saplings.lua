-- saplings: 10^5 small trees (depth 2 to 4) of class instances made with keyword arguments, each
-- node holding a list of its children and its parent (cycles that only the collector frees), built,
-- measured by a recursive function and dropped; one in eight kept a while in a list of eight.
-- run(n) answers an int, the same as the quillon twin saplings.quillon.

local sprig = {value = 0}
sprig.__index = sprig

local grow
grow = function(parent, depth, seed)
  local t = setmetatable({value = seed % 10, parent = parent}, sprig)
  if depth > 0 then
    t.value = seed % 3
    t.kids = {grow(t, depth - 1, (seed * 5 + 1) % 1024), grow(t, depth - 1, (seed * 7 + 3) % 1024)}
  end
  return t
end

-- An inner node adds, multiplies or subtracts what its children measure; a leaf adds its parent's
-- value to its own.
local measure
measure = function(t)
  local kids = t.kids
  if kids == nil then return t.value + t.parent.value end
  local a = measure(kids[1])
  local b = measure(kids[2])
  if t.value == 0 then return (a + b) & 65535 end
  if t.value == 1 then return (a * b + 1) & 65535 end
  return (a + 65536 - b) & 65535
end

local function run(n)
  local kept = {}
  while #kept < 8 do kept[#kept + 1] = grow(nil, 1, #kept) end
  local total, seed = 0, 3
  for r = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local t = grow(nil, 2 + seed % 3, seed // 8 % 1024)
    total = (total + measure(t)) & 16777215
    if seed % 8 == 0 then kept[r % 8 + 1] = t end
  end
  for _, t in ipairs(kept) do total = (total * 3 + measure(t)) & 16777215 end
  return total
end

return run
