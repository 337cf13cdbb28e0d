-- scanner: a tokenizer run as a state machine over 10^6 character codes: a dict from state names to
-- lists of rules, each rule a list [lowest code, highest code, next state, kind of the token it
-- ends], the first rule whose range holds the code taken (read by index: rules[k][0]). Each ended
-- token is counted by kind and folded into a checksum with its length.
-- run(n) answers an int, the same as the quillon twin scanner.quillon.

-- Letters, digits, spaces and punctuation; every state's last rule takes any code.
local function make_rules()
  return {
    start = {{97, 122, 'word', 0}, {48, 57, 'number', 0}, {32, 32, 'space', 0}, {0, 127, 'mark', 0}},
    word = {{97, 122, 'word', 0}, {48, 57, 'word', 0}, {95, 95, 'word', 0}, {32, 32, 'space', 1},
            {0, 127, 'mark', 1}},
    number = {{48, 57, 'number', 0}, {46, 46, 'number', 0}, {97, 122, 'word', 2}, {32, 32, 'space', 2},
              {0, 127, 'mark', 2}},
    space = {{32, 32, 'space', 0}, {97, 122, 'word', 3}, {48, 57, 'number', 3}, {0, 127, 'mark', 3}},
    mark = {{97, 122, 'word', 4}, {48, 57, 'number', 4}, {32, 32, 'space', 4}, {40, 41, 'mark', 4},
            {0, 127, 'mark', 0}},
  }
end

local function run(n)
  local rules = make_rules()
  -- 40 codes: mostly letters, some digits, spaces and marks.
  local alphabet = {}
  local marks = {40, 41, 44, 46, 95}
  for c = 0, 39 do
    if c < 24 then alphabet[#alphabet + 1] = 97 + c
    elseif c < 30 then alphabet[#alphabet + 1] = 48 + c % 10
    elseif c < 35 then alphabet[#alphabet + 1] = 32
    else alphabet[#alphabet + 1] = marks[c - 35 + 1] end
  end
  local counts = {n, 0, 0, 0, 0}
  local state, length, total, seed = 'start', 0, 0, 1
  for i = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local code = alphabet[seed // 64 % 40 + 1]
    local list = rules[state]
    local k = 1
    while true do
      local rule = list[k]
      if rule[1] <= code and code <= rule[2] then
        local kind = rule[4]
        if kind > 0 then
          counts[kind + 1] = counts[kind + 1] + 1
          total = (total * 31 + length * kind) & 16777215
          length = 0
        end
        state = rule[3]
        break
      end
      k = k + 1
    end
    length = length + 1
  end
  return (total + counts[2] * 7 + counts[3] * 5 + counts[4] * 3 + counts[5]) & 16777215
end

return run
