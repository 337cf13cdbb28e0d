-- bubbles: 30000 speech bubbles: a line's words (lists of words) with placeholders replaced from
-- the game's state in a dict, wrapped into rows of at most 30 characters by a table of widths, the
-- rows joined with a separator; compared with the one before, counted by text.
-- run(n) answers an int, the same as the quillon twin bubbles.quillon.

local prelude = require("prelude")
local count_text = prelude.count_text
local seen_sum = prelude.seen_sum

local function digits(v)
  local d = 1
  while v >= 10 do
    v = v // 10
    d = d + 1
  end
  return d
end

local function bubble(words, state, widths)
  local rows = {}
  local row, used = '', 0
  for _, w in ipairs(words) do
    local text, width = w, 0
    local s = state[w]
    if s ~= nil then
      text = s
      if w == '$count' then width = digits(s) else width = widths[s] end
    else
      width = widths[w]
    end
    if used > 0 and used + 1 + width > 30 then
      rows[#rows + 1] = row
      row, used = '', 0
    end
    if used > 0 then
      row = row .. ' '
      used = used + 1
    end
    row = row .. text
    used = used + width
  end
  rows[#rows + 1] = row
  local out = rows[1]
  for i = 2, #rows do out = out .. ' / ' .. rows[i] end
  return out
end

local function run(n)
  local templates = {{'$name', 'found', '$count', 'coins', 'near', '$place', '.'},
                     {'Bring', 'the', '$item', 'to', '$place', 'before', 'the', 'bells', 'ring', 'twice', ',', '$name', '.'},
                     {'The', 'keeper', 'of', '$place', 'says', 'the', '$item', 'was', 'lost', 'long', 'ago', '.'},
                     {'$name', ',', 'you', 'carry', '$count', 'things', 'but', 'the', '$item', 'is', 'not', 'among', 'them', '.'},
                     {'Rest', 'here', 'a', 'while', ',', 'the', 'road', 'to', '$place', 'is', 'long', 'and', 'cold', 'at', 'night', '.'},
                     {'Thanks', 'for', 'the', '$item', ',', 'I', 'owe', 'you', '$count', 'favours', ',', '$name', '!'}}
  local widths = {['!'] = 1, [','] = 1, ['.'] = 1, ['Bring'] = 5, ['I'] = 1, ['Rest'] = 4, ['Thanks'] = 6, ['The'] = 3, ['a'] = 1, ['ago'] = 3, ['among'] = 5, ['and'] = 3, ['at'] = 2, ['before'] = 6, ['bells'] = 5, ['but'] = 3, ['carry'] = 5, ['coins'] = 5, ['cold'] = 4, ['favours'] = 7, ['for'] = 3, ['found'] = 5, ['here'] = 4, ['is'] = 2, ['keeper'] = 6, ['long'] = 4, ['lost'] = 4, ['near'] = 4, ['night'] = 5, ['not'] = 3, ['of'] = 2, ['owe'] = 3, ['ring'] = 4, ['road'] = 4, ['says'] = 4, ['the'] = 3, ['them'] = 4, ['things'] = 6, ['to'] = 2, ['twice'] = 5, ['was'] = 3, ['while'] = 5, ['you'] = 3, ['Wren'] = 4, ['Mira'] = 4, ['old Tom'] = 7, ['the ogre'] = 8, ['rusty key'] = 9, ['silver bell'] = 11, ['map'] = 3, ['lantern'] = 7, ['the Cellar'] = 10, ['Old Mill'] = 8, ['the Vault'] = 9, ['Northern Gate'] = 13}
  local names = {'Wren', 'Mira', 'old Tom', 'the ogre'}
  local items = {'rusty key', 'silver bell', 'map', 'lantern'}
  local places = {'the Cellar', 'Old Mill', 'the Vault', 'Northern Gate'}
  local state = {['$name'] = '', ['$item'] = '', ['$place'] = '', ['$count'] = n}
  local seen = {[''] = n}
  local last, changes, seed = '', 0, 9
  for r = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    state['$name'] = names[seed % 4 + 1]
    state['$item'] = items[seed // 4 % 4 + 1]
    state['$place'] = places[seed // 16 % 4 + 1]
    state['$count'] = seed // 64 % 120
    local text = bubble(templates[r % 6 + 1], state, widths)
    changes = changes + count_text(seen, text, last)
    last = text
  end
  return seen_sum(seen, changes)
end

return run
