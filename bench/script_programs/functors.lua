-- functors: 10^5 rounds of callable instances (op_call) standing in for closures: a counter,
-- cooldowns and a random source changing their own state, scalings handed to helpers.
-- run(n) answers an int, the same as the quillon twin functors.quillon.

local function make_counter(step)
  local count = 0
  return function()
    count = count + step
    return count
  end
end

local function make_cooldown(every)
  local left, fired = 0, 0
  local function call()
    if left > 0 then
      left = left - 1
      return false
    end
    left = every
    fired = fired + 1
    return true
  end
  return call, function() return fired end
end

local function make_rng(seed)
  return function(limit)
    seed = (seed * 1103 + 12345) % 65536
    return seed % limit
  end
end

local function make_scaled(k, add)
  return function(x) return x * k + add end
end

local function apply_all(xs, f)
  local s = 0
  for _, x in ipairs(xs) do s = s + f(x) end
  return s
end

local function repeat_calls(times, f)
  local got = 0
  for i = 1, times do
    if f() then got = got + 1 end
  end
  return got
end

local function run(n)
  local ids = make_counter(1)
  local rng = make_rng(5)
  local cd1, fired1 = make_cooldown(3)
  local cd2 = make_cooldown(5)
  local cd3, fired3 = make_cooldown(11)
  local cds = {cd1, cd2, cd3}
  local maps = {make_scaled(2, 1), make_scaled(3, -4), make_scaled(1, 7)}
  local xs = {1, 2, 3, 4, 5, 6, 7, 8}
  local total = 0
  local last_id = 0
  for r = 0, n - 1 do
    local id = ids()
    last_id = id
    local f = maps[rng(3) + 1]
    total = (total + apply_all(xs, f) + id) & 1048575
    for _, c in ipairs(cds) do
      if c() then total = total + 1 end
    end
    total = total + repeat_calls(4, cds[r % 3 + 1])
  end
  return total + fired1() + fired3() * 7 + last_id % 1000
end

return run
