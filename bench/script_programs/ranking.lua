-- ranking: 300 merge sorts (written in the script, building new lists) of 200 instances by a key
-- function handed in.
-- run(n) answers an int, the same as the quillon twin ranking.quillon.

local function merge_sort(xs, key)
  local n = #xs
  if n < 2 then return xs end
  local left, right = {}, {}
  local half = n // 2
  for i = 1, n do
    if i <= half then left[#left + 1] = xs[i] else right[#right + 1] = xs[i] end
  end
  left = merge_sort(left, key)
  right = merge_sort(right, key)
  local out = {}
  local a, b, na, nb = 1, 1, #left, #right
  while a <= na and b <= nb do
    if key(right[b]) < key(left[a]) then
      out[#out + 1] = right[b]
      b = b + 1
    else
      out[#out + 1] = left[a]
      a = a + 1
    end
  end
  while a <= na do out[#out + 1] = left[a]; a = a + 1 end
  while b <= nb do out[#out + 1] = right[b]; b = b + 1 end
  return out
end

local function by_dist(m) return m.dist end

local function by_threat(m) return -m.threat * 100 - m.level end

local function by_level(m) return m.level * 1000 + m.id end

local function run(n)
  local ms = {}
  for k = 0, 199 do ms[k + 1] = {id = k, dist = k * 37 % 101, threat = k * 11 % 17, level = k % 9} end
  local keys = {by_dist, by_threat, by_level}
  local sum = 0
  for r = 0, n - 1 do
    local sorted = merge_sort(ms, keys[r % 3 + 1])
    sum = (sum + sorted[1].id * 3 + sorted[2].id * 5 + sorted[200].id) & 16777215
    local m = ms[r * 7 % 200 + 1]
    m.dist = (m.dist + 13) % 101
  end
  return sum
end

return run
