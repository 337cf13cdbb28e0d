-- pipeline: map, filter and fold written in the script, handed function values, 1000 times.
-- run(n) answers an int, the same as the quillon twin pipeline.quillon.

local function map_list(xs, f)
  local out = {}
  for _, x in ipairs(xs) do out[#out + 1] = f(x) end
  return out
end

local function filter_list(xs, f)
  local out = {}
  for _, x in ipairs(xs) do if f(x) then out[#out + 1] = x end end
  return out
end

local function fold_list(xs, f, acc)
  for _, x in ipairs(xs) do acc = f(acc, x) end
  return acc
end

local function run(n)
  local xs = {}
  for i = 0, 999 do xs[i + 1] = i end
  local total = 0
  for r = 0, n - 1 do
    local ys = map_list(xs, function(x) return x * 3 + 1 end)
    local zs = filter_list(ys, function(x) return x % 4 == 0 end)
    total = (total + fold_list(zs, function(a, b) return (a + b) & 65535 end, r)) & 1048575
  end
  return total
end

return run
