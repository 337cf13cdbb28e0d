-- report: 2 * 10^5 keys of seven pieces (names and numbers) counted in a dict, then as many looked
-- up again under keys built anew, some of them missing.
-- run(n) answers an int, the same as the quillon twin report.quillon.

local function run(n)
  local zones = {'north', 'south', 'east', 'west', 'keep'}
  local kinds = {'wolf', 'bat', 'slime', 'ghost'}
  local counts = {[''] = 0}
  for i = 0, n - 1 do
    local key = zones[i % 5 + 1] .. '/' .. kinds[i * 7 % 4 + 1] .. ':' .. i * 13 % 9 .. '#' .. i % 3
    counts[key] = (counts[key] or 0) + 1
  end
  local total, missing = 0, 0
  for i = 0, n - 1 do
    local level = i % 11
    local key = zones[i % 5 + 1] .. '/' .. kinds[i % 4 + 1] .. ':' .. level .. '#' .. level % 3
    local c = counts[key]
    if c ~= nil then total = (total + c) & 1048575 else missing = missing + 1 end
  end
  return total * 1024 + missing % 1024
end

return run
