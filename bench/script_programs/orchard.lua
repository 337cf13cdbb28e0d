-- orchard: 4 * 10^4 trees of class instances built and dropped. Each branch holds a fruit instance,
-- a list of two or three child branches and its parent (cycles that only the collector frees); a
-- tree grows 1 to 4 levels deep through a method, is weighed by a walk with a list as its stack and
-- dropped, every fifth kept in a ring of five until a later one takes its place.
-- run(n) answers an int, the same as the quillon twin orchard.quillon.

local fruit = {weight = 1, ripe = false}
fruit.__index = fruit

local branch = {length = 0}
branch.__index = branch

function branch:grow(depth, seed)
  self.fruit = setmetatable({weight = seed % 7 + 1, ripe = seed % 3 == 0}, fruit)
  if depth > 0 then
    local kids = {}
    local count = 2 + seed % 2
    for k = 0, count - 1 do
      local b = setmetatable({parent = self, length = (seed + k) % 5 + 1}, branch)
      b:grow(depth - 1, (seed * 13 + k * 7 + 5) % 4096)
      kids[#kids + 1] = b
    end
    self.kids = kids
  end
  return self
end

-- Ripe fruit counts its weight times the branch's reach (its length and its parent's), any other
-- fruit counts 1.
local function weigh(root)
  local stack = {root}
  local total = 0
  while #stack > 0 do
    local b = stack[#stack]
    stack[#stack] = nil
    local f = b.fruit
    local reach = b.length
    if b.parent ~= nil then reach = reach + b.parent.length end
    if f.ripe then total = total + f.weight * reach else total = total + 1 end
    local kids = b.kids
    if kids ~= nil then
      for _, k in ipairs(kids) do stack[#stack + 1] = k end
    end
  end
  return total & 1048575
end

local function run(n)
  local ring = {}
  while #ring < 5 do ring[#ring + 1] = setmetatable({length = 1}, branch):grow(0, #ring) end
  local total, seed = 0, 11
  for r = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local tree = setmetatable({length = 1}, branch):grow(1 + seed % 4, seed // 16)
    total = (total + weigh(tree)) & 16777215
    if r % 5 == 0 then ring[r // 5 % 5 + 1] = tree end
  end
  for _, t in ipairs(ring) do total = (total * 7 + weigh(t)) & 16777215 end
  return total
end

return run
