-- pairs: 10^6 short-lived pairs answered by a function and triples made from them.
-- run(n) answers an int, the same as the quillon twin pairs.quillon.

local function divmod(a, b) return {a // b, a % b} end

local function run(n)
  local acc = 0
  for i = 1, n do
    local p = divmod(i % 10007 * 7919 % 100003, 97)
    local q = {p[2], p[1], i & 15}
    acc = (acc + q[1] * 3 + q[2] + q[3]) & 1048575
  end
  return acc
end

return run
