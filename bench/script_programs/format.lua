-- format: 40000 interface messages rendered from templates: names looked up, numbers with thousands
-- separators, percentages with a decimal and counts of coins, counted by text.
-- run(n) answers an int, the same as the quillon twin format.quillon.

local grouped
grouped = function(v)
  if v < 0 then return '-' .. grouped(-v) end
  if v < 1000 then return '' .. v end
  local rest = v % 1000
  return grouped(v // 1000) .. ',' .. (rest < 10 and '00' or (rest < 100 and '0' or '')) .. rest
end

local function percent(num, den)
  local tenths = num * 1000 // den
  return '' .. tenths // 10 .. '.' .. tenths % 10 .. '%'
end

local function render(t, args, names)
  local out = t[1]
  local i = 2
  while i <= #t do
    local spec = t[i]
    local a = args[spec // 4 + 1]
    local kind = spec % 4
    if kind == 0 then out = out .. names[a % 8]
    elseif kind == 1 then out = out .. grouped(a)
    elseif kind == 2 then out = out .. percent(a % 997, args[spec // 4 + 2] % 997 + 997)
    else out = out .. a % 20 .. (a % 20 == 1 and ' coin' or ' coins') end
    out = out .. t[i + 1]
    i = i + 2
  end
  return out
end

local function run(n)
  local templates = {{'', 0, ' found ', 7, ' in ', 8, '.'},
                     {'Gold: ', 1, '   Damage dealt: ', 5, '   Accuracy: ', 10, ''},
                     {'', 0, ' hits ', 4, ' for ', 9, ' (', 10, ' of its health).'},
                     {'Score ', 1, ' - best ', 5, ' - ', 11, ' today'},
                     {'Level ', 13, ': ', 8, ' of ', 12, ' cleared'}}
  local names = {[0] = 'Wren', [1] = 'the ogre', [2] = 'Mira', [3] = 'a bat', [4] = 'the cellar', [5] = 'old Tom',
                 [6] = 'the gate', [7] = 'the well'}
  local seen = {[''] = n}
  local args = {0, 0, 0, 0}
  local seed = 11
  local total = 0
  for r = 0, n - 1 do
    for i = 0, 3 do
      seed = (seed * 1103 + 12345) % 65536
      args[i + 1] = i == 1 and seed * 97 + r or seed // (i + 1) - 9000
    end
    local msg = render(templates[r % 5 + 1], args, names)
    seen[msg] = (seen[msg] or 0) + 1
    total = total + 1
  end
  local sum, size = total, 0
  for _, c in pairs(seen) do
    sum = (sum + c * c) & 16777215
    size = size + 1
  end
  return sum + size
end

return run
