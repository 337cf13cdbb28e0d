-- ring: 2 * 10^5 ticks of input history in ring buffers (an instance holding a list of fixed
-- capacity, a head index and a count): pushes past capacity drop the oldest, pops take from the
-- front, recent entries read back by index arithmetic, a running sum kept.
-- run(n) answers an int, the same as the quillon twin ring.quillon.

local ring_buffer = {}
ring_buffer.__index = ring_buffer

local function new_ring(cap)
  local items = {}
  for i = 1, cap do items[i] = 0 end
  return setmetatable({items = items, head = 0, count = 0, cap = cap, sum = 0}, ring_buffer)
end
function ring_buffer:push(v)
  if self.count == self.cap then
    self.sum = self.sum - self.items[self.head + 1]
    self.head = (self.head + 1) % self.cap
    self.count = self.count - 1
  end
  self.items[(self.head + self.count) % self.cap + 1] = v
  self.count = self.count + 1
  self.sum = self.sum + v
end
function ring_buffer:pop()
  if self.count == 0 then return -1 end
  local v = self.items[self.head + 1]
  self.head = (self.head + 1) % self.cap
  self.count = self.count - 1
  self.sum = self.sum - v
  return v
end
function ring_buffer:recent(k)
  return self.items[(self.head + self.count - 1 - k) % self.cap + 1]
end

local function run(n)
  local inputs = new_ring(16)
  local delays = new_ring(7)
  local seed = 3
  local total = 0
  local combos = 0
  for t = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    inputs:push(seed // 64 % 9)
    if inputs.count >= 3 and inputs:recent(0) == inputs:recent(2) and inputs:recent(1) ~= inputs:recent(0) then
      combos = combos + 1
    end
    if seed % 3 == 0 then delays:push(t & 255) end
    if seed % 5 < 2 then total = total + delays:pop() + 1 end
    if t % 8 == 7 then
      while inputs.count > 10 do total = total + inputs:pop() end
    end
    total = (total + inputs.sum * 3 + delays.count) & 1048575
  end
  return total * 8 + combos % 8
end

return run
