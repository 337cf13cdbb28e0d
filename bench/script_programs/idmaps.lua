-- idmaps: 100 dicts of 10^4 int keys, each filled in key order, read back in key order and dropped
-- (a map from ids handed out in order, small enough to stay in the processor's caches).
-- run(n) answers an int, the same as the quillon twin idmaps.quillon.

local function run(n)
  local sum = 0
  for r = 0, 99 do
    local d = {}
    for i = 0, n - 1 do d[i] = i + r end
    for i = 0, n - 1 do sum = (sum + (d[i] & 1023)) & 16777215 end
  end
  return sum
end

return run
