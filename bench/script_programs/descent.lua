-- descent: 3000 token lists of generated expressions parsed by recursive descent in the methods of
-- a cursor instance, each operation through a helper called with keyword arguments.
-- run(n) answers an int, the same as the quillon twin descent.quillon.

local cursor = {}
cursor.__index = cursor
function cursor:peek() if self.pos < #self.tokens then return self.tokens[self.pos + 1] else return -9 end end
function cursor:take()
  local t = self.tokens[self.pos + 1]
  self.pos = self.pos + 1
  return t
end

local emit
emit = function(out, depth, seed)
  seed = (seed * 1103 + 12345) % 65536
  if depth == 0 or seed % 7 == 0 then
    out[#out + 1] = seed % 100
    return seed
  end
  local kind = seed % 3
  if kind == 0 then
    out[#out + 1] = -3
    seed = emit(out, depth - 1, seed)
    out[#out + 1] = -4
    return seed
  end
  seed = emit(out, depth - 1, seed)
  if kind == 1 then out[#out + 1] = -1 elseif seed % 2 == 0 then out[#out + 1] = -2 else out[#out + 1] = -5 end
  return emit(out, depth - 1, seed)
end

local function combine(op, left, right)
  right = right or 0
  if op == -1 then return (left + right) & 1048575 end
  if op == -5 then return (left - right) & 1048575 end
  return ((left & 1023) * (right & 1023)) & 1048575
end
function cursor:factor()
  local t = self:take()
  if t == -3 then
    local v = self:sum()
    self:take()
    return v
  end
  return t
end
function cursor:product()
  local v = self:factor()
  while self:peek() == -2 do
    self:take()
    v = combine(-2, v, self:factor())
  end
  return v
end
function cursor:sum()
  local v = self:product()
  local t = self:peek()
  while t == -1 or t == -5 do
    self:take()
    v = combine(t, v, self:product())
    t = self:peek()
  end
  return v
end

local function run(n)
  local total = 0
  local seed = 7
  for i = 0, n - 1 do
    local tokens = {}
    seed = emit(tokens, 10, seed)
    local c = setmetatable({tokens = tokens, pos = 0}, cursor)
    total = (total + c:sum() + c.pos) & 1048575
  end
  return total
end

return run
