-- exprs: 300 expression trees of three classes (keyword arguments), evaluated by overridden
-- methods.
-- run(n) answers an int, the same as the quillon twin exprs.quillon.

local expr = {}
expr.__index = expr
function expr:eval() return 0 end

local num = setmetatable({v = 0}, expr)
num.__index = num
function num:eval() return self.v end

local add = setmetatable({}, expr)
add.__index = add
function add:eval() return (self.a:eval() + self.b:eval()) & 4095 end

local mul = setmetatable({}, expr)
mul.__index = mul
function mul:eval() return self.a:eval() * self.b:eval() & 4095 end

local build_expr
build_expr = function(d, s)
  if d == 0 then return setmetatable({v = s % 10 + 1}, num) end
  if s % 3 == 0 then
    return setmetatable({a = build_expr(d - 1, (s * 7 + 1) % 1000), b = build_expr(d - 1, (s * 3 + 2) % 1000)}, mul)
  end
  return setmetatable({a = build_expr(d - 1, (s * 5 + 3) % 1000), b = build_expr(d - 1, (s + 11) % 1000)}, add)
end

local function run(n)
  local sum = 0
  for i = 0, n - 1 do sum = (sum + build_expr(10, i % 1000):eval()) & 1048575 end
  return sum
end

return run
