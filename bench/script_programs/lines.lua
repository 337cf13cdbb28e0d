-- lines: 300 lines of some 1600 characters grown a piece at a time, each compared with the one
-- before.
-- run(n) answers an int, the same as the quillon twin lines.quillon.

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

local function run(n) return grown_lines(n, 10) end

return run
