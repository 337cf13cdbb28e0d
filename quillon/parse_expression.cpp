// The expression levels of the parser, argument lists, and the top level of assignments.

#include <array>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

#include "quillon/fold.hpp"
#include "quillon/function.hpp"
#include "quillon/parser.hpp"
#include "quillon/parser_support.hpp"
#include "quillon/scope.hpp"
#include "util/predefined_names.hpp"
#include "quillon/string_object.hpp"
#include "util/log.hpp"

namespace fenmoor::quillon {

using parser_detail::add_position;
using parser_detail::as_literal;
using parser_detail::nesting_guard;
using parser_detail::resolve_word;

namespace {

// Higher numbers bind tighter. In 1 + 2 * 3 the level-7 loop takes "+" and reads its right side at
// level 8, which returns 2 * 3 whole. Levels 0 and 1 have no rows and simply pass through. The
// comparisons neither chain nor have an augmented form.
constexpr std::array<binary_operator, 16> binary_table{{
    {"<=", op::le, 2, false, false},
    {">=", op::ge, 2, false, false},
    {"<", op::lt, 2, false, false},
    {">", op::gt, 2, false, false},
    {"==", op::eq, 2, false, false},
    {"!=", op::ne, 2, false, false},
    {"|", op::bit_or, 3, true, true},
    {"^", op::bit_xor, 4, true, true},
    {"&", op::bit_and, 5, true, true},
    {"<<", op::left_shift, 6, true, true},
    {">>", op::right_shift, 6, true, true},
    {"+", op::add, 7, true, true},
    {"-", op::subtract, 7, true, true},
    {"*", op::multiply, 8, true, true},
    {"/", op::divide, 8, true, true},
    {"%", op::mod, 8, true, true},
}};

// "-" is in both tables. Position decides which is meant: this table is consulted where an operand
// must begin, the binary one only after an operand has been read.
constexpr std::array<unary_operator, 6> unary_table{{
    {"-", op::negate},
    {"~", op::invert},
    {"!", op::bool_not},
    {"not", op::bool_not},
    {"++", op::incr},
    {"--", op::decr},
}};

// The interned tokens of the tables, made on first use: the plain token of each binary and unary
// operator and the augmented form ("+=" ...) of each augmentable binary one.
struct operator_tokens {
  // All three arrays run parallel to their tables, so the parsers use one index for both the token
  // and its row.
  std::array<qstring, binary_table.size()> binary;
  std::array<qstring, binary_table.size()> augmented;  // empty where there is no augmented form
  std::array<qstring, unary_table.size()> unary;

  operator_tokens() {
    for (std::size_t i = 0; i < binary_table.size(); ++i) {
      binary[i] = qstring(binary_table[i].token);
      // For "+" this makes "+=". The rows left out keep a default qstring, so a reader must test
      // augmentable before comparing with this array, as parse_assignment does.
      if (binary_table[i].augmentable) augmented[i] = qstring(std::string(binary_table[i].token) + "=");
    }
    for (std::size_t i = 0; i < unary_table.size(); ++i) unary[i] = qstring(unary_table[i].token);
  }
};

// The local static is initialised once, even if several threads arrive together, and is only read
// afterwards.
const operator_tokens& tokens() {
  static const operator_tokens t;
  return t;
}

// Interned texts the parser tests for.
struct expression_words {
  qstring assign{"="}, question{"?"}, colon{":"}, comma{","}, open_paren{"("}, close_paren{")"},
      open_bracket{"["}, close_bracket{"]"}, open_brace{"{"}, close_brace{"}"}, dot{"."}, at{"@"},
      dollar{"$"}, star{"*"}, star_star{"**"}, or_symbol{"||"}, and_symbol{"&&"}, or_word{"or"},
      and_word{"and"}, function{"function"};
  qstring op_call = qstring::predefined(pn::op_call);
  // list, dict and set literals are compiled as calls of whatever the current scope finds under
  // these names, and "$name" reads an attribute of what it finds under vars.
  qstring list = qstring::predefined(pn::list);
  qstring dict = qstring::predefined(pn::dict);
  qstring set = qstring::predefined(pn::set);
  qstring vars = qstring::predefined(pn::vars);
};

const expression_words& expression_w() {
  static const expression_words instance;
  return instance;
}

// Whether the current token, a word, can only be a name: the number readers accept words that
// begin with a digit and the floating-point words inf, infinity and nan (any letter case), nothing
// else that begins with a letter. Deciding this from the text spares the trial reads (each of which
// fails by throwing) for every name in the source.
bool is_plain_name(const token& t) {
  if (t.kind != token_kind::word) return false;
  const std::string& text = t.text.text();
  if (text.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (!(std::isalpha(first) || first == '_')) return false;
  // The longest number word, infinity, has eight letters, so a longer word needs no lower-casing:
  // "information" is accepted here, while "Infinity" goes on to the comparison and is refused.
  if (text.size() > 8) return true;
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower != "inf" && lower != "infinity" && lower != "nan";
}

// The assignment level over the given operand parser.
template <class Operand>
ast_ptr parse_assignment(environment& env, token_scanner& in, const scope& s, Operand operand) {
  nesting_guard guard(in);
  // The target is parsed as an ordinary expression, because nothing shows yet that an assignment
  // follows. The resulting node then builds its own assignment through make_assignment.
  ast_ptr left = operand(env, in, s);
  if (in.peek_is(expression_w().assign)) {
    in.skip();
    // Recursing here makes "=" group to the right: a = b = 1 is a = (b = 1). The same recursion
    // lets the right side be a conditional, as in x = a ? b : c.
    ast_ptr v = parse_assignment(env, in, s, operand);
    // No opcode means plain assignment; the augmented forms below pass theirs.
    return left->make_assignment(v, std::nullopt);
  }
  const operator_tokens& t = tokens();
  for (std::size_t i = 0; i < binary_table.size(); ++i) {
    if (!binary_table[i].augmentable || !in.peek_is(t.augmented[i])) continue;
    in.skip();
    // Only an operand is read here, not another assignment, so in a += b = 1 the "=" stays unread
    // for the caller.
    ast_ptr v = operand(env, in, s);
    return left->make_assignment(v, binary_table[i].opcode);
  }
  if (in.peek_is(expression_w().question)) {
    in.skip();
    // Both branches are plain operands. A conditional or an assignment inside a branch needs
    // parentheses, since a second "?" would be left unread.
    ast_ptr then_value = operand(env, in, s);
    in.expect_symbol(expression_w().colon);
    ast_ptr else_value = operand(env, in, s);
    return make_node<if_node>(left, then_value, else_value);
  }
  return left;
}

// A call folded while compiling may raise a script error; it leaves with the position of the
// call's opening parenthesis (or bracket or brace).
ast_ptr method_call(const token_scanner& in, const ast_ptr& receiver, const qstring& method,
                    const argument_spec& arguments) {
  try {
    return make_method_call(receiver, method, arguments);
  } catch (fenmoor::error& e) {
    // The exception is caught by reference and rethrown with a bare throw, so the position is
    // added to the very object that travels on, with its type and details kept.
    add_position(e, in);
    throw;
  }
}

// "[" elements "]" into the positional arguments; empty brackets and a trailing comma are allowed.
// The opening bracket has been taken.
void parse_bracketed(environment& env, token_scanner& in, const scope& s, argument_spec& args) {
  const expression_words& k = expression_w();
  // The closing bracket is tested both before and after an element. For [1,] the loop reads 1,
  // takes the comma, and ends here on its next round.
  while (!in.peek_is(k.close_bracket)) {
    args.positional.push_back(parse_or_expression(env, in, s));
    if (in.peek_is(k.close_bracket)) break;
    in.expect_symbol(k.comma);
  }
  in.expect_symbol(k.close_bracket);
}

// "{" ... "}": a dict of key: value entries (keys and values alternate in the call's positional
// arguments) or a set of plain elements; the opening brace has been taken.
ast_ptr parse_braces(environment& env, token_scanner& in, const scope& s, const token_scanner& at_open) {
  const expression_words& k = expression_w();
  argument_spec args;
  // At most one of the two is ever set: the first entry fixes the kind, and an entry of the other
  // kind fails, as 3 does in {1: 2, 3}.
  bool set_seen = false, dict_seen = false;
  while (!in.peek_is(k.close_brace)) {
    ast_ptr key = parse_or_expression(env, in, s);
    if (in.peek_is(k.colon)) {
      if (set_seen) in.fail("Mixed set and dict syntax.");
      args.add_positional(key);
      in.skip();
      args.add_positional(parse_or_expression(env, in, s));
      dict_seen = true;
    } else {
      if (dict_seen) in.fail("Mixed set and dict syntax.");
      args.add_positional(key);
      set_seen = true;
    }
    if (in.peek_is(k.close_brace)) break;
    in.expect_symbol(k.comma);
  }
  // Empty braces leave both flags false and so make a dict. {1: 2, 3: 4} becomes a call with the
  // four arguments 1, 2, 3, 4.
  ast_ptr callee = s.lookup(set_seen ? k.set : k.dict, in);
  in.expect_symbol(k.close_brace);
  return method_call(at_open, callee, k.op_call, args);
}

// Adjacent string tokens of one kind, joined.
std::string joined_strings(token_scanner& in, token_kind kind) {
  std::string text;
  // The end is tested first because peek fails when no token is left. A string of the other
  // quoting kind ends the run, so the two kinds are not joined to each other.
  while (!in.at_end() && in.peek().kind == kind) {
    text += in.peek().text.text();
    in.skip();
  }
  return text;
}

ast_ptr parse_primary(environment& env, token_scanner& in, const scope& s) {
  const expression_words& k = expression_w();
  if (in.at_end()) in.fail("Unexpected end of file; expected expression.");
  const token& t = in.peek();
  // Names are settled before anything else, so the number tests further down see only words that
  // could be numbers, and symbols.
  if (is_plain_name(t)) {
    if (t.text == k.function) {
      in.skip();
      // The false means no implicit this parameter. parse_function opens a new scope from the
      // owner of s, so the function's body does not get the local names of the surrounding block.
      return make_function_literal(parse_function(env, in, s, false));
    }
    return resolve_word(in, s);
  }
  switch (t.kind) {
    case token_kind::string: {
      istring text{qstring(joined_strings(in, token_kind::string))};
      // Only this kind of string carries the translate flag; single-quoted text becomes a plain
      // string literal.
      text.set_translate_flag(true);
      return make_literal(make_string_value(text));
    }
    case token_kind::single_quote_string:
      return make_string_literal(qstring(joined_strings(in, token_kind::single_quote_string)));
    default: break;
  }
  if (in.peek_is(k.open_paren)) {
    in.skip();
    // Parentheses restart at the top level, so an assignment or a conditional can stand inside any
    // operand.
    ast_ptr e = parse_expression(env, in, s);
    in.expect_symbol(k.close_paren);
    return e;
  }
  if (in.peek_is(k.open_bracket)) {
    // The scanner is copied before the bracket is taken. The copy keeps the position of the
    // opening bracket for errors raised once the elements have been read.
    const token_scanner at_open(in);
    in.skip();
    argument_spec args;
    parse_bracketed(env, in, s, args);
    return method_call(at_open, s.lookup(k.list, in), k.op_call, args);
  }
  if (in.peek_is(k.open_brace)) {
    const token_scanner at_open(in);
    in.skip();
    return parse_braces(env, in, s, at_open);
  }
  if (in.peek_is(k.at)) {
    in.skip();
    return make_string_literal(in.expect_word());
  }
  if (in.peek_is(k.dollar)) {
    in.skip();
    ast_ptr vars = s.lookup(k.vars, in);
    return make_node<attribute_node>(in.expect_word(), vars);
  }
  // Integers are tried before doubles, so that 1 becomes an integer value.
  if (in.at_integer()) {
    // The low 32 bits of the 64-bit number.
    const auto bits = static_cast<std::uint64_t>(in.read_int());
    // Numbers beyond 32 bits wrap: 4294967295 gives -1 and 4294967297 gives 1.
    return make_literal(value(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits))));
  }
  if (!in.at_double()) return resolve_word(in, s);
  return make_literal(value(in.read_double()));
}

}  // namespace

// The span refers to a table with static storage, so it stays valid for the whole run.
std::span<const binary_operator> binary_operators() noexcept { return binary_table; }
std::span<const unary_operator> unary_operators() noexcept { return unary_table; }

ast_ptr make_string_literal(const qstring& text) { return make_literal(value(text)); }

ast_ptr make_function_literal(const gc_ptr<function>& f) { return make_literal(value(object_ptr(f))); }

// With parse_tuple as the operand, commas are consumed as part of the expression.
// parse_declared_value uses parse_or_expression instead and leaves a comma for its caller.
ast_ptr parse_expression(environment& env, token_scanner& in, const scope& s) {
  return parse_assignment(env, in, s, &parse_tuple);
}

ast_ptr parse_declared_value(environment& env, token_scanner& in, const scope& s) {
  return parse_assignment(env, in, s, &parse_or_expression);
}

// For 1, 2 both elements are parsed, the size 2 is logged as an error, and the node of 1 is
// returned; parsing then continues after the last element.
ast_ptr parse_tuple(environment& env, token_scanner& in, const scope& s) {
  ast_ptr first = parse_or_expression(env, in, s);
  std::size_t count = 1;
  while (in.peek_is(expression_w().comma)) {
    in.skip();
    parse_or_expression(env, in, s);
    ++count;
  }
  if (count != 1) log(log_level::err, "Tuple of illegal size %s", count);
  return first;
}

ast_ptr parse_or_expression(environment& env, token_scanner& in, const scope& s) {
  nesting_guard guard(in);
  ast_ptr left = parse_and_expression(env, in, s);
  if (in.peek_is(expression_w().or_symbol) || in.peek_word(expression_w().or_word)) {
    in.skip();
    // The right side recurses, so a || b || c nests as a || (b || c). "and" is parsed one level
    // below, which makes a || b && c mean a || (b && c).
    ast_ptr right = parse_or_expression(env, in, s);
    return make_node<or_node>(left, right);
  }
  return left;
}

ast_ptr parse_and_expression(environment& env, token_scanner& in, const scope& s) {
  nesting_guard guard(in);
  ast_ptr left = parse_binary_expression(env, in, s, 0);
  if (in.peek_is(expression_w().and_symbol) || in.peek_word(expression_w().and_word)) {
    in.skip();
    ast_ptr right = parse_and_expression(env, in, s);
    return make_node<and_node>(left, right);
  }
  return left;
}

// Each level reads its operands from the next higher one. Past the last level, at
// unary_precedence, the unary parser takes over.
ast_ptr parse_binary_expression(environment& env, token_scanner& in, const scope& s, int precedence) {
  if (precedence >= unary_precedence) return parse_unary_expression(env, in, s);
  ast_ptr left = parse_binary_expression(env, in, s, precedence + 1);
  const operator_tokens& t = tokens();
  for (;;) {
    bool applied = false;
    for (std::size_t i = 0; i < binary_table.size(); ++i) {
      const binary_operator& entry = binary_table[i];
      if (entry.precedence != precedence || !in.peek_is(t.binary[i])) continue;
      in.skip();
      // Reading the right side one level higher leaves further operators of this level to the
      // loop, which gives left grouping: 8 - 2 - 1 is (8 - 2) - 1.
      ast_ptr right = parse_binary_expression(env, in, s, precedence + 1);
      // Only the building of the node is guarded, so errors from parsing the right operand pass
      // through unchanged.
      try {
        left = make_binary_expression(left, entry.opcode, right);
      } catch (const error& e) {
        log_error_diagnostics(e);
        in.fail("Illegal binary expression");
      }
      // In a < b < c the second "<" is left unread, because no lower level has a row for it.
      if (!entry.chains) return left;
      applied = true;
    }
    // The table must be scanned again after a match. In 1 - 2 + 3 the row of "+" lies before that
    // of "-" and has already been passed when "-" is applied.
    if (!applied) return left;
  }
}

ast_ptr parse_unary_expression(environment& env, token_scanner& in, const scope& s) {
  const operator_tokens& t = tokens();
  for (std::size_t i = 0; i < unary_table.size(); ++i) {
    if (!in.peek_is(t.unary[i])) continue;
    nesting_guard guard(in);
    in.skip();
    const op opcode = unary_table[i].opcode;
    // Unlike in the binary case, the operand is parsed inside the try, so a script error raised
    // there is also logged and then reported as an illegal unary expression.
    try {
      ast_ptr operand = parse_unary_expression(env, in, s);
      // Folding literals here is what lets -1 serve as a parameter default, since parse_function
      // accepts nothing but a literal node. "++" and "--" are not folded and fall through to a
      // node.
      if (const literal_node* l = as_literal(operand)) {
        switch (opcode) {
          case op::negate: return make_literal(-l->get());
          case op::invert: return make_literal(~l->get());
          case op::bool_not: return make_literal(value(!l->get()));
          default: break;
        }
      }
      return make_node<unary_expression_node>(operand, opcode);
    } catch (const error& e) {
      log_error_diagnostics(e);
      in.fail("Illegal unary expression");
    }
  }
  return parse_postfix_expression(env, in, s);
}

ast_ptr parse_postfix_expression(environment& env, token_scanner& in, const scope& s) {
  const expression_words& k = expression_w();
  ast_ptr e = parse_primary(env, in, s);
  // Each suffix wraps the expression built so far, so a.b(1)[2] grows from left to right. Unary
  // operators apply to the finished result: -a.b negates a.b.
  for (;;) {
    if (in.peek_is(k.open_bracket)) {
      in.skip();
      argument_spec index;
      // The list literal's helper is shared, so an index may hold several elements, a trailing
      // comma or nothing at all.
      parse_bracketed(env, in, s, index);
      e = make_node<get_item_node>(std::move(index), e);
    } else if (in.peek_is(k.open_paren)) {
      const token_scanner at_call(in);
      argument_spec args = parse_argument_list(env, in, s);
      e = method_call(at_call, e, k.op_call, args);
    } else if (in.peek_is(k.dot)) {
      in.skip();
      const qstring name = in.expect_word();
      // A name directly followed by "(" becomes one method call by that name. With parentheses,
      // (a.f)(1), the attribute is read first and its value is then called through op_call.
      if (in.peek_is(k.open_paren)) {
        const token_scanner at_call(in);
        argument_spec args = parse_argument_list(env, in, s);
        e = method_call(at_call, e, name, args);
      } else {
        e = make_node<attribute_node>(name, e);
      }
    } else {
      return e;
    }
  }
}

argument_spec parse_argument_list(environment& env, token_scanner& in, const scope& s) {
  const expression_words& k = expression_w();
  argument_spec args;
  in.expect_symbol(k.open_paren);
  for (;;) {
    // This test accepts both an empty list and a trailing comma, since the loop returns here after
    // each comma.
    if (in.peek_is(k.close_paren)) {
      in.skip();
      return args;
    }
    if (in.peek_is(k.star)) {
      in.skip();
      // The check must come before the assignment below, which would itself make has_star true. A
      // malformed list is only logged: with f(*a, *b) parsing goes on and b replaces a.
      const bool malformed = !args.keywords.empty() || args.has_star() || args.has_double_star();
      args.star = parse_or_expression(env, in, s);
      if (malformed) log_error("Malformed argument list");
    } else if (in.peek_is(k.star_star)) {
      in.skip();
      // "**" may follow keywords and a "*" argument; only a second "**" is malformed.
      const bool malformed = args.has_double_star();
      args.double_star = parse_or_expression(env, in, s);
      if (malformed) log_error("Malformed argument list");
    } else if (in.peek_is(k.colon)) {
      // A keyword argument is written with a leading colon and no sign before its value, as in
      // f(1, :x 2).
      in.skip();
      const qstring name = in.expect_word();
      bool malformed =
          args.keywords.size() >= argument_spec::max_count || args.has_star() || args.has_double_star();
      ast_ptr v = parse_or_expression(env, in, s);
      if (!args.set_keyword(name, v)) malformed = true;  // the name was there: the later one wins
      if (malformed) log_error("Malformed argument list");
    } else {
      args.add_positional(parse_or_expression(env, in, s));
    }
    if (in.peek_is(k.close_paren)) {
      in.skip();
      return args;
    }
    if (in.peek_is(k.comma)) {
      in.skip();
      continue;
    }
    const token& t = in.peek();  // fails "Access past end of line" when no token is visible
    std::ostringstream text;
    text << t;
    log(log_level::err, "Illegal token in argument list: %s", text.str());
    in.fail("Illegal token in argument list.");
  }
}

}  // namespace fenmoor::quillon
