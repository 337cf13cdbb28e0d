-- callbacks: 2 * 10^5 rounds of four handlers of different parameters kept in a list and called
-- from one call site with a keyword argument some do not take, and a handler picked by index and
-- called with its arguments named.
-- run(n) answers an int, the same as the quillon twin callbacks.quillon.

local function on_hit(amount, source, scale) return amount * (scale or 1) + (source or 0) end

-- Every handler takes the source second, used or not: the Lua way to one call for all of them.
local function on_heal(amount, _, cap) cap = cap or 50; return amount < cap and amount or cap end

local function on_score(amount, _, bonus, points) return (points or 1) + amount + (bonus or 2) end

local function on_mark(amount, source) return (amount ~ (source or 1)) & 255 end

local function broadcast(handlers, amount, source)
  local s = 0
  for _, h in ipairs(handlers) do s = s + h(amount, source) end
  return s
end

local function fire(handler, n, amount)
  return handler((amount or 1) + n, n & 7)
end

local function run(n)
  local handlers = {on_hit, on_heal, on_score, on_mark}
  local total = 0
  for i = 0, n - 1 do
    total = (total + broadcast(handlers, i & 63, i & 7)) & 1048575
    total = (total + fire(handlers[(i & 3) + 1], i & 15, i & 31)) & 1048575
  end
  return total
end

return run
