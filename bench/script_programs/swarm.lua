-- swarm: 2000 steps of sparks (five variables, keyword arguments) spawned, moved by a method and
-- dropped, the living kept in a new list each step.
-- run(n) answers an int, the same as the quillon twin swarm.quillon.

local spark = {x = 0, y = 0, vx = 0, vy = 0, life = 0}
spark.__index = spark
function spark:step()
  self.x = self.x + self.vx
  self.y = self.y + self.vy
  self.vy = self.vy - 1
  self.life = self.life - 1
  return self.life > 0 and self.y > -500
end

local function run(n)
  local sparks = {}
  local seed = 1
  local landed = 0
  for t = 0, n - 1 do
    for k = 0, 19 do
      seed = (seed * 1103 + 12345) % 65536
      sparks[#sparks + 1] = setmetatable({x = seed % 200, vx = seed % 7 - 3, vy = 5 + seed % 11,
                                          life = 10 + seed % 40}, spark)
    end
    local alive = {}
    for _, s in ipairs(sparks) do
      if s:step() then alive[#alive + 1] = s else landed = (landed + s.x + s.y) & 1048575 end
    end
    sparks = alive
  end
  return landed * 1000 + #sparks
end

return run
