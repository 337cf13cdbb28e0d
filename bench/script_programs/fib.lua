-- fib: recursive fib(27).
-- run(n) answers an int, the same as the quillon twin fib.quillon.

local fib
fib = function(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end

local function run(n) return fib(n) end

return run
