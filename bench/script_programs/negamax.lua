-- negamax: 600 tic-tac-toe positions solved by negamax with alpha-beta pruning, moves made and
-- unmade in a list around each recursive call.
-- run(n) answers an int, the same as the quillon twin negamax.quillon.

local lines = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 4, 7}, {2, 5, 8}, {3, 6, 9}, {1, 5, 9}, {3, 5, 7}}

local function winner(b)
  for _, l in ipairs(lines) do
    local v = b[l[1]]
    if v ~= 0 and v == b[l[2]] and v == b[l[3]] then return v end
  end
  return 0
end

local search
search = function(b, player, alpha, beta, depth)
  local w = winner(b)
  if w ~= 0 then
    if w == player then return 10 - depth else return depth - 10 end
  end
  local best = -100
  local moved = false
  for i = 1, 9 do
    if b[i] == 0 then
      moved = true
      b[i] = player
      local s = -search(b, -player, -beta, -alpha, depth + 1)
      b[i] = 0
      if s > best then best = s end
      if best > alpha then alpha = best end
      if alpha >= beta then break end
    end
  end
  if moved then return best else return 0 end
end

local function run(n)
  local seed = 5
  local total = 0
  for r = 0, n - 1 do
    local b = {0, 0, 0, 0, 0, 0, 0, 0, 0}
    local player = 1
    local moves = 2 + r % 3
    while moves > 0 do
      seed = (seed * 1103 + 12345) % 65536
      local i = seed % 9
      while b[i + 1] ~= 0 do i = (i + 1) % 9 end
      b[i + 1] = player
      player = -player
      moves = moves - 1
    end
    local score
    if winner(b) ~= 0 then score = 50 else score = search(b, player, -100, 100, 0) end
    total = (total * 3 + score + 20) & 1048575
  end
  return total
end

return run
