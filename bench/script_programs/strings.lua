-- strings: 3 * 10^5 short strings built from parts and compared, and a line grown a character at a
-- time.
-- run(n) answers an int, the same as the quillon twin strings.quillon.

local function run(n)
  local hits = 0
  local line = ''
  local i = 0
  while i < n do
    local s = 'k' .. i % 100 .. ':' .. i % 7
    if s == 'k42:3' then hits = hits + 1 end
    line = line .. 'x'
    if i % 64 == 63 then
      if line == 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' then hits = hits + 1000 end
      line = ''
    end
    i = i + 1
  end
  return hits
end

return run
