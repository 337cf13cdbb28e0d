-- csv: 10^5 lines of twelve fields joined by concatenation, compared with the line before and with
-- a line built once, the distinct lines counted in a dict.
-- run(n) answers an int, the same as the quillon twin csv.quillon.

local function run(n)
  local seen, seen_size = {[""] = n}, 1
  local target = ""
  for c = 0, 11 do
    if c > 0 then target = target .. "," end
    target = target .. "f" .. (77 * 13 + c * 7) % 1000
  end
  local prev = ""
  local below, same = 0, 0
  for r = 0, n - 1 do
    local line = ""
    for c = 0, 11 do
      if c > 0 then line = line .. "," end
      line = line .. "f" .. (r % 500 * 13 + c * 7) % 1000
    end
    if line < prev then below = below + 1 end
    if line == target then same = same + 1 end
    if seen[line] == nil then seen_size = seen_size + 1 end
    seen[line] = r
    prev = line
  end
  return below * 1000 + same * 7 + seen_size
end

return run
