-- The Lua side of quillon_vs_lua_bench: runs programs of this folder and prints a line for each,
-- its name, its best time in processor seconds (os.clock) and its result.
--   lua5.4 time_programs.lua <rounds> <warm-ups> <name>:<n>...
-- Each program is loaded from <name>.lua beside this file, run <warm-ups> times untimed and then
-- <rounds> times timed, each timed run starting from a collected heap. The programs find the
-- helpers they share, prelude.lua, through require.
local folder = arg[0]:match("^(.*)/") or "."
package.path = folder .. "/?.lua;" .. package.path
local rounds, warm_ups = tonumber(arg[1]), tonumber(arg[2])
for a = 3, #arg do
  local name, size = string.match(arg[a], "^(%a+):(%d+)$")
  local run, n = dofile(folder .. "/" .. name .. ".lua"), tonumber(size)
  local best, result = math.huge, nil
  for r = 1, warm_ups do result = run(n) end
  for r = 1, rounds do
    collectgarbage()
    local start = os.clock()
    result = run(n)
    local t = os.clock() - start
    if t < best then best = t end
  end
  print(name .. " " .. string.format("%.6f", best) .. " " .. string.format("%d", result))
end
