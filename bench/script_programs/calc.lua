-- calc: 30000 evaluations of formulas in reverse Polish notation (ints and operator names) on a
-- stack instance by operators found in a dict of function values.
-- run(n) answers an int, the same as the quillon twin calc.quillon.

local vstack = {}
vstack.__index = vstack
function vstack:push(v)
  self.items[self.top + 1] = v
  self.top = self.top + 1
end
function vstack:pop()
  self.top = self.top - 1
  return self.items[self.top + 1]
end

local function run(n)
  local ops = {add = function(a, b) return (a + b) & 65535 end,
               sub = function(a, b) return (a - b) & 65535 end,
               mul = function(a, b) return (a & 255) * b & 65535 end,
               max = function(a, b) if a > b then return a else return b end end,
               mix = function(a, b) return (a ~ b) & 65535 end}
  local names = {'add', 'sub', 'mul', 'max', 'mix'}
  local formulas = {}
  local seed = 19
  for f = 0, 199 do
    local tokens = {}
    local depth = 0
    local t = 0
    while t < 24 or depth > 1 do
      seed = (seed * 1103 + 12345) % 65536
      if depth >= 2 and (seed % 3 == 0 or t >= 24) then
        tokens[#tokens + 1] = names[seed // 8 % 5 + 1]
        depth = depth - 1
      else
        tokens[#tokens + 1] = seed // 16 % 100
        depth = depth + 1
      end
      t = t + 1
    end
    formulas[#formulas + 1] = tokens
  end
  local s = setmetatable({items = {n}, top = 0}, vstack)
  local sum = 0
  for r = 0, n - 1 do
    s.top = 0
    for _, tok in ipairs(formulas[r % 200 + 1]) do
      local op = ops[tok]
      if op ~= nil then
        local b = s:pop()
        local a = s:pop()
        s:push(op(a, b))
      else
        s:push(tok + r % 7)
      end
    end
    sum = (sum + s:pop()) & 16777215
  end
  return sum
end

return run
