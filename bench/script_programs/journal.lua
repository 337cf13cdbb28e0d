-- journal: 300 lines of some 2000 characters grown a piece at a time from numbers that change with
-- every line, so that no line repeats, each compared with the one before.
-- run(n) answers an int, the same as the quillon twin journal.quillon.

local prelude = require("prelude")
local grown_lines = prelude.grown_lines

local function run(n) return grown_lines(n, 1000) end

return run
