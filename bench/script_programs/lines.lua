-- lines: 300 lines of some 1600 characters grown a piece at a time, each compared with the one
-- before.
-- run(n) answers an int, the same as the quillon twin lines.quillon.

local prelude = require("prelude")
local grown_lines = prelude.grown_lines

local function run(n) return grown_lines(n, 10) end

return run
