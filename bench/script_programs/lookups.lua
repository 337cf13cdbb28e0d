-- lookups: a dict of 10^6 int keys filled in key order, then read three times through a list of
-- 10^6 of its keys in a scattered order (ids kept in a list and looked up in a large index).
-- run(n) answers an int, the same as the quillon twin lookups.quillon.

local function run(n)
  local d = {}
  local i = 0
  while i < n do
    d[i] = i * 3
    i = i + 1
  end
  -- Two small generators mixed: the keys come in no order and with no constant step.
  local ids = {}
  local a = 1
  local b = 7
  i = 0
  while i < n do
    a = a * 171 % 30269
    b = b * 172 % 30307
    ids[i] = (a * 33 + b) % n
    i = i + 1
  end
  local sum = 0
  local pass = 0
  while pass < 3 do
    i = 0
    while i < n do
      sum = (sum + (d[ids[i]] & 1023)) & 16777215
      i = i + 1
    end
    pass = pass + 1
  end
  return sum
end

return run
