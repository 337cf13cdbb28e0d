-- quests: 10^5 rounds of 8 quest givers whose stage (a string) an event (a string) advances: both
-- tested against names in chains of && and ||, the next stage found in a dict under the two joined,
-- the stages reached counted by name.
-- run(n) answers an int, the same as the quillon twin quests.quillon.

local function run(n)
  local events = {'talk', 'fight', 'give', 'wait', 'talk', 'leave', 'give', 'fight'}
  local next_stage = {['new/talk'] = 'asked', ['asked/give'] = 'helped', ['asked/fight'] = 'angry',
                      ['helped/talk'] = 'done', ['angry/give'] = 'asked', ['angry/leave'] = 'new',
                      ['done/leave'] = 'new'}
  local reached = {new = 0, asked = 0, helped = 0, angry = 0, done = 0}
  local stages = {}
  for k = 1, 8 do stages[k] = 'new' end
  local ignored, seed = 0, 7
  for r = 1, n do
    for g = 1, 8 do
      seed = (seed * 1103 + 12345) % 65536
      local event = events[seed // 32 % 8 + 1]
      local stage = stages[g]
      if event == 'wait' or (stage == 'done' and event ~= 'leave') then
        ignored = ignored + 1
      elseif stage ~= 'angry' and event == 'fight' and stage ~= 'new' then
        stages[g] = 'angry'
        reached['angry'] = reached['angry'] + 1
      else
        local after = next_stage[stage .. '/' .. event]
        if after ~= nil then
          stages[g] = after
          reached[after] = reached[after] + 1
        else
          ignored = ignored + 1
        end
      end
    end
  end
  local weighed = reached['done'] * 31 + reached['angry'] * 7 + reached['helped'] * 3 + reached['asked']
  return (weighed & 1048575) * 100 + ignored % 100
end

return run
