-- relay: 3 * 10^5 events fired on a bus: a dict of lists of handler functions of one to three
-- parameters (the rest left to their defaults), each event carrying one to three arguments.
-- run(n) answers an int, the same as the quillon twin relay.quillon.

local function on_damage(target, amount, kind)
  amount = amount or 1
  kind = kind or 1
  return target * 3 + amount * kind
end

local function on_heal(target, amount)
  amount = amount or 4
  return target + amount * 2
end

local function on_step(target) return target + 1 end

local function on_sound(target, volume, pitch)
  volume = volume or 5
  pitch = pitch or 2
  return target ~ (volume * pitch)
end

local function on_note(target, amount, kind)
  amount = amount or 0
  kind = kind or 0
  return (target + amount + kind) & 255
end

local function on_score(target, amount, bonus)
  amount = amount or 0
  bonus = bonus or 3
  return amount + bonus
end

local function run(n)
  local bus = {damage = {on_damage, on_note, on_score}, heal = {on_heal, on_note},
               step = {on_step, on_sound}, sound = {on_sound}, score = {on_score, on_note, on_damage}}
  local kinds = {'damage', 'heal', 'step', 'sound', 'score'}
  local total, seed = 0, 11
  for i = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local target = seed // 256 % 32
    local carried = seed // 8 % 3
    for _, h in ipairs(bus[kinds[seed % 5 + 1]]) do
      if carried == 0 then
        total = total + h(target)
      elseif carried == 1 then
        total = total + h(target, i & 15)
      else
        total = total + h(target, i & 15, seed & 3)
      end
    end
    total = total & 1048575
  end
  return total
end

return run
