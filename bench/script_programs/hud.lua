-- hud: 10^5 frames of a status line built from numbers padded to a width, a clock and a list of
-- names joined by a separator; compared with the line before and counted in a dict.
-- run(n) answers an int, the same as the quillon twin hud.quillon.

local function pad(n, width)
  local s = '' .. n
  local limit, w = 10, 1
  while w < width do
    if n < limit then s = ' ' .. s end
    limit = limit * 10
    w = w + 1
  end
  return s
end

local function clock_text(frames)
  local secs = frames // 60
  local m, s = secs // 60, secs % 60
  return (m < 10 and '0' or '') .. m .. ':' .. (s < 10 and '0' or '') .. s
end

local function join(items, sep)
  local out, first = '', true
  for _, it in ipairs(items) do
    if first then first = false else out = out .. sep end
    out = out .. it
  end
  return out
end

local function run(n)
  local all_items = {'sword', 'shield', 'lamp', 'rope', 'key', 'map', 'herb', 'bow'}
  local carried = {}
  local seen, size = {}, 0
  local last, changes = '', 0
  local hp, gold = 100, 0
  for f = 0, n - 1 do
    if f % 7 == 0 then hp = (hp + 37) % 120 end
    if f % 3 == 0 then gold = (gold + f % 50) % 100000 end
    if f % 97 == 0 then
      if #carried >= 5 then carried = {} end
      carried[#carried + 1] = all_items[f // 97 % 8 + 1]
    end
    local line = 'HP ' .. pad(hp, 3) .. '/120  Gold ' .. pad(gold, 5) .. '  ' .. clock_text(f) .. '  [' .. join(carried, ', ') .. ']'
    if line ~= last then
      changes = changes + 1
      last = line
    end
    if seen[line] == nil then size = size + 1 end
    seen[line] = f
  end
  return changes * 7 + size
end

return run
