-- memo: 400 tables of lattice paths memoised under keys joined from the coordinates.
-- run(n) answers an int, the same as the quillon twin memo.quillon.

local paths
paths = function(memo, r, c)
  if r == 0 or c == 0 then return 1 end
  local key = 'p' .. r .. ',' .. c
  local known = memo[key]
  if known ~= nil then return known end
  local v = (paths(memo, r - 1, c) + paths(memo, r, c - 1)) & 65535
  memo[key] = v
  return v
end

local function count_entries(t)
  local k = 0
  for _ in pairs(t) do k = k + 1 end
  return k
end

local function run(n)
  local total = 0
  for i = 0, n - 1 do
    local table = {seed = i}
    total = (total + paths(table, 18 + i % 5, 16 + i % 3) + count_entries(table)) & 1048575
  end
  return total
end

return run
