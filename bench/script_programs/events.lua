-- events: 10^6 events dispatched to lists of handler functions kept in a dict.
-- run(n) answers an int, the same as the quillon twin events.quillon.

local function run(n)
  local names = {'hit', 'jump', 'land', 'pick', 'talk'}
  local handlers = {}
  handlers['hit'] = {function(s, v) return s + v end, function(s, v) return s ~ v end}
  handlers['jump'] = {function(s, v) return s * 3 end}
  handlers['land'] = {function(s, v) return s - v end, function(s, v) return s + 7 end,
                      function(s, v) return s | 1 end}
  handlers['pick'] = {function(s, v) return s + v * 2 end}
  handlers['talk'] = {function(s, v) return s & 4095 end, function(s, v) return s + 1 end}
  local state = 1
  for i = 0, n - 1 do
    local name = names[i * 7 % 5 + 1]
    for _, h in ipairs(handlers[name]) do state = h(state, i) & 65535 end
  end
  return state
end

return run
