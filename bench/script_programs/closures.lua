-- closures: 10^6 calls of a function handed a function value from a list, which it calls twice.
-- run(n) answers an int, the same as the quillon twin closures.quillon.

local function apply_twice(f, x) return f(f(x)) end

local function run(n)
  local fs = {function(x) return x + 3 end, function(x) return x * 2 & 65535 end,
              function(x) return x - 1 end, function(x) return x ~ 21 end}
  local s = 1
  local i = 0
  while i < n do
    s = apply_twice(fs[(i & 3) + 1], s) & 1048575
    i = i + 1
  end
  return s
end

return run
