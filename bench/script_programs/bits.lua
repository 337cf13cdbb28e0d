-- bits: 10^6 steps of a shift-and-xor generator in 24 bits, its bits counted one by one, and a word
-- of flags set, tested and cleared.
-- run(n) answers an int, the same as the quillon twin bits.quillon.

local function run(n)
  local x = 12345
  local count, flags, full = 0, 0, 0
  for i = 0, n - 1 do
    x = (x ~ (x << 7)) & 16777215
    x = x ~ (x >> 9)
    x = (x ~ (x << 8)) & 16777215
    local v = x & 4095
    while v ~= 0 do
      v = v & (v - 1)
      count = count + 1
    end
    flags = flags | (1 << (x & 15))
    if (flags & 255) == 255 then
      flags = flags & ~255
      full = full + 1
    end
    if (flags >> 8) == 255 then flags = 0 end
  end
  return (count + full * 7 + flags) & 16777215
end

return run
