-- The helpers that several programs of this folder share; a program takes them with
-- `local prelude = require("prelude")` (the driver puts this folder on the module path).

local function grown_lines(n, spread)
  local same, below = 0, 0
  local last = ""
  for r = 0, n - 1 do
    local line = ""
    for k = 0, 399 do
      line = line .. "w" .. (k * 7 + r) % spread .. " "
    end
    if line == last then same = same + 1 end
    if line < last then below = below + 1 end
    last = line
  end
  return same * 1000 + below
end

local function count_text(seen, text, last)
  seen[text] = (seen[text] or 0) + 1
  if text ~= last then return 1 else return 0 end
end

local function seen_sum(seen, changes)
  local sum, size = changes, 0
  for _, c in pairs(seen) do
    sum = (sum + c * c) & 16777215
    size = size + 1
  end
  return sum + size
end

local function size_of(d)
  local c = 0
  for _ in pairs(d) do c = c + 1 end
  return c
end

local function count_if(xs, test)
  local c = 0
  for _, x in ipairs(xs) do if test(x) then c = c + 1 end end
  return c
end

return {grown_lines = grown_lines, count_text = count_text, seen_sum = seen_sum, size_of = size_of, count_if = count_if}
