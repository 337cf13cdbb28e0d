-- vm: 10^4 runs of a tiny bytecode machine: programs as lists of ints run by a loop whose long if /
-- else if chain compares the opcode with numbers, a stack in a list, registers.
-- run(n) answers an int, the same as the quillon twin vm.quillon.

local programs = {
  {1, 0, 8, 15, 1, 1, 0, 3, 5, 0, 1, 0, 3, 0, 0, 1023, 14, 0, 2, 1, 1, 0, 0, 1, 4, 0, 2, 0, 7, 0,
   1, 1, 11, 0, 12, 0},
  {0, 0, 2, 2, 1, 2, 1, 0, 10, 0, 8, 20, 1, 2, 1, 3, 10, 0, 8, 12, 1, 2, 11, 0, 1, 2, 9, 0, 5, 0,
   1, 1, 3, 0, 2, 1, 13, 2, 7, 2, 1, 1, 11, 0, 12, 0},
  {0, 60, 2, 3, 1, 3, 8, 26, 1, 2, 1, 4, 3, 0, 2, 2, 1, 2, 1, 0, 10, 0, 8, 16, 0, 0, 1, 2, 10, 0,
   15, 21, 13, 1, 0, 0, 1, 4, 4, 0, 2, 4, 1, 3, 0, 1, 4, 0, 2, 3, 7, 2, 1, 1, 11, 0, 1, 2, 11, 0,
   0, 7, 1, 0, 6, 0, 11, 0, 12, 0},
}
-- Registers are numbered from 0 in the programs.

local function run_program(code, regs)
  local stack = {}
  local out = 0
  local pc = 0
  local steps = 0
  while true do
    local op = code[pc + 1]
    local arg = code[pc + 2]
    pc = pc + 2
    steps = steps + 1
    if op == 0 then
      stack[#stack + 1] = arg
    elseif op == 1 then
      stack[#stack + 1] = regs[arg + 1]
    elseif op == 2 then
      regs[arg + 1] = stack[#stack]
      stack[#stack] = nil
    elseif op == 3 then
      local b = stack[#stack]
      stack[#stack] = nil
      stack[#stack] = stack[#stack] + b
    elseif op == 4 then
      local b = stack[#stack]
      stack[#stack] = nil
      stack[#stack] = stack[#stack] - b
    elseif op == 5 then
      local b = stack[#stack]
      stack[#stack] = nil
      stack[#stack] = stack[#stack] * b
    elseif op == 6 then
      local b = stack[#stack]
      stack[#stack] = nil
      stack[#stack] = stack[#stack] % b
    elseif op == 7 then
      pc = arg * 2
    elseif op == 8 then
      local v = stack[#stack]
      stack[#stack] = nil
      if v == 0 then pc = arg * 2 end
    elseif op == 9 then
      stack[#stack + 1] = stack[#stack]
    elseif op == 10 then
      local b = stack[#stack]
      stack[#stack] = nil
      if stack[#stack] < b then stack[#stack] = 1 else stack[#stack] = 0 end
    elseif op == 11 then
      out = (out * 17 + stack[#stack]) & 1048575
      stack[#stack] = nil
    elseif op == 13 then
      regs[arg + 1] = regs[arg + 1] + 1
    elseif op == 14 then
      local b = stack[#stack]
      stack[#stack] = nil
      stack[#stack] = stack[#stack] & b
    elseif op == 15 then
      local v = stack[#stack]
      stack[#stack] = nil
      if v ~= 0 then pc = arg * 2 end
    elseif op == 12 then
      break
    end
  end
  return (out * 16 + steps % 16) & 16777215
end

local function run(n)
  local total = 0
  for r = 0, n - 1 do
    local regs = {8 + r % 9, r % 5, 0, 3 + r % 7, 1}
    local code = programs[r % 3 + 1]
    total = (total * 3 + run_program(code, regs) + regs[2] + regs[3]) & 16777215
  end
  return total
end

return run
