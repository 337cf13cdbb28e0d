-- funcvals: function values called in loops: 10^5 rounds that fold a list of eight ints with a
-- function picked from a list, map the list through one picked from a dict by name, and apply a
-- function that a function returned, the helpers taking their functions as arguments.
-- run(n) answers an int, the same as the quillon twin funcvals.quillon.

local add = function(a, b) return a + b & 65535 end
local mix = function(a, b) return a * 31 + b & 65535 end
local spread = function(a, b) return a ~ b * 3 end
local inc = function(x) return x + 1 end
local halve = function(x) return x // 2 end
local flip = function(x) return 255 - x & 255 end

local function fold(f, xs, start)
  local acc = start
  for _, x in ipairs(xs) do acc = f(acc, x) end
  return acc
end

local function map_into(f, xs)
  for i = 1, #xs do xs[i] = f(xs[i]) & 1023 end
end

local function chooser(k)
  if k % 3 == 0 then return halve elseif k % 3 == 1 then return inc else return flip end
end

local function run(n)
  local folds = {add, mix, spread}
  local maps = {inc = inc, halve = halve, flip = flip}
  local names = {'inc', 'halve', 'flip', 'inc'}
  local xs = {n & 7, 1, 2, 3, 4, 5, 6, 7}
  local total = 0
  for r = 0, n - 1 do
    total = fold(folds[r % 3 + 1], xs, total) & 16777215
    map_into(maps[names[(r & 3) + 1]], xs)
    local g = chooser(r)
    total = (total + g(r & 255)) & 16777215
  end
  return total
end

return run
