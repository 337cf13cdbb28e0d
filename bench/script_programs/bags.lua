-- bags: 10^5 bags of item names filled without repeats through contains, joined with another list,
-- walked with for and tested for names.
-- run(n) answers an int, the same as the quillon twin bags.quillon.

local function list_contains(xs, x)
  for i = 1, #xs do if xs[i] == x then return true end end
  return false
end

local function run(n)
  local items = {"sword", "shield", "potion", "key", "map", "rope", "torch", "gem", "bread", "arrow"}
  local extra = {"coin", "coin", "gem"}
  local total = 0
  for i = 0, n - 1 do
    local bag = {}
    for k = 0, 7 do
      local it = items[(i * 7 + k * 3 + k * k) % 10 + 1]
      if not list_contains(bag, it) then bag[#bag + 1] = it end
    end
    local all = {}
    for _, x in ipairs(bag) do all[#all + 1] = x end
    for _, x in ipairs(extra) do all[#all + 1] = x end
    for _, x in ipairs(all) do
      if x == "key" then total = total + 3
      elseif x == "gem" then total = total + 5
      else total = total + 1 end
    end
    if list_contains(all, "torch") and list_contains(all, "rope") then total = total + 7 end
    if #bag == 0 then total = total + 100 end
    total = total & 16777215
  end
  return total
end

return run
