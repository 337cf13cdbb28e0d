-- wordfreq: 3000 pages of 300 words made of syllables, counted through get_default in a fresh dict;
-- the dict iterated.
-- run(n) answers an int, the same as the quillon twin wordfreq.quillon.

local function run(n)
  local syllables = {'ka', 'lo', 'mi', 'ren', 'tu', 'sha', 'vo', 'el'}
  local seed = 7
  local total = 0
  for page = 0, n - 1 do
    local counts = {page = -page}
    for i = 0, 299 do
      seed = (seed * 1103 + 12345) % 65536
      local w = syllables[seed % 8 + 1] .. syllables[seed // 8 % 8 + 1]
      if seed % 3 == 0 then w = w .. syllables[seed // 64 % 8 + 1] end
      counts[w] = (counts[w] or 0) + 1
    end
    local distinct, squares = 0, 0
    for _, c in pairs(counts) do
      if c > 0 then
        distinct = distinct + 1
        squares = squares + c * c
      end
    end
    total = (total + distinct * 1000 + squares) & 1048575
  end
  return total
end

return run
