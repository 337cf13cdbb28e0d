// Chains of + (a + b + c ...) on strings are joined at once, the text kept outside the name pool
// until the chain's last +. Scripts must see exactly the pairwise +: the same names (equal to the
// same text written out, found under it in dicts), the same conversions, the same errors at the
// same instruction, and the same operator calls in the same order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "quillon/builtins.hpp"
#include "quillon/code.hpp"
#include "quillon/dict.hpp"
#include "quillon/eval.hpp"
#include "quillon/function.hpp"
#include "quillon/list.hpp"
#include "quillon/module.hpp"
#include "quillon/tests/module_test_fixture.hpp"
#include "quillon/tests/parser_test_support.hpp"

namespace fenmoor::quillon {
namespace {

const char* const join_module_text = R"(
var trail = [0];
# An object with its own +, which notes each call in the trail it is given (operator methods run
# without the module's globals) and answers its name joined with the operand.
class joiner : object {
  var name = '';
  var notes = null;
  function op_init(n, t) { this.name = n; this.notes = t; }
  function op_add(x) {
    this.notes.append(this.name + '+');
    return this.name + x;
  }
}
function note(x) { trail.append(x); return x; }
function reset_trail() {
  while (trail.size > 1) trail.pop();
  return 0;
}
function chain4(a, b, c, d) { return a + b + c + d; }
function chain2(a, b) { return a + b; }
# Operands made by calls, noted in the order they are evaluated.
function noted(a, b, c) { return note(a) + note(b) + note(c) + '.'; }
# Chains inside chains, and a chain as a call's argument in the middle of another.
function nested(a, b) { return a + (b + a + b) + (a + '|') + b; }
function in_call(a, b) { return a + b + note(a + b + a) + b; }
# Operands chosen on the way: the chain goes on past a choice (c ? x : y, p || q, p && q) and joins
# its result; a chain that is itself tested or chosen ends there.
function chosen(a, c, b) { return a + (c ? note(b) : '-' + b) + (c == 2 ? 'x' : (c ? 'y' : 'z')) + '.'; }
function either(a, p, q) { return a + (p || q) + (p && q) + '.'; }
function tested(a, b) { return (a + b + '?') || b; }
function picked(c, a, b) { return c ? a + b + '!' : b + a + '?'; }
# A line grown a piece at a time, the pieces numbers and strings, then kept as a dict key.
function grown(n, piece) {
  var line = '';
  var k = 0;
  while (k < n) {
    line = line + piece + k + ' ';
    k += 1;
  }
  return line;
}
function keyed(n, piece) {
  var d = {};
  var k = 0;
  while (k < n) {
    d['key' + piece + k + '!'] = k;
    k += 1;
  }
  return d;
}
function count_key(d, piece, k) {
  var n = 0;
  for (key : d) if (key == 'key' + piece + k + '!') n += 1;
  return n;
}
# Lines grown in a local a statement at a time (line = line + ...), read between the steps in the
# ways a script reads a local: compared, copied, used as a key, grown from itself. (Lines of 16
# characters or more: shorter texts are interned at every step.)
function built(n, piece) {
  var out = '';
  var k = 0;
  while (k < n) {
    out = out + piece;
    out = out + k;
    out += ',';
    k += 1;
  }
  return out;
}
function watched(n) {
  var d = {'one piece of a line 0,': 'first', 'one piece of a line 0,one piece of a line 1,': 'second', '': n};  # not a constant
  var out = '';
  var seen = [n];  # not a constant: a fresh list on every call
  seen.pop();
  var k = 0;
  while (k < n) {
    out = out + 'one piece of a line ' + k;
    out = out + ',';
    if (out == 'one piece of a line 0,') seen.append('eq');
    var copy = out;
    if (copy == out) seen.append('same');
    if (d.contains(out)) seen.append(d[out]);
    seen.append(d.get_default(out, '-'));
    k += 1;
  }
  d[out] = 'last';
  seen.append(d.size);
  seen.append(d['one piece of a line 0,one piece of a line 1,']);
  return seen;
}
function doubled(n) {
  var out = 'ab';
  var k = 0;
  while (k < n) {
    out = out + out;
    k += 1;
  }
  return out;
}
function kept_apart(n) {
  var out = 'a line of numbers: ';
  var copies = [n];
  copies.pop();
  var k = 0;
  while (k < n) {
    out = out + k;
    copies.append(out);
    k += 1;
  }
  return copies;
}
function refused(v) {
  var out = 'a line that ends';
  out = out + ' with a value: ';
  out = out + v;
  return out;
}
function summed(n) {
  var sum = 0;
  var k = 0;
  while (k < n) {
    sum = sum + k;
    sum = sum + 0.5;
    k += 1;
  }
  return sum;
}
)";

class string_join_test : public test::module_test_fixture {
protected:
  void SetUp() override {
    start_environment();
    import_module("joins", join_module_text);
  }

  // What a call left: its result, or its error with the attached value and the listing of the
  // context that raised it (the failing instruction marked), and the trail of noted calls.
  struct outcome {
    std::string text;
    value result;
    bool operator==(const outcome& o) const { return text == o.text; }
  };

  // Calls name(args); traced, every instruction runs on its own, as written (no chain is joined
  // at once); untraced, the interpreter's fast ways run.
  outcome call(const char* name, const std::vector<value>& args, bool traced) {
    eval("reset_trail()");
    const value f = eval(name);
    const gc_ptr<execution_context> top = make_execution_context(globals, test::raw_code({static_cast<std::uint8_t>(op::ret)}));
    top->stack.push_back(null_object());
    argument_list list;
    for (const value& v : args) list.push_back(v);
    outcome o;
    try {
      const value answer = f.call_method(top, qstring("op_call"), list);
      gc_ptr<execution_context> running(execution_context::context_of(answer));
      running->debug_flag = traced;
      o.result = execution_context::run(running);
      o.text = o.result.to_string();
    } catch (const std::exception& e) {
      const auto* d = boost::get_error_info<error_description_info>(dynamic_cast<const boost::exception&>(e));
      o.text = std::string("error: ") + (d ? *d : e.what());
      if (const auto* v = boost::get_error_info<value_info>(dynamic_cast<const boost::exception&>(e)))
        o.text += " with " + v->to_string();
      if (const auto* where = boost::get_error_info<execution_context_info>(dynamic_cast<const boost::exception&>(e)))
        o.text += "\n" + (*where)->describe();
    }
    o.text += "\ntrail " + eval("trail").to_string();
    return o;
  }

  // The call traced and untraced must agree; answers the untraced outcome.
  outcome checked(const char* name, const std::vector<value>& args) {
    const outcome traced = call(name, args, true);
    const outcome fast = call(name, args, false);
    EXPECT_EQ(fast.text, traced.text) << name;
    return fast;
  }

};

value text(const std::string& s) { return value(qstring(s)); }

TEST_F(string_join_test, chains_answer_what_pairwise_adds_answer) {
  const value j = eval("joiner('j', trail)");
  const value list = eval("[1, 2]");
  const std::string long_text(300, 'x');
  // Operands of a + b + c + d; the expected text when all are strings or ints after a string.
  const struct {
    std::vector<value> operands;
    const char* expected;  // null: an error, or an object's answer, compared traced only
  } cases[] = {
      {{text("a"), text("b"), text("c"), text("d")}, "abcd"},
      {{text("a"), value(1), value(-2147483647 - 1), text("d")}, "a1-2147483648d"},
      {{text(""), text(""), text(""), text("")}, ""},
      {{text(""), text("b"), text(""), text("")}, "b"},
      {{text("a"), text(""), text(""), text("")}, "a"},
      {{text(""), value(0), text(""), value(7)}, "07"},
      {{text(long_text), text("b"), value(3), text(long_text)}, nullptr},
      // A number first: the first + adds numbers or fails, as it always did.
      {{value(1), value(2), text("c"), text("d")}, nullptr},
      {{value(1), value(2), value(3), value(4)}, nullptr},
      {{value(1), text("b"), text("c"), text("d")}, nullptr},
      {{value(1.5), value(2), text("c"), text("d")}, nullptr},
      // Operands a string cannot be joined with, at each place of the chain.
      {{text("a"), value(1.5), text("c"), text("d")}, nullptr},
      {{text("a"), text("b"), value(true), text("d")}, nullptr},
      {{text("a"), text("b"), text("c"), null_object()}, nullptr},
      {{text("a"), text("b"), list, text("d")}, nullptr},
      {{text("a"), text("b"), text("c"), value()}, nullptr},
      // An object with its own + first: its op_add answers, the chain goes on with the answer.
      {{j, text("b"), text("c"), value(4)}, "jbc4"},
      {{j, list, text("c"), text("d")}, nullptr},
      // The object in the middle of a chain of strings: the string's + refuses it.
      {{text("a"), text("b"), j, text("d")}, nullptr},
      {{text("a"), j, text("c"), text("d")}, nullptr},
      {{null_object(), text("b"), text("c"), text("d")}, nullptr},
  };
  for (const auto& c : cases) {
    const outcome o = checked("chain4", c.operands);
    if (c.expected) {
      // A name, equal to the same text interned, not a text kept aside.
      EXPECT_EQ(o.result, text(c.expected)) << o.text;
      EXPECT_TRUE(o.result.is_qstring() && !o.result.plain_qstring().is_partial()) << o.text;
    }
  }
  EXPECT_EQ(checked("chain4", {text(long_text), text("b"), value(3), text(long_text)}).result,
            text(long_text + "b3" + long_text));
  EXPECT_EQ(checked("chain4", {value(1), value(2), value(3), value(4)}).result, value(10));
  // The errors are the pairwise ones, raised by the same add.
  EXPECT_NE(checked("chain4", {text("a"), value(1.5), text("c"), text("d")}).text.find("error: type error: not a qstring with 1.5"),
            std::string::npos);
  const outcome late = checked("chain4", {text("a"), text("b"), text("c"), null_object()});
  EXPECT_NE(late.text.find("error: type error: not a qstring with null"), std::string::npos) << late.text;
  EXPECT_NE(late.text.find(">014: add"), std::string::npos) << late.text;
  EXPECT_NE(checked("chain4", {value(1), text("b"), text("c"), text("d")}).text.find("error: type error: not an integer with 'b'"),
            std::string::npos);
}

TEST_F(string_join_test, operands_and_operator_calls_keep_their_order) {
  const value j = eval("joiner('j', trail)");
  for (const std::vector<value>& args : std::vector<std::vector<value>>{
           {text("a"), text("b"), text("c")},
           {text("a"), value(2), value(3)},
           {j, text("b"), text("c")},
           {text("a"), j, text("c")},
           {text("a"), text("b"), value(2.5)},
       }) {
    checked("noted", args);
  }
  // The operands first, in order, then the object's op_add, before the next operand is made.
  EXPECT_EQ(checked("noted", {j, text("b"), value(3)}).result, text("jb3."));
  EXPECT_EQ(eval("trail.size"), value(5));
  EXPECT_EQ(eval("trail[2]"), text("b"));
  EXPECT_EQ(eval("trail[3]"), text("j+"));
  EXPECT_EQ(eval("trail[4]"), value(3));
  EXPECT_EQ(checked("nested", {text("a"), text("b")}).result, text("ababa|b"));
  checked("nested", {text("a"), value(1)});
  checked("nested", {j, text("b")});
  checked("nested", {text("a"), j});
  const outcome in_call = checked("in_call", {text("a"), text("b")});
  EXPECT_EQ(in_call.result, text("ababab"));
  EXPECT_EQ(eval("trail[1]"), text("aba"));
  checked("in_call", {text("a"), value(1.5)});
  checked("in_call", {value(1), value(2)});

  // Choices between the adds: each way the choice goes, and operands the join refuses on either.
  EXPECT_EQ(checked("chosen", {text("a"), value(1), text("b")}).result, text("aby."));
  EXPECT_EQ(eval("trail[1]"), text("b"));
  EXPECT_EQ(checked("chosen", {text("a"), value(0), value(7)}).result, text("a-7z."));
  EXPECT_EQ(checked("chosen", {text("a"), value(2), value(7)}).result, text("a7x."));
  checked("chosen", {text("a"), value(1), value(1.5)});
  checked("chosen", {text("a"), value(0), null_object()});
  checked("chosen", {j, value(1), text("b")});
  checked("chosen", {text("a"), value(1), j});
  EXPECT_EQ(checked("either", {text("a"), text("p"), text("q")}).result, text("apq."));
  EXPECT_EQ(checked("either", {text("a"), text(""), text("q")}).result, text("aq."));
  EXPECT_EQ(checked("either", {text("a"), value(0), value(3)}).result, text("a30."));
  checked("either", {text("a"), text("p"), value(true)});
  EXPECT_EQ(checked("tested", {text("a"), text("b")}).result, text("ab?"));
  EXPECT_EQ(checked("picked", {value(1), text("a"), text("b")}).result, text("ab!"));
  EXPECT_EQ(checked("picked", {value(0), value(2), text("b")}).result, text("b2?"));
  checked("picked", {value(0), text("a"), value(2)});
}

TEST_F(string_join_test, grown_lines_and_built_keys_are_the_names_of_their_text) {
  std::string expected;
  for (int k = 0; k < 150; ++k) expected.append("w").append(std::to_string(k)).append(" ");
  const outcome line = checked("grown", {value(150), text("w")});
  EXPECT_EQ(line.result, text(expected));
  EXPECT_EQ(line.result.plain_qstring().hash(), qstring(expected).hash());
  // The same line again, joined anew, is the same name.
  EXPECT_EQ(checked("grown", {value(150), text("w")}).result, line.result);
  EXPECT_EQ(eval("grown(150, 'w') == '" + expected + "'"), value(true));
  EXPECT_EQ(eval("grown(3, 'w') < grown(3, 'x')"), value(true));
  EXPECT_EQ(eval("grown(2, 'w')"), text("w0 w1 "));

  const value d = checked("keyed", {value(40), text("-")}).result;
  const gc_ptr<dict_object> dict = d.to_ptr<dict_object>();
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->size(), 40u);
  for (int k = 0; k < 40; ++k) {
    std::string key("key-");  // appended: g++ 12 warns wrongly on "key-" + std::string
    key.append(std::to_string(k)).append("!");
    EXPECT_EQ(test::call(dict, "op_get_item", {text(key)}), value(k)) << key;
  }
  EXPECT_EQ(eval("keyed(5, 'x')['keyx4!']"), value(4));
  EXPECT_EQ(eval("count_key(keyed(5, 'x'), 'x', 2)"), value(1));
}

// A line grown in a local by statements line = line + ... is kept aside between them; whatever
// reads the local in between, and whatever the function answers, sees the name of the text.
TEST_F(string_join_test, lines_grown_in_a_local_read_as_their_names) {
  const auto line = [](int n) {
    std::string t;
    for (int k = 0; k < n; ++k) t.append("piece").append(std::to_string(k)).append(",");
    return t;
  };
  // Up to a line of some 3,500 characters.
  for (const int n : {0, 1, 3, 400}) {
    const outcome o = checked("built", {value(n), text("piece")});
    EXPECT_EQ(o.result, text(line(n))) << n;
    ASSERT_TRUE(o.result.is_qstring());
    EXPECT_FALSE(o.result.plain_qstring().is_partial());
  }
  EXPECT_EQ(eval("built(3, 'w') == 'w0,w1,w2,'"), value(true));
  EXPECT_EQ(eval("{'w0,w1,': 1}[built(2, 'w')]"), value(1));
  EXPECT_EQ(eval("built(2, 'w') + built(1, 'v')"), text("w0,w1,v0,"));

  EXPECT_EQ(checked("watched", {value(2)}).result.to_string(),
            eval("['eq', 'same', 'first', 'first', 'same', 'second', 'second', 3, 'last']").to_string());
  EXPECT_EQ(checked("doubled", {value(10)}).result, text([] {
    std::string t = "ab";
    for (int k = 0; k < 10; ++k) t += t;
    return t;
  }()));
  EXPECT_EQ(checked("kept_apart", {value(3)}).result.to_string(),
            eval("['a line of numbers: 0', 'a line of numbers: 01', 'a line of numbers: 012']").to_string());
  // The same statements on numbers add numbers.
  EXPECT_EQ(checked("summed", {value(4)}).result, value(8.0));
  // A value a string cannot be joined with: the add's error, at the add, after the line was grown.
  for (const value& v : {value(1.5), null_object(), eval("[1]"), value(true)}) {
    const outcome o = checked("refused", {v});
    EXPECT_NE(o.text.find("error: type error: not a qstring with " + v.to_string()), std::string::npos) << o.text;
  }
  EXPECT_EQ(checked("refused", {value(7)}).result, text("a line that ends with a value: 7"));
}

// The chain's inner adds run as joins kept aside; an add whose result is stored, returned or used
// otherwise runs as add.
TEST_F(string_join_test, only_adds_whose_result_a_later_add_takes_join_aside) {
  const std::uint8_t add = static_cast<std::uint8_t>(op::add);
  const auto adds = [&](const char* name) {
    const gc_ptr<code> body = eval(name).to_ptr<function>()->body();
    std::vector<bool> aside;  // per add of the code, in order: whether it runs other than as add
    const std::uint8_t* ops = body->dispatch_ops();
    for (int pos = 0; pos < body->size();) {
      const std::uint8_t byte = body->instructions()[static_cast<std::size_t>(pos)];
      if (byte == add) aside.push_back(ops[pos] != add);
      const operand_shape shape = shape_of(byte);
      pos += 1 + operand_length(shape);
      if (shape == operand_shape::call) pos += body->instructions()[static_cast<std::size_t>(pos) - 1] & 0x7F;
    }
    return aside;
  };
  EXPECT_EQ(adds("chain4"), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(adds("chain2"), (std::vector<bool>{false}));
  // a + (b + a + b) + (a + '|') + b: the inner chain's first add, and the outer chain's.
  EXPECT_EQ(adds("nested"), (std::vector<bool>{true, false, true, false, true, false}));
  // Past choices: the adds before a choice whose every way a later add takes.
  EXPECT_EQ(adds("chosen"), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(adds("either"), (std::vector<bool>{true, true, false}));
  // A chain tested, or one a choice ends, ends with it.
  EXPECT_EQ(adds("tested"), (std::vector<bool>{true, false}));
  EXPECT_EQ(adds("picked"), (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace fenmoor::quillon
