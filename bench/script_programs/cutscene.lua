-- cutscene: 20000 runs of a cutscene by a tiny interpreter: commands are lists named by strings
-- compared in a chain, variables in a dict by name, actors in a dict of dicts, jumps looping back.
-- run(n) answers an int, the same as the quillon twin cutscene.quillon.

local function cutscene_run(script, vars, actors)
  local pc, steps, said = 0, 0, 0
  while pc < #script do
    local cmd = script[pc + 1]
    local op = cmd[1]
    pc = pc + 1
    steps = steps + 1
    if op == 'say' then
      local who = actors[cmd[2]]
      who['lines'] = who['lines'] + 1
      said = (said * 5 + cmd[3] + vars['mood']) & 65535
    elseif op == 'set' then
      vars[cmd[2]] = cmd[3]
    elseif op == 'add' then
      vars[cmd[2]] = vars[cmd[2]] + cmd[3]
    elseif op == 'move' then
      local a = actors[cmd[2]]
      a['x'] = a['x'] + cmd[3]
    elseif op == 'wait' then
      vars['clock'] = vars['clock'] + cmd[2]
    elseif op == 'jump_below' then
      if vars[cmd[2]] < cmd[3] then pc = cmd[4] end
    elseif op == 'jump_above' then
      if vars[cmd[2]] > cmd[3] then pc = cmd[4] end
    elseif op == 'jump_near' then
      if math.abs(actors[cmd[2]]['x'] - actors[cmd[3]]['x']) < cmd[4] then pc = cmd[5] end
    end
  end
  return (said + steps * 7 + vars['clock']) & 1048575
end

local function run(n)
  local script = {{'set', 'round', 0}, {'set', 'mood', 1},
                  {'say', 'mira', 10}, {'move', 'mira', 3}, {'say', 'tom', 11},
                  {'wait', 4}, {'add', 'mood', 2}, {'move', 'tom', -2},
                  {'jump_near', 'mira', 'tom', 6, 9}, {'say', 'wren', 12},
                  {'add', 'round', 1}, {'wait', 1}, {'jump_below', 'round', 5, 2},
                  {'say', 'tom', 13}, {'move', 'wren', 1}, {'add', 'mood', -1},
                  {'jump_above', 'mood', 4, 14}, {'say', 'mira', 14}}
  local total = 0
  for r = 0, n - 1 do
    local vars = {clock = r % 7, mood = 0}
    local actors = {mira = {x = r % 11, lines = 0}, tom = {x = 20 + r % 5, lines = 0},
                    wren = {x = 5 + r % 3, lines = 0}}
    total = (total + cutscene_run(script, vars, actors) + actors['tom']['lines'] * 3 +
             actors['wren']['x']) & 1048575
  end
  return total
end

return run
