-- slots: 5000 pages of a load menu: ten save-slot labels, each built a statement at a time from a
-- padded slot number, chapter and place, a play time as h:mm:ss from helpers, a percentage and a
-- count with its noun; the page joined from the labels, compared with the one before and counted by
-- text.
-- run(n) answers an int, the same as the quillon twin slots.quillon.

local prelude = require("prelude")
local count_text = prelude.count_text
local seen_sum = prelude.seen_sum

local function two_digits(v)
  if v < 10 then return '0' .. v else return '' .. v end
end

local function play_time(s)
  local out = '' .. s // 3600
  out = out .. ':'
  out = out .. two_digits(s // 60 % 60)
  out = out .. ':'
  out = out .. two_digits(s % 60)
  return out
end

local function counted_noun(c, one, many)
  if c == 1 then return '1 ' .. one else return '' .. c .. ' ' .. many end
end

local function slot_label(slot, chapter, place, seconds, done, coins)
  local label = 'Slot ' .. two_digits(slot)
  label = label .. ' - Chapter '
  label = label .. chapter
  label = label .. ': '
  label = label .. place
  label = label .. ' - '
  label = label .. play_time(seconds)
  label = label .. ' - '
  label = label .. done
  label = label .. '% - '
  label = label .. counted_noun(coins, 'coin', 'coins')
  return label
end

local function run(n)
  local places = {'the Cellar', 'Old Mill', 'the Vault', 'Northern Gate', 'Crypt', 'the Yard', 'Tower Top'}
  local seconds = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
  local seen = {[''] = n}
  local last, changes, seed = '', 0, 5
  for r = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local s = seed % 10 + 1
    seconds[s] = seconds[s] + seed % 700 + 1
    local page = ''
    for k = 0, 9 do
      local t = seconds[k + 1]
      page = page .. slot_label(k + 1, 1 + t // 900 % 9, places[(k + t // 1000) % 7 + 1], t, t * 7 // 400 % 101, t % 23)
      page = page .. ' | '
    end
    changes = changes + count_text(seen, page, last)
    last = page
  end
  return seen_sum(seen, changes)
end

return run
