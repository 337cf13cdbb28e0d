-- roster: 2 * 10^4 tables of 24 rows of names: keys joined from two fields, filed in a dict and
-- sorted by insertion, the rows found again by key and their titles compared.
-- run(n) answers an int, the same as the quillon twin roster.quillon.

local function run(n)
  local firsts = {'ana', 'bo', 'cyr', 'dag', 'eli', 'fen', 'gus'}
  local families = {'moor', 'vale', 'ash', 'brook', 'stone'}
  local titles = {'mage', 'knight', 'archer', 'smith'}
  local total = 0
  for round = 0, n - 1 do
    local rows = {}
    for i = 0, 23 do
      local s = (i * 17 + round * 5) % 35
      rows[#rows + 1] = {firsts[s % 7 + 1], families[s // 7 + 1], titles[(i + round) % 4 + 1]}
    end
    local keys, index = {}, {[''] = -1}
    for i = 0, 23 do
      local row = rows[i + 1]
      local key = row[2] .. ', ' .. row[1]
      index[key] = i
      local j = #keys
      keys[j + 1] = key
      while j > 0 and key < keys[j] do
        keys[j + 1] = keys[j]
        j = j - 1
      end
      keys[j + 1] = key
    end
    local knights, first_mage = 0, ''
    for _, key in ipairs(keys) do
      local row = rows[index[key] + 1]
      local title = row[3]
      if title == 'knight' then knights = knights + 1
      elseif title == 'mage' and (first_mage == '' or row[1] < first_mage) then first_mage = row[1] end
    end
    local m = -1
    for k = 1, 7 do
      if firsts[k] == first_mage then m = k - 1 end
    end
    total = (total + knights * 31 + index[keys[1]] * 7 + index[keys[24]] + m) & 1048575
  end
  return total
end

return run
