-- options: 2 * 10^5 rounds of five calls of one function leaving parameters to their defaults,
-- naming some by keyword, or passing a list of arguments (*args).
-- run(n) answers an int, the same as the quillon twin options.quillon.

local function spawn(kind, x, y, hp, speed)
  x = x or 0
  y = y or 0
  hp = hp or 10
  speed = speed or 1
  return (kind * 31 + x * 7 + y * 3 + hp * 5 + speed) & 65535
end

local function run(n)
  local args = {1, 2, 3}
  local s = 0
  for i = 0, n - 1 do
    local kind = i & 7
    s = (s + spawn(kind)) & 1048575
    s = (s + spawn(kind, i & 15)) & 1048575
    s = (s + spawn(kind, nil, nil, 20)) & 1048575
    s = (s + spawn(kind, nil, i & 31, nil, 2)) & 1048575
    s = (s + spawn(table.unpack(args))) & 1048575
  end
  return s
end

return run
