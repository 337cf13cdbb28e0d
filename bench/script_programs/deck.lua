-- deck: 80000 hands drawn from a draw pile, compared with the hand before (==) and searched with
-- contains; the discard grown by list +, shuffled back by slices riffled together.
-- run(n) answers an int, the same as the quillon twin deck.quillon.

local seed = 9

local function slice(xs, from, to)
  local out = {}
  for i = from, to - 1 do out[#out + 1] = xs[i + 1] end
  return out
end

local function join(a, b)
  local out = {}
  for _, x in ipairs(a) do out[#out + 1] = x end
  for _, x in ipairs(b) do out[#out + 1] = x end
  return out
end

local function riffle(pile)
  local half = #pile // 2
  local a = slice(pile, 0, half)
  local b = slice(pile, half, #pile)
  local out = {}
  local i, j = 0, 0
  while i < #a or j < #b do
    seed = (seed * 1103 + 12345) % 65536
    if j >= #b or (i < #a and seed % 2 == 0) then
      out[#out + 1] = a[i + 1]
      i = i + 1
    else
      out[#out + 1] = b[j + 1]
      j = j + 1
    end
  end
  local cut = seed % #out
  return join(slice(out, cut, #out), slice(out, 0, cut))
end

local function same(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do
    if a[i] ~= b[i] then return false end
  end
  return true
end

local function contains(xs, v)
  for _, x in ipairs(xs) do
    if x == v then return true end
  end
  return false
end

local function run(n)
  seed = 9
  local draw = {}
  for k = 0, 51 do draw[#draw + 1] = k end
  local discard = {}
  local last = {}
  local total = 0
  for r = 0, n - 1 do
    local hand = {}
    while #hand < 5 do
      if #draw == 0 then
        draw = riffle(discard)
        discard = {}
      end
      hand[#hand + 1] = table.remove(draw)
    end
    if same(hand, last) then total = total + 1000 end
    if contains(hand, 0) or contains(hand, 13) then total = total + 3 end
    discard = join(discard, hand)
    last = hand
    total = (total + hand[1] * 7 + hand[5]) & 1048575
  end
  return total
end

return run
