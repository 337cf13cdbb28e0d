-- labels: 5000 rounds of 60 labels joined from a kind and a number, counted through get_default in
-- a fresh dict, then a walk over its keys.
-- run(n) answers an int, the same as the quillon twin labels.quillon.

local function run(n)
  local kinds = {'orc', 'elf', 'imp', 'bat', 'rat', 'owl'}
  local total = 0
  for r = 0, n - 1 do
    local seen = {round = -r}
    for i = 0, 59 do
      local key = kinds[(i * 5 + r) % 6 + 1] .. '#' .. (i * 7 + r) % 9
      seen[key] = (seen[key] or 0) + 1
    end
    local best, distinct = 0, 0
    for _, c in pairs(seen) do
      if c > best then best = c end
      distinct = distinct + 1
    end
    total = (total + best * 100 + distinct) & 1048575
  end
  return total
end

return run
