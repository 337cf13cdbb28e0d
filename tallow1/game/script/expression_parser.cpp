/*
 * Turns script text into an expression tree by recursive descent, and separately reads pairs of
 * rationals. Control runs from parse_expression through the operator levels to the unary level,
 * then to a primary and whatever follows a name. It comes back to parse_expression for
 * parentheses, arguments, subscripts and the right-hand sides of assignments. The functions share
 * one scanner, each leaving it just past what it consumed, and a per-thread depth count that
 * guards raise on entry and give back on exit.
 */
#include "tallow1/game/script/expression_parser.hpp"

#include <cstdint>
#include <string>

#include "quillon/string_object.hpp"
#include "util/i18n/istring.hpp"

namespace fenmoor::tallow {

using quillon::value;

// Within a level the parser tries entries from top to bottom, so "<=" and ">=" stand before "<"
// and ">". Levels 3 to 6 have no entries, and parsing simply falls through them. A comparison must
// not be augmentable: "<" with "=" added would claim "a <= b" as an assignment.
const operator_entry operator_table[13] = {
    {"||", expression_type::logical_or, 0, true, false},
    {"&&", expression_type::logical_and, 1, true, false},
    {"<=", expression_type::less_equal, 2, false, false},
    {">=", expression_type::greater_equal, 2, false, false},
    {"<", expression_type::less, 2, false, false},
    {">", expression_type::greater, 2, false, false},
    {"==", expression_type::equal, 2, false, false},
    {"!=", expression_type::not_equal, 2, false, false},
    {"+", expression_type::add, 7, true, true},
    {"-", expression_type::subtract, 7, true, true},
    {"*", expression_type::multiply, 8, true, true},
    {"/", expression_type::divide, 8, true, true},
    {"%", expression_type::modulus, 8, true, true},
};

namespace {

constexpr int unary_level = 9;

// The depth of the tree being built: nested forms and the operators chained above them. Hostile
// text must not be able to build a tree whose evaluation or destruction exhausts the stack.
thread_local int parse_depth = 0;

// Holds a share of parse_depth for the life of a scope, so the count returns to its earlier value
// on a normal return and when a parse error unwinds. Each pair of parentheses costs two, one in
// parse_expression and one in parse_unary_expression: a plain x reaches 2, x inside 99 pairs
// reaches 200 and is accepted, and the 100th pair fails.
class depth_guard {
public:
  explicit depth_guard(const token_scanner& in, int amount = 1) : amount_(amount) {
    parse_depth += amount;
    if (parse_depth > max_expression_depth) {
      // A constructor that throws gets no destructor call, so the amount has to be given back here
      // before failing.
      parse_depth -= amount;
      in.fail("Expression nested too deeply");
    }
  }
  void add(const token_scanner& in) {
    ++parse_depth;
    // Counted before the check: the guard is already complete here, so its destructor runs on
    // failure and gives this step back too.
    ++amount_;
    if (parse_depth > max_expression_depth) in.fail("Expression nested too deeply");
  }
  ~depth_guard() { parse_depth -= amount_; }
  depth_guard(const depth_guard&) = delete;
  depth_guard& operator=(const depth_guard&) = delete;

private:
  int amount_;
};

// The lists are filled with push_back because a braced initializer list would copy the
// expressions, and whole subtrees with them, instead of moving them.
std::vector<expression> operands(expression&& a) {
  std::vector<expression> list;
  list.push_back(std::move(a));
  return list;
}

std::vector<expression> operands(expression&& a, expression&& b) {
  std::vector<expression> list;
  list.reserve(2);
  list.push_back(std::move(a));
  list.push_back(std::move(b));
  return list;
}

// The next token is the symbol text followed by "=", as one token or as two.
bool at_augmented(const token_scanner& in, const std::string& op) {
  if (in.peek_is((op + "=").c_str())) return true;
  if (!in.peek_is(op.c_str())) return false;
  // The second token is looked at through a copy, so the caller's scanner stays on the operator
  // when the text is a plain "a + b".
  token_scanner ahead = in;
  ahead.skip();
  return ahead.peek_is("=");
}

// Call only after at_augmented returned true for the same operator: the two-token branch skips
// without checking what it passes.
void skip_augmented(token_scanner& in, const std::string& op) {
  if (in.peek_is((op + "=").c_str())) {
    in.skip();
  } else {
    in.skip();
    in.skip();
  }
}

// Assignment is recognised here, right after a name, and not as a binary operator. So "a + b = 3"
// parses as a + (b = 3), and "a = b = 3" nests to the right.
expression parse_after_word(token_scanner& in, const qstring& name) {
  const value v(name);
  if (in.peek_is("++")) {
    in.skip();
    return expression(expression_type::post_increment, v);
  }
  if (in.peek_is("--")) {
    in.skip();
    return expression(expression_type::post_decrement, v);
  }
  if (in.peek_is("=")) {
    in.skip();
    return expression(expression_type::assign, v, operands(parse_expression(in)));
  }
  if (in.peek_is("(")) {
    in.skip();
    std::vector<expression> args;
    if (in.peek_is(")")) {
      in.skip();
    } else {
      for (;;) {
        // A comma commits to another argument, so "f(a,)" goes on to parse ")" as an expression
        // and does not end the list.
        args.push_back(parse_expression(in));
        if (in.peek_is(",")) {
          in.skip();
          continue;
        }
        in.expect_symbol(")");
        break;
      }
    }
    return expression(expression_type::call, v, std::move(args));
  }
  for (const operator_entry& op : operator_table) {
    if (!op.augmentable || !at_augmented(in, op.text)) continue;
    skip_augmented(in, op.text);
    // The whole right-hand side is read before combining: "a *= b + c" becomes a = a * (b + c),
    // not (a * b) + c.
    expression right = parse_expression(in);
    expression combined(op.type, value(), operands(expression(expression_type::variable, v), std::move(right)));
    return expression(expression_type::assign, v, operands(std::move(combined)));
  }
  return expression(expression_type::variable, v);
}

expression parse_primary(token_scanner& in) {
  if (in.peek_is("(")) {
    in.skip();
    expression inner = parse_expression(in);
    in.expect_symbol(")");
    return inner;
  }
  if (in.at_integer()) {
    const std::int64_t number = in.read_int();
    // Keeps the low 32 bits, going through unsigned types: 4294967297 becomes 1 and 4294967295
    // becomes -1.
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(number)));
    return expression::make_constant(value(low));
  }
  const token& next = in.peek();  // "Access past end of line" when the text ends here
  if (next.kind == token_kind::single_quote_string) {
    return expression::make_constant(value(in.expect_single_quote_string()));
  }
  if (next.kind == token_kind::string) {
    std::string joined;
    while (!in.at_end() && in.peek().kind == token_kind::string) joined += in.expect_string().text();
    return expression::make_constant(quillon::make_string_value(istring(joined.c_str())));
  }
  // Tested before plain names, so in this position "once" is never read as a variable.
  if (in.peek_word("once")) {
    in.skip();
    return expression(expression_type::once, value(in.expect_word()));
  }
  const qstring name = in.expect_word();
  return parse_after_word(in, name);
}

}  // namespace

expression parse_expression(token_scanner& in) {
  depth_guard guard(in);
  expression condition = parse_operator_level(in, 0);
  // Both branches are full expressions, which makes "a ? b : c ? d : e" group as a ? b : (c ? d :
  // e).
  if (!in.peek_is("?")) return condition;
  in.skip();
  expression first = parse_expression(in);
  in.expect_symbol(":");
  expression second = parse_expression(in);
  std::vector<expression> parts;
  parts.reserve(3);
  parts.push_back(std::move(condition));
  parts.push_back(std::move(first));
  parts.push_back(std::move(second));
  return expression(expression_type::conditional, value(), std::move(parts));
}

// The right operand is read one level tighter, which makes chains group to the left: for "10 - 3 -
// 2" left becomes 10 - 3, then (10 - 3) - 2, giving 5.
expression parse_operator_level(token_scanner& in, int level) {
  if (level >= unary_level) return parse_unary_expression(in);
  expression left = parse_operator_level(in, level + 1);
  // Starts at zero and grows by one per operator. A long "a + b + c ..." loops here without
  // recursing, yet each operator puts the tree so far one step deeper, so entry counting alone
  // would miss it.
  depth_guard guard(in, 0);
  for (;;) {
    bool matched = false;
    for (const operator_entry& op : operator_table) {
      if (op.level != level || !in.peek_is(op.text)) continue;
      in.skip();
      guard.add(in);
      expression right = parse_operator_level(in, level + 1);
      left = expression(op.type, value(), operands(std::move(left), std::move(right)));
      // For "a < b < c" this returns after a < b with the scanner on the second "<", which the
      // caller then has to deal with.
      if (!op.chains) return left;
      matched = true;
    }
    if (!matched) return left;
  }
}

expression parse_unary_expression(token_scanner& in) {
  depth_guard guard(in);
  if (in.peek_is("++")) {
    in.skip();
    return expression(expression_type::pre_increment, value(in.expect_word()));
  }
  if (in.peek_is("--")) {
    in.skip();
    return expression(expression_type::pre_decrement, value(in.expect_word()));
  }
  if (in.peek_is("!")) {
    in.skip();
    // The operand is a unary expression with its postfixes, so "!a.b" negates a.b, while "!a == b"
    // compares !a with b.
    return expression(expression_type::logical_not, value(), operands(parse_unary_expression(in)));
  }
  expression node = parse_primary(in);
  for (;;) {
    if (in.peek_is(".")) {
      in.skip();
      const value name(in.expect_word());
      // Postfixes loop like operator chains, wrapping the node once more each time, so each one is
      // counted: "a.b[c].d" adds three.
      guard.add(in);
      if (in.peek_is("=")) {
        in.skip();
        expression assigned = parse_expression(in);
        node = expression(expression_type::set_attribute, name, operands(std::move(node), std::move(assigned)));
      } else {
        node = expression(expression_type::get_attribute, name, operands(std::move(node)));
      }
    } else if (in.peek_is("[")) {
      in.skip();
      guard.add(in);
      expression subscript = parse_expression(in);
      in.expect_symbol("]");
      node = expression(expression_type::index, value(), operands(std::move(node), std::move(subscript)));
    } else {
      return node;
    }
  }
}

namespace {

int read_rational_int(token_scanner& in) {
  const std::int64_t v = in.read_int();
  // Checked while still 64 bits wide, since narrowing first would turn an oversized number into a
  // wrong but valid one.
  if (v < INT32_MIN || v > INT32_MAX) throw boost::bad_rational();
  return static_cast<int>(v);
}

boost::rational<int> read_rational(token_scanner& in) {
  boost::rational<int> x(read_rational_int(in));
  if (in.peek_is("/")) {
    in.skip();
    const int divisor = read_rational_int(in);
    if (divisor == 0) throw boost::bad_rational();
    // boost::rational keeps its value in lowest terms, so "6/4" is held as 3/2.
    x /= divisor;
  }
  return x;
}

}  // namespace

std::pair<boost::rational<int>, boost::rational<int>> read_rational_pair(token_scanner& in) {
  const boost::rational<int> x = read_rational(in);
  if (!in.peek_is(",")) return {x, x};
  in.skip();
  const boost::rational<int> y = read_rational(in);
  return {x, y};
}

}  // namespace fenmoor::tallow
