-- leaders: 1000 rounds of a leaderboard of 200 players kept as dicts, sorted by a script shell sort
-- with a comparator function, ranks written back, the top ten joined.
-- run(n) answers an int, the same as the quillon twin leaders.quillon.

local function better(a, b)
  if a.score ~= b.score then return a.score > b.score end
  return a.name < b.name
end

local function sort_by(xs, before)
  local gap = #xs // 2
  while gap > 0 do
    for i = gap + 1, #xs do
      local x = xs[i]
      local j = i
      while j > gap and before(x, xs[j - gap]) do
        xs[j] = xs[j - gap]
        j = j - gap
      end
      xs[j] = x
    end
    gap = gap // 2
  end
end

local function run(n)
  local syll = {'ka', 'ri', 'mo', 'te', 'lu', 'sa', 'no', 'vi'}
  local ps = {}
  for k = 0, 199 do
    ps[#ps + 1] = {name = syll[k % 8 + 1] .. syll[k // 8 % 8 + 1] .. syll[k // 64 % 8 + 1], score = k * 37 % 500, rank = 0, games = 0}
  end
  local seed, moves, changes, last = 7, 0, 0, ''
  for r = 0, n - 1 do
    for j = 0, 19 do
      seed = (seed * 1103 + 12345) % 65536
      local p = ps[seed % 200 + 1]
      p.score = p.score + seed // 256 % 50 - 20
      p.games = p.games + 1
    end
    sort_by(ps, better)
    for i, p in ipairs(ps) do
      if p.rank ~= i then moves = moves + 1 end
      p.rank = i
    end
    local top = ''
    for i = 1, 10 do top = top .. ps[i].name .. ' ' end
    if top ~= last then
      changes = changes + 1
      last = top
    end
  end
  local sum = moves * 7 + changes * 13
  for _, p in ipairs(ps) do sum = (sum + p.score * p.rank + p.games) & 16777215 end
  return sum
end

return run
