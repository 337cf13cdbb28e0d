-- inventory: 30000 rounds of adding up quantities by item name and weighing them through a second
-- dict.
-- run(n) answers an int, the same as the quillon twin inventory.quillon.

local function run(n)
  local names = {'sword', 'shield', 'potion', 'arrow', 'key', 'coin', 'gem', 'scroll', 'rope', 'torch'}
  local weights = {sword = 12, shield = 15, potion = 1, arrow = 0, gem = 2}
  local total = 0
  for r = 0, n - 1 do
    local counts = {round = -r}
    for i = 0, 39 do
      local name = names[(i * 3 + r) % 10 + 1]
      counts[name] = (counts[name] or 0) + i % 4 + 1
    end
    local load = 0
    for name in pairs(counts) do load = load + counts[name] * (weights[name] or 1) end
    total = (total + load) & 1048575
  end
  return total
end

return run
