-- sets: 10^4 rounds of item tag sets (dicts of flags keyed by names) tested for subsets,
-- intersected, joined with dict +, compared with == and taken from each other.
-- run(n) answers an int, the same as the quillon twin sets.quillon.

local prelude = require("prelude")
local size_of = prelude.size_of

local function subset(a, b)
  for k in pairs(a) do if not b[k] then return false end end
  return true
end

local function inter(a, b)
  local out = {}
  if size_of(a) > size_of(b) then a, b = b, a end
  for k in pairs(a) do if b[k] then out[k] = true end end
  return out
end

local function minus(a, b)
  local out = {}
  for k in pairs(a) do if not b[k] then out[k] = true end end
  return out
end

local function union(a, b)
  local out = {}
  for k, v in pairs(a) do out[k] = v end
  for k, v in pairs(b) do if out[k] == nil then out[k] = v end end
  return out
end

local function equal(a, b)
  if size_of(a) ~= size_of(b) then return false end
  for k, v in pairs(a) do if b[k] ~= v then return false end end
  return true
end

local function run(n)
  local tags = {'fire', 'ice', 'metal', 'wood', 'cloth', 'heavy', 'light', 'magic', 'cursed', 'rare',
                'food', 'tool'}
  local items = {}
  local seed = 21
  while #items < 120 do
    local s = {}
    local k = 2 + #items % 4
    while k > 0 do
      seed = (seed * 1103 + 12345) % 65536
      s[tags[seed // 16 % 12 + 1]] = true
      k = k - 1
    end
    items[#items + 1] = s
  end
  local matched, common, same, spread = 0, 0, 0, 0
  for r = 0, n - 1 do
    local need = {}
    need[tags[r % 12 + 1]] = true
    need[tags[r * 5 % 12 + 1]] = true
    local banned = {}
    banned[tags[(r * 7 + 3) % 12 + 1]] = true
    local seen = {}
    local prev = items[r % 120 + 1]
    for i = 0, 23 do
      local item = items[(r * 13 + i * 5) % 120 + 1]
      if subset(need, item) and next(inter(item, banned)) == nil then
        matched = matched + 1
        seen = union(seen, item)
      end
      common = common + size_of(inter(item, prev))
      if equal(item, prev) then same = same + 1 end
      spread = spread + size_of(minus(item, need))
      prev = item
    end
    spread = spread + size_of(seen)
  end
  return ((matched * 64 + same) & 4095) * 4096 + (common + spread) % 4096
end

return run
