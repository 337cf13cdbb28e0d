-- chain: 2000 rounds of a linked list of 400 records (six variables, keyword arguments) built from
-- nothing and walked.
-- run(n) answers an int, the same as the quillon twin chain.quillon.

local record = {id = 0, kind = 0, x = 0, y = 0, alive = true}
record.__index = record

local function run(n)
  local total = 0
  for r = 0, n - 1 do
    local head = nil
    for i = 0, 399 do
      head = setmetatable({id = i, kind = (i + r) % 5, x = i * 3 & 255, y = i * 7 & 255, alive = i % 4 ~= 0,
                           next = head}, record)
    end
    local p = head
    local sum = 0
    while p ~= nil do
      if p.alive then
        if p.kind == 2 then sum = sum + p.x else sum = sum + p.y + p.id end
      end
      p = p.next
    end
    total = (total + sum) & 1048575
  end
  return total
end

return run
