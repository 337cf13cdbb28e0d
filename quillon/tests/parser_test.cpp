// The expression levels and argument lists of the parser.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quillon/class.hpp"
#include "quillon/list.hpp"
#include "quillon/dict.hpp"
#include "quillon/string_object.hpp"
#include "quillon/tests/parser_test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::as;
using test::is;
using test::literal_value;
using test::slot;
using test::source;

// The error-level lines among those logged.
std::vector<std::string> errors_of(const test::log_lines& log) {
  // Keeps the order of logging, so tests can index the result as well as count it.
  std::vector<std::string> out;
  for (const auto& [level, text] : log.messages())
    if (level == log_level::err) out.push_back(text);
  return out;
}

class parser_test : public test::parser_fixture {};

// --- constants and folding ---

TEST_F(parser_test, constant_expressions_fold_to_literals) {
  struct row {
    const char* text;
    // An invalid value marks a row that must stay an if_node instead of becoming a literal.
    value expected;
  };
  // The rows also fix grouping. 10 - 4 - 3 gives 3 only from the left (from the right it would be
  // 9), and 1 << 4 >> 2 is 16 >> 2. In 1 | 6 ^ 3 & 5, the & comes first and gives 1, then 6 ^ 1 is
  // 7, and 1 | 7 is 7.
  const row rows[] = {
      {"1 + 2 * 3", value(7)},
      {"(1 + 2) * 3", value(9)},
      {"10 - 4 - 3", value(3)},
      {"2 * 3 % 4", value(2)},
      {"- - 5", value(5)},
      {"-5", value(-5)},
      {"~0", value(-1)},
      {"!0", value(true)},
      {"not 1", value(false)},
      {"1 < 2", value(true)},
      {"2 <= 1", value(false)},
      {"3 == 3", value(true)},
      {"1 | 6 ^ 3 & 5", value(1 | (6 ^ (3 & 5)))},
      {"1 << 4 >> 2", value(4)},
      {"4294967297", value(1)},   // the low 32 bits
      {"0x10", value(16)},
      {"2.5", value(2.5)},
      {"1e3", value(1000.0)},
      {"'ab' 'cd'", value(qstring("abcd"))},
      {"'ab' + 'cd'", value(qstring("abcd"))},
      {"@idle", value(qstring("idle"))},
      {"3 > 2 ? 'yes' : 'no'", value()},  // a conditional is never folded
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    ast_ptr e = expression(r.text);
    if (r.expected.is_invalid()) {
      EXPECT_TRUE(is<if_node>(e));
      continue;
    }
    // literal_value answers an invalid value for any other node, so the node type is settled first
    // to make a failure readable.
    ASSERT_TRUE(is<literal_node>(e));
    const value v = literal_value(e);
    // The tag is compared on its own, so that a row expecting true cannot be met by the integer 1,
    // whatever the comparison of values makes of the two.
    EXPECT_EQ(v.tag(), r.expected.tag());
    EXPECT_TRUE(v == r.expected) << v.to_string();
  }
}

TEST_F(parser_test, floating_point_words_and_names_that_look_like_them) {
  EXPECT_TRUE(std::isnan(literal_value(expression("NaN")).to_double()));
  EXPECT_TRUE(std::isinf(literal_value(expression("INF")).to_double()));
  EXPECT_TRUE(std::isinf(literal_value(expression("Infinity")).to_double()));
  // Only whole words convert: these are names.
  m->symbols[qstring("info")] = test::lit(1);
  m->symbols[qstring("nano")] = test::lit(2);
  m->symbols[qstring("e5")] = test::lit(3);
  EXPECT_TRUE(literal_value(expression("info")) == value(1));
  EXPECT_TRUE(literal_value(expression("nano")) == value(2));
  EXPECT_TRUE(literal_value(expression("e5")) == value(3));
  // A leading digit does not make a word a number: the whole word fails to convert, so it is
  // looked up as a name and reported as unresolved.
  EXPECT_EQ(expression_fails("1st").message, "Unable to resolve name: '1st'");
}

TEST_F(parser_test, double_quoted_strings_are_translatable_string_objects) {
  // Adjacent double-quoted pieces join into one string_object whose key is the joined text. Unlike
  // single-quoted text, which gives a plain string, the result carries the translate flag.
  const value v = literal_value(expression("\"Hello, \" \"world\""));
  auto text = v.to_ptr<string_object>();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->get().key().text(), "Hello, world");
  EXPECT_TRUE(text->get().translate_flag());
  EXPECT_TRUE(text->get().domain().empty());
  EXPECT_TRUE(text->get().arguments().empty());

  // A double-quoted string followed by a single-quoted one: the literal ends before it.
  source src("\"a\" 'b'");
  // The text holds no names, so an empty scope will do. The parser is called directly because
  // expression() expects the whole text to be taken, and here a token must remain.
  scope s = locals({});
  EXPECT_TRUE(is<literal_node>(parse_expression(*env, src.in, s)));
  EXPECT_EQ(src.rest(), "b");

  // Translatable texts do not concatenate while compiling.
  test::log_lines log;
  // The failure shows twice: as the thrown parse error and as one logged error line.
  const test::failure f = expression_fails("\"a\" + \"b\"");
  EXPECT_EQ(f.message, "Illegal binary expression");
  EXPECT_EQ(errors_of(log).size(), 1u);
}

// --- operator levels ---

TEST_F(parser_test, precedence_and_associativity) {
  // a == b | c is a == (b | c)
  {
    // The raw pointer stays usable after the call because expression() keeps each node it returns
    // in the fixture until the test ends.
    auto* eq = as<binary_expression_node>(expression("a == b | c"));
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->operation(), op::eq);
    // The locals a, b, c, x and y have slots 0 to 4, so a slot number tells which variable a node
    // reads; slot() gives -1 for a node that is not a local.
    EXPECT_EQ(slot(eq->left()), 0);
    auto* bit_or = as<binary_expression_node>(eq->right());
    ASSERT_TRUE(bit_or);
    EXPECT_EQ(bit_or->operation(), op::bit_or);
  }
  // not a == b is (not a) == b
  {
    // The comparison is the outermost node and the negation only its left operand; were "not" the
    // looser operator, the top node would be unary and the cast would give null.
    auto* eq = as<binary_expression_node>(expression("not a == b"));
    ASSERT_TRUE(eq);
    auto* negation = as<unary_expression_node>(eq->left());
    ASSERT_TRUE(negation);
    EXPECT_EQ(negation->operation(), op::bool_not);
  }
  // -a.b is -(a.b)
  {
    auto* negation = as<unary_expression_node>(expression("-a.b"));
    ASSERT_TRUE(negation);
    EXPECT_EQ(negation->operation(), op::negate);
    EXPECT_TRUE(is<attribute_node>(negation->operand()));
  }
  // a - b + c is (a - b) + c
  {
    auto* plus = as<binary_expression_node>(expression("a - b + c"));
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->operation(), op::add);
    EXPECT_EQ(slot(plus->right()), 2);
    EXPECT_EQ(as<binary_expression_node>(plus->left())->operation(), op::subtract);
  }
  // ++ and -- are plain operators, never folded.
  {
    // Without a space the two signs are one operator. The row "- - 5" of the folding test, with a
    // space, is two negations and folds to 5.
    auto* incr = as<unary_expression_node>(expression("++5"));
    ASSERT_TRUE(incr);
    EXPECT_EQ(incr->operation(), op::incr);
    EXPECT_EQ(as<unary_expression_node>(expression("--a"))->operation(), op::decr);
  }
  // a or b and c is a or (b and c); a and b and c is a and (b and c)
  {
    // The word and symbol spellings are mixed on purpose: they must give the same node types.
    auto* o = as<or_node>(expression("a or b && c"));
    ASSERT_TRUE(o);
    EXPECT_EQ(slot(o->left()), 0);
    EXPECT_TRUE(is<and_node>(o->right()));
    auto* a = as<and_node>(expression("a and b and c"));
    ASSERT_TRUE(a);
    EXPECT_EQ(slot(a->left()), 0);
    // Chains of "and" nest to the right, the opposite of the arithmetic chain a - b + c above.
    EXPECT_TRUE(is<and_node>(a->right()));
    EXPECT_TRUE(is<or_node>(expression("a || b or c")));
  }
}

TEST_F(parser_test, one_comparison_per_level) {
  source src("a < b < c");
  scope s = locals({"a", "b", "c"});
  // parse_or_expression is called directly because the text is not used up: after a < b the second
  // < is still the current token, which expression() would count as a failure.
  auto* lt = as<binary_expression_node>(keep(parse_or_expression(*env, src.in, s)));
  ASSERT_TRUE(lt);
  EXPECT_EQ(lt->operation(), op::lt);
  EXPECT_EQ(src.rest(), "<");  // left to the caller
}

TEST_F(parser_test, tuples_log_their_size_and_yield_the_first_element) {
  test::log_lines log;
  // A tuple of two is logged but not thrown, and parsing goes on with a, slot 0, as the result.
  EXPECT_EQ(slot(expression("(a, b)")), 0);
  EXPECT_EQ(log.count(log_level::err, "Tuple of illegal size 2"), 1);
  // Unlike lists and argument lists, a parenthesised tuple takes no trailing comma: after it
  // another element must begin, and the closing parenthesis is not one.
  EXPECT_EQ(expression_fails("(a, )").message, "expected word");
}

// --- assignments and the conditional ---

TEST_F(parser_test, assignments_are_right_associative) {
  // The outer node stores to a (slot 0) what the inner node assigns to b (slot 1), and that is the
  // value of c (slot 2). Grouped from the left, the target would be an assignment.
  auto* outer = as<local_variable_assignment_node>(expression("a = b = c"));
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->slot(), 0);
  auto* inner = as<local_variable_assignment_node>(outer->assigned());
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->slot(), 1);
  EXPECT_EQ(slot(inner->assigned()), 2);

  // The conditional binds tighter than the assignment, so the assigned value is the whole choice
  // between x (slot 3) and y (slot 4).
  auto* conditional = as<local_variable_assignment_node>(expression("a = c ? x : y"));
  ASSERT_TRUE(conditional);
  auto* choice = as<if_node>(conditional->assigned());
  ASSERT_TRUE(choice);
  EXPECT_EQ(slot(choice->then_branch()), 3);
  EXPECT_EQ(slot(choice->else_branch()), 4);

  // Every augmented form reaches the target's assignment with its operator.
  for (const char* text : {"a |= b", "a ^= b", "a &= b", "a <<= b", "a >>= b", "a += b", "a -= b",
                           "a *= b", "a /= b", "a %= b", "a.x += b", "a[1] -= b"})
    EXPECT_FALSE(is<literal_node>(expression(text))) << text;
}

TEST_F(parser_test, only_names_attributes_and_items_can_be_assigned) {
  for (const char* text : {"1 = a", "a + b = c", "a(b) = c", "(a or b) += c"}) {
    SCOPED_TRACE(text);
    // Made anew for each text, so that the count below covers that text alone.
    test::log_lines log;
    EXPECT_EQ(expression_fails(text).message, "Invalid assignment.");
    EXPECT_EQ(errors_of(log).size(), 1u);  // "<node>: not a legal assignment target."
  }
}

// --- errors of the operator levels, with their positions ---

TEST_F(parser_test, operator_errors_carry_file_line_and_column) {
  struct row {
    const char* text;
    const char* message;
    int line;
    int column;
    int logged;  // error lines logged before the failure
  };
  // The position is that of the token the parser stands at when it gives up, often the one after
  // the culprit: in {1, 2: 3} the colon at column 6, in -'x' + 1 the plus at column 6. When the
  // text has run out, the last token serves, as the a of "(a" at column 2.
  const row rows[] = {
      {"1 |\n  2.5", "Illegal binary expression", 2, 3, 1},  // at the last token
      {"-'x' + 1", "Illegal unary expression", 1, 6, 1},
      {"a + nothing", "Unable to resolve name: 'nothing'", 1, 5, 0},
      {"{1: 2, 3}", "Mixed set and dict syntax.", 1, 9, 0},
      {"{1, 2: 3}", "Mixed set and dict syntax.", 1, 6, 0},
      {"{1, 2}", "Unable to resolve name: 'set'", 1, 6, 0},
      {"[1 2]", "expected symbol ','", 1, 4, 0},
      {"(a", "expected symbol ')'", 1, 2, 0},
      {")", "expected word", 1, 1, 0},
      {"a.", "expected word", 1, 2, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    test::log_lines log;
    const test::failure f = expression_fails(r.text);
    EXPECT_TRUE(f.parse_error);
    EXPECT_EQ(f.message, r.message);
    EXPECT_EQ(f.file, "test");
    EXPECT_EQ(f.line, r.line);
    EXPECT_EQ(f.column, r.column);
    EXPECT_EQ(static_cast<int>(errors_of(log).size()), r.logged);
  }
  // No token at all where an expression must begin.
  const test::failure f = expression_fails("a + ");
  // This differs from the row "a." above, where a word is missing after the dot: here a whole
  // operand is missing, and the message says so. The file and line are still reported.
  EXPECT_EQ(f.message, "Unexpected end of file; expected expression.");
  EXPECT_EQ(f.file, "test");
  EXPECT_EQ(f.line, 1);
}

// --- containers, postfix forms, $ and @ ---

TEST_F(parser_test, list_dict_and_set_literals) {
  // Constant lists and dicts are made while compiling.
  struct row {
    const char* text;
    int size;
  };
  // A trailing comma adds no element, and a nested list counts as one, so [1, [2], 'x'] has three.
  for (const row& r : {row{"[]", 0}, row{"[1, 2,]", 2}, row{"[1, [2], 'x']", 3}}) {
    auto l = literal_value(expression(r.text)).to_ptr<list_object>();
    ASSERT_TRUE(l) << r.text;
    EXPECT_EQ(static_cast<int>(l->elements().size()), r.size) << r.text;
  }
  // Empty braces make a dict, not a set.
  for (const row& r : {row{"{}", 0}, row{"{1: 'one', 2: 'two',}", 2}}) {
    auto d = literal_value(expression(r.text)).to_ptr<dict_object>();
    ASSERT_TRUE(d) << r.text;
    EXPECT_EQ(d->get_attribute(qstring("size")).to_int(), r.size) << r.text;
  }
  // With a variable element the call stays: list(a, 1).
  auto* call = as<method_call_node>(expression("[a, 1]"));
  // A list literal is a call of op_call with the elements as positional arguments; it becomes a
  // literal only when it can be evaluated while compiling, which the variable a prevents.
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method().text(), "op_call");
  EXPECT_EQ(call->arguments().positional.size(), 2u);
  // Keys and values alternate: dict(k1, v1, k2, v2).
  auto* d = as<method_call_node>(expression("{a: 1, 'k': b}"));
  ASSERT_TRUE(d);
  // Two entries give four arguments: each key is followed by its value.
  EXPECT_EQ(d->arguments().positional.size(), 4u);
  // A set literal calls the global set when there is one.
  env->define(qstring("set"), value(object_ptr(test::make_keeper())), true);
  // The same text fails in the error table above with an unresolved name, since no global "set" is
  // defined there. Once defined, the literal stays a call even though both elements are constants.
  auto* s = as<method_call_node>(expression("{1, 2}"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->arguments().positional.size(), 2u);
}

TEST_F(parser_test, postfix_forms) {
  // Empty brackets are legal and give an item access with no arguments, still under the method
  // op_get_item.
  auto* empty_index = as<get_item_node>(expression("a[]"));
  ASSERT_TRUE(empty_index);
  EXPECT_TRUE(empty_index->arguments().positional.empty());
  EXPECT_EQ(empty_index->method().text(), "op_get_item");
  auto* two = as<get_item_node>(expression("a[1, b,]"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->arguments().positional.size(), 2u);

  // Postfix forms wrap what stands to their left, so the last one written is the outermost node.
  // Here that is the attribute g, its target is the call of f, and the receiver of that call is a;
  // the cast to a call therefore gives null.
  auto* chain = as<method_call_node>(expression("a.f(1).g"));
  EXPECT_FALSE(chain);
  auto* attribute = as<attribute_node>(expression("a.f(1).g"));
  ASSERT_TRUE(attribute);
  EXPECT_EQ(attribute->name().text(), "g");
  auto* method = as<method_call_node>(attribute->target());
  ASSERT_TRUE(method);
  EXPECT_EQ(method->method().text(), "f");
  EXPECT_EQ(slot(method->receiver()), 0);

  // The index is outermost.
  EXPECT_TRUE(is<get_item_node>(expression("a(b)[c]")));

  // $score is vars.score
  const ast_ptr vars_node = test::global(7);
  m->symbols[qstring("vars")] = vars_node;
  auto* score = as<attribute_node>(expression("$score"));
  ASSERT_TRUE(score);
  EXPECT_EQ(score->name().text(), "score");
  // The node registered under the name is itself the target, so the dollar form resolves "vars" by
  // the ordinary lookup of names.
  EXPECT_EQ(score->target(), vars_node);
}

TEST_F(parser_test, calls_of_constant_builtins_fold) {
  // The argument 2 + 3 folds to 5 first, which leaves only constants, so the call itself can run
  // while compiling and its result becomes the literal.
  const value v = literal_value(expression("vec(1, 2 + 3)"));
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.to_non_null_object_ptr()->get_attribute(qstring("y")).to_int(), 5);
  // abs is not evaluated while compiling.
  EXPECT_TRUE(is<method_call_node>(expression("abs(-1)")));
  // A folded call that fails reports where it stood.
  const test::failure f = expression_fails("1 +\n vec('x', 2)");
  EXPECT_EQ(f.message, "type error: not an integer");
  EXPECT_FALSE(f.parse_error);
  EXPECT_EQ(f.file, "test");
  EXPECT_EQ(f.line, 2);
  EXPECT_EQ(f.column, 5);
}

// --- argument lists ---

TEST_F(parser_test, argument_lists) {
  struct row {
    const char* text;
    int malformed;                 // "Malformed argument list" lines
    std::vector<int> positional;   // slots of the positional arguments
    std::vector<const char*> named;  // in stored order
    int star;                      // slot of the star argument, -1 for none
    int double_star;
  };
  // The accepted order is positional arguments, then either keywords or one star, then one double
  // star. Anything else is logged once and still yields a call. Keywords are stored sorted by
  // name, so :y b, :x a comes out as x, y. Of two stars the later is kept: f(*a, *b) leaves b,
  // slot 2.
  const row rows[] = {
      {"f()", 0, {}, {}, -1, -1},
      {"f(a, b,)", 0, {1, 2}, {}, -1, -1},
      {"f(:y b, :x a)", 0, {}, {"x", "y"}, -1, -1},
      {"f(:ab a, :a b, :b c)", 0, {}, {"a", "ab", "b"}, -1, -1},
      {"f(:x a, :x b)", 1, {}, {"x"}, -1, -1},
      {"f(:x a, b)", 1, {2}, {"x"}, -1, -1},
      {"f(*a, :k b)", 1, {}, {"k"}, 1, -1},
      {"f(:k b, *a)", 1, {}, {"k"}, 1, -1},
      {"f(a, *b, **c)", 0, {1}, {}, 2, 3},
      {"f(a, :k b, **c)", 0, {1}, {"k"}, -1, 3},
      {"f(**c, :k b)", 1, {}, {"k"}, -1, 3},
      {"f(**c, a)", 1, {1}, {}, -1, 3},
      {"f(**a, **b)", 1, {}, {}, -1, 2},
      {"f(*a, *b)", 1, {}, {}, 2, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    test::log_lines log;
    source src(r.text);
    // This scope declares f first, so a, b and c are slots 1 to 3 here, not 0 to 2 as in
    // expression().
    scope s = locals({"f", "a", "b", "c"});
    auto* call = as<method_call_node>(keep(parse_postfix_expression(*env, src.in, s)));
    ASSERT_TRUE(call);
    EXPECT_TRUE(src.in.at_end());
    EXPECT_EQ(log.count(log_level::err, "Malformed argument list"), r.malformed);
    const argument_spec& args = call->arguments();
    std::vector<int> positional;
    for (const ast_ptr& p : args.positional) positional.push_back(slot(p));
    EXPECT_EQ(positional, r.positional);
    // The expected names are turned into strings so that the vectors compare by text and not by
    // pointer.
    std::vector<std::string> names, expected_names(r.named.begin(), r.named.end());
    for (const keyword_argument& k : args.keywords) names.push_back(k.name.text());
    EXPECT_EQ(names, expected_names);
    // Without a star argument the pointer is null, which is mapped to the table's -1.
    EXPECT_EQ(args.star ? slot(args.star) : -1, r.star);
    EXPECT_EQ(args.double_star ? slot(args.double_star) : -1, r.double_star);
  }
  // The later of two equal names wins.
  source src("f(:x a, :x b)");
  scope s = locals({"f", "a", "b"});
  test::log_lines log;
  auto* call = as<method_call_node>(keep(parse_postfix_expression(*env, src.in, s)));
  ASSERT_TRUE(call);
  // The keyword x keeps b, slot 2, and not the a given first, slot 1.
  EXPECT_EQ(slot(call->arguments().keywords.at(0).value), 2);
}

TEST_F(parser_test, argument_counts_beyond_127_are_logged_and_kept) {
  // Each form serves as a printf format. The first has no conversion, so the number is ignored;
  // the second makes the distinct names k0 to k127, because a repeated name would be logged as
  // malformed too and would shrink the count.
  for (const char* form : {"a, ", ":k%d a, "}) {
    std::string text = "f(";
    // 128 is the first count beyond the limit. Each piece ends in a comma, so the list ends in one
    // as well, which is allowed.
    for (int i = 0; i < 128; ++i) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, form, i);
      text += buffer;
    }
    text += ")";
    test::log_lines log;
    source src(text);
    scope s = locals({"f", "a"});
    auto* call = as<method_call_node>(keep(parse_postfix_expression(*env, src.in, s)));
    ASSERT_TRUE(call);
    EXPECT_EQ(log.count(log_level::err, "Malformed argument list"), 1) << form;
    EXPECT_EQ(call->arguments().positional.size() + call->arguments().keywords.size(), 128u) << form;
  }
}

TEST_F(parser_test, tokens_that_cannot_continue_an_argument_list) {
  test::log_lines log;
  // After the argument b only a comma or the closing parenthesis can follow, so c at column 5 is
  // refused. The logged line names the token and its position, while the thrown message stays
  // general.
  test::failure f = expression_fails("a(b c)");
  EXPECT_EQ(f.message, "Illegal token in argument list.");
  EXPECT_EQ(f.column, 5);
  ASSERT_EQ(errors_of(log).size(), 1u);
  EXPECT_EQ(errors_of(log)[0],
            "Illegal token in argument list: WORD ('c') [File: 'test' Line: 1 Column: 5]");

  // Here the text ends inside the list, so there is no token to call illegal and the message is a
  // different one.
  EXPECT_EQ(expression_fails("a(b").message, "Access past end of line");
  // The colon announces a keyword, so a word must come next; the plus sign is not one.
  EXPECT_EQ(expression_fails("a(:+ b)").message, "expected word");
}

}  // namespace
}  // namespace fenmoor::quillon
