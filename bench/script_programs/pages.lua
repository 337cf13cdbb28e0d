-- pages: 3000 pages of a 40-row table, each row appended to the page by one chain of eleven pieces
-- (tags, names, numbers), compared with the page before and counted in a dict.
-- run(n) answers an int, the same as the quillon twin pages.quillon.

local function run(n)
  local fruit = {'apple', 'pear', 'fig', 'plum', 'kiwi', 'lime', 'date'}
  local seen, size = {[''] = 0}, 1
  local prev = ''
  local below, same = 0, 0
  for r = 0, n - 1 do
    local page = '<table id=' .. r % 7 .. '>'
    for row = 0, 39 do
      local i = (r * 3 + row * 11) % 97
      page = page .. '<tr><td>' .. fruit[i % 7 + 1] .. '</td><td>' .. i * 3 % 50 .. '</td><td>' .. i * 37 % 1000 // 100 ..
             '.' .. i * 37 % 100 .. '</td></tr>'
    end
    page = page .. '</table>'
    if page == prev then same = same + 1 end
    if page < prev then below = below + 1 end
    if seen[page] == nil then size = size + 1 end
    seen[page] = r
    prev = page
  end
  return below * 100000 + same * 1000 + size
end

return run
