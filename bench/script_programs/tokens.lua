-- tokens: 2 * 10^4 lines of 40 characters through a tokenizer whose state and character classes are
-- strings compared at every step; tokens grown a character at a time, counted by kind in a dict,
-- the greatest word kept by comparing texts.
-- run(n) answers an int, the same as the quillon twin tokens.quillon.

local function run(n)
  local chars = {'a', 'b', 'x', '1', '7', ' ', '+', '(', ')', 'z', '0', ' '}
  local classes = {a = 'letter', b = 'letter', x = 'letter', z = 'letter', ['1'] = 'digit',
                   ['7'] = 'digit', ['0'] = 'digit', [' '] = 'blank', ['+'] = 'sign', ['('] = 'open',
                   [')'] = 'close'}
  local counts = {word = 0, number = 0, sign = 0, paren = 0, keyword = 0}
  local longest, raised, seed = '', 0, 11
  for r = 1, n do
    local state, text, depth = 'start', '', 0
    for i = 0, 40 do
      local cls, ch = 'blank', ' '
      if i < 40 then
        seed = (seed * 1103 + 12345) % 65536
        ch = chars[seed // 16 % 12 + 1]
        cls = classes[ch]
      end
      if state == 'word' and cls ~= 'letter' and cls ~= 'digit' then
        if text == 'ab' or text == 'xz' or text == 'zax' then counts['keyword'] = counts['keyword'] + 1
        else counts['word'] = counts['word'] + 1 end
        if longest < text then
          longest = text
          raised = raised + 1
        end
        state = 'start'
      elseif state == 'number' and cls ~= 'digit' then
        counts['number'] = counts['number'] + 1
        state = 'start'
      end
      if state == 'start' then
        if cls == 'letter' then
          state = 'word'
          text = ch
        elseif cls == 'digit' then
          state = 'number'
          text = ch
        elseif cls == 'sign' then
          counts['sign'] = counts['sign'] + 1
        elseif cls == 'open' then
          depth = depth + 1
          counts['paren'] = counts['paren'] + 1
        elseif cls == 'close' and depth > 0 then
          depth = depth - 1
        end
      else
        text = text .. ch
      end
    end
  end
  local mixed = counts['word'] * 7 + counts['keyword'] * 13 + counts['number'] * 17 +
                counts['sign'] * 19 + counts['paren'] * 23
  return (mixed & 1048575) * 100 + raised % 100
end

return run
