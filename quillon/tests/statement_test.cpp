// The statement level of the parser, blocks and their local slots, and function definitions.

#include <gtest/gtest.h>

#include <string>

#include "quillon/execution_context.hpp"
#include "quillon/function.hpp"
#include "quillon/tests/parser_test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::as;
using test::is;
using test::literal_value;
using test::slot;
using test::source;

class statement_test : public test::parser_fixture {
protected:
  // The first positional argument of the call in an expression statement.
  static ast_ptr argument_of(const ast_ptr& statement, std::size_t i = 0) {
    auto* s = as<expression_statement_node>(statement);
    if (!s) return ast_ptr();
    auto* call = as<method_call_node>(s->expression());
    if (!call || call->arguments().positional.size() <= i) return ast_ptr();
    return call->arguments().positional[i];
  }

  gc_ptr<function> function_of(const std::string& text, bool method = false) {
    source src(text);
    scope s(m);
    gc_ptr<function> f = parse_function(*env, src.in, s, method);
    EXPECT_TRUE(src.in.at_end()) << src.rest();
    return f;
  }

  value call(const gc_ptr<function>& f, std::initializer_list<value> positional) {
    argument_list args;
    for (const value& v : positional) args.push_back(v);
    return call_method(object_ptr(f), nullptr, qstring("op_call"), args);
  }
};

// --- control statements ---

TEST_F(statement_test, missing_else_branches_are_null_statements) {
  for (const char* text : {"if (a) abs(b);", "while (a) abs(b);", "for (x : xs) abs(x);"}) {
    SCOPED_TRACE(text);
    ast_ptr node = statements(text);
    ast_ptr else_branch;
    if (auto* n = as<if_node>(node)) else_branch = n->else_branch();
    if (auto* n = as<while_node>(node)) else_branch = n->else_branch();
    if (auto* n = as<for_node>(node)) else_branch = n->else_branch();
    EXPECT_TRUE(is<null_statement_node>(else_branch));
  }
}

TEST_F(statement_test, else_branches_and_the_scope_of_loop_variables) {
  auto* w = as<while_node>(statements("while (a) abs(b); else abs(c);"));
  ASSERT_TRUE(w);
  EXPECT_EQ(slot(argument_of(w->else_branch())), 2);

  // Slot 4 holds the iterator, 5 the loop variable; the else branch sees it.
  auto* f = as<for_node>(statements("for (x : xs) abs(x); else abs(x);"));
  ASSERT_TRUE(f);
  EXPECT_EQ(slot(f->iterable()), 3);
  EXPECT_EQ(slot(argument_of(f->body())), 5);
  EXPECT_EQ(slot(argument_of(f->else_branch())), 5);

  // The iterable is parsed before the loop variable exists.
  auto* shadow = as<for_node>(statements("for (x : x) abs(x);", {"x"}));
  ASSERT_TRUE(shadow);
  EXPECT_EQ(slot(shadow->iterable()), 0);
  EXPECT_EQ(slot(argument_of(shadow->body())), 2);

  // with keeps its context value in a reserved slot.
  auto* with = as<with_node>(statements("with (a) { var v = 1; abs(v); }"));
  ASSERT_TRUE(with);
  auto* declaration = as<local_variable_declaration_node>(with->body());
  ASSERT_TRUE(declaration);
  EXPECT_EQ(slot(argument_of(declaration->body())), 5);
}

TEST_F(statement_test, local_slots_follow_declaration_order) {
  m->symbols[qstring("xs")] = test::global(0);
  // Parameters a and b hold slots 0 and 1.
  ast_ptr list = statements("for (i : xs) { var v = i; abs(v); } var w = 0; abs(w);", {"a", "b"});
  auto* sequence = as<sequence_node>(list);
  ASSERT_TRUE(sequence);
  auto* loop = as<for_node>(sequence->first());
  ASSERT_TRUE(loop);
  auto* v = as<local_variable_declaration_node>(loop->body());
  ASSERT_TRUE(v);
  EXPECT_EQ(slot(v->initializer()), 3);          // i
  EXPECT_EQ(slot(argument_of(v->body())), 4);   // v
  // After the loop the next local reuses slot 2.
  auto* w = as<local_variable_declaration_node>(sequence->second());
  ASSERT_TRUE(w);
  EXPECT_EQ(slot(argument_of(w->body())), 2);

  // Sibling blocks hand out the same slots.
  auto* siblings = as<sequence_node>(statements("{ var x = 1; abs(x); } { var y = 2; abs(y); }", {}));
  ASSERT_TRUE(siblings);
  auto* x = as<local_variable_declaration_node>(siblings->first());
  auto* y = as<local_variable_declaration_node>(siblings->second());
  ASSERT_TRUE(x && y);
  EXPECT_EQ(slot(argument_of(x->body())), 0);
  EXPECT_EQ(slot(argument_of(y->body())), 0);
}

TEST_F(statement_test, declarations_chain_and_see_only_earlier_names) {
  // var p = 1, q = p;  p in slot 1, q in slot 2, and q's value reads p.
  auto* p = as<local_variable_declaration_node>(statements("var p = 1, q = p; abs(q);", {"a"}));
  ASSERT_TRUE(p);
  EXPECT_TRUE(literal_value(p->initializer()) == value(1));
  auto* q = as<local_variable_declaration_node>(p->body());
  ASSERT_TRUE(q);
  EXPECT_EQ(slot(q->initializer()), 1);
  EXPECT_EQ(slot(argument_of(q->body())), 2);

  // var a = a; reads the enclosing a, and fails when there is none.
  auto* shadow = as<local_variable_declaration_node>(statements("var a = a; abs(a);", {"a"}));
  ASSERT_TRUE(shadow);
  EXPECT_EQ(slot(shadow->initializer()), 0);
  EXPECT_EQ(slot(argument_of(shadow->body())), 1);
  EXPECT_EQ(statements_fail("var z = z;").message, "Unable to resolve name: 'z'");

  // const is var; the declaration's body is the rest of the block only.
  auto* block = as<sequence_node>(statements("{ const k = 2; abs(k); } abs(a);"));
  ASSERT_TRUE(block);
  EXPECT_TRUE(is<local_variable_declaration_node>(block->first()));
  EXPECT_EQ(slot(argument_of(block->second())), 0);
}

TEST_F(statement_test, blocks_and_sequences) {
  EXPECT_TRUE(is<null_statement_node>(statements("")));
  EXPECT_TRUE(is<null_statement_node>(statements("{}")));
  EXPECT_TRUE(is<expression_statement_node>(statements("{ abs(a); }")));
  // Sequences nest to the left.
  auto* outer = as<sequence_node>(statements("abs(a); abs(b); abs(c);"));
  ASSERT_TRUE(outer);
  EXPECT_EQ(slot(argument_of(outer->second())), 2);
  auto* inner = as<sequence_node>(outer->first());
  ASSERT_TRUE(inner);
  EXPECT_EQ(slot(argument_of(inner->first())), 0);
  EXPECT_EQ(slot(argument_of(inner->second())), 1);
}

TEST_F(statement_test, aliases_stand_for_their_node_at_every_use) {
  auto* both = as<sequence_node>(statements("alias n = abs(a); abs(n); abs(n, n);"));
  ASSERT_TRUE(both);
  const ast_ptr first = argument_of(both->first());
  ASSERT_TRUE(is<method_call_node>(first));
  EXPECT_EQ(argument_of(both->second(), 0), first);
  EXPECT_EQ(argument_of(both->second(), 1), first);
  // An alias takes no slot: the next local is slot 4.
  auto* v = as<local_variable_declaration_node>(statements("alias n = a; var v = n; abs(v);"));
  ASSERT_TRUE(v);
  EXPECT_EQ(slot(v->initializer()), 0);
  EXPECT_EQ(slot(argument_of(v->body())), 4);
}

TEST_F(statement_test, async_captures) {
  auto* block = as<async_node>(statements("async (a, b = 2 * c) abs(a, b);", {"a", "c"}));
  ASSERT_TRUE(block);
  ASSERT_EQ(block->captures().size(), 2u);
  EXPECT_EQ(slot(block->captures()[0]), 0);  // the enclosing a
  auto* product = as<binary_expression_node>(block->captures()[1]);
  ASSERT_TRUE(product);
  EXPECT_EQ(slot(product->right()), 1);      // the enclosing c
  EXPECT_EQ(slot(argument_of(block->body(), 0)), 0);
  EXPECT_EQ(slot(argument_of(block->body(), 1)), 1);

  for (const char* text : {"async abs(1);", "async () abs(1);"})
    EXPECT_TRUE(as<async_node>(statements(text))->captures().empty()) << text;
  EXPECT_EQ(as<async_node>(statements("async (a,) abs(a);"))->captures().size(), 1u);

  // Locals of the enclosing code are not visible unless captured.
  EXPECT_EQ(statements_fail("async abs(c);").message, "Unable to resolve name: 'c'");
  const test::failure f = statements_fail("async (zz) abs(1);");
  EXPECT_EQ(f.message, "Unable to resolve name: 'zz'");
  EXPECT_EQ(f.column, 8);
}

TEST_F(statement_test, statement_errors) {
  struct row {
    const char* text;
    const char* message;
    int line;
    int column;
  };
  const row rows[] = {
      {"return;", "expected word", 1, 7},
      {"if (a) var x = 1;", "Unable to resolve name: 'var'", 1, 8},
      {"a += b = c;", "expected symbol ';'", 1, 8},
      {"c ? a : b ? a : b;", "expected symbol ';'", 1, 11},
      {"if (a)\n", "Expected: statement", 1, 6},
      {"for (x xs) abs(x);", "expected symbol ':'", 1, 8},
      {"while a abs(a);", "expected symbol '('", 1, 7},
      {"{ abs(a);", "expected symbol '}'", 1, 9},
      {"abs(a)\nabs(b);", "expected symbol ';'", 2, 1},
      {"break", "expected symbol ';'", 1, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const test::failure f = test::fails([&] {
      source src(r.text);
      scope s = locals({"a", "b", "c", "xs"});
      parse_statement(*env, src.in, s);
    });
    EXPECT_TRUE(f.parse_error);
    EXPECT_EQ(f.message, r.message);
    EXPECT_EQ(f.file, "test");
    EXPECT_EQ(f.line, r.line);
    EXPECT_EQ(f.column, r.column);
  }
}

// --- function definitions ---

TEST_F(statement_test, parameters_and_defaults) {
  EXPECT_TRUE(function_of("() {}")->parameters().empty());
  ASSERT_EQ(function_of("() {}", true)->parameters().size(), 1u);
  EXPECT_EQ(function_of("() {}", true)->parameters()[0].name.text(), "this");

  m->symbols[qstring("limit")] = test::lit(7);
  gc_ptr<function> f = function_of("(a, b = 2, c = limit * 2, d = null,) { return b; }");
  ASSERT_EQ(f->parameters().size(), 4u);
  EXPECT_TRUE(f->parameters()[0].default_value.is_null_object());
  EXPECT_TRUE(f->parameters()[1].default_value == value(2));
  EXPECT_TRUE(f->parameters()[2].default_value == value(14));
  EXPECT_TRUE(f->parameters()[3].default_value.is_null_object());

  // Parameters hold slots 0.. (after this for a method), locals follow.
  EXPECT_TRUE(call(function_of("(a, b) { var c = a * 10 + b; return c; }"), {value(4), value(2)}) == value(42));
  EXPECT_TRUE(call(function_of("(a, b) { return b; }", true), {value(0), value(1), value(2)}) == value(2));
  // A repeated name: the body sees the second parameter.
  EXPECT_TRUE(call(function_of("(a, a) { return a; }"), {value(1), value(2)}) == value(2));
  // Without return the result is null.
  EXPECT_TRUE(call(function_of("(a) { a + 1; }"), {value(1)}).is_null_object());
}

TEST_F(statement_test, loops_with_break_continue_and_else_run) {
  // Compiled and run: break leaves the loop past its else part, continue goes on with the next
  // round, and both drop the locals of the rounds they leave.
  struct row {
    const char* text;
    int result;
  };
  const row rows[] = {
      // while: 1 + 2 + 4 + 5, then break at 6.
      {"() { var i = 0; var s = 0; while (i < 10) { i += 1; if (i == 3) continue; if (i == 6) break; s += i; }"
       " else { s += 100; } return s; }",
       12},
      // while ending normally runs its else part.
      {"() { var i = 0; var s = 0; while (i < 4) { i += 1; if (i == 3) continue; s += i; } else { s += 100; }"
       " return s; }",
       107},
      // for: negatives skipped, the else part when no 0 stops it.
      {"() { var s = 0; for (x : [1, -2, 3]) { var y = x; if (y < 0) continue; if (y == 0) break; s += y; }"
       " else { s += 1000; } return s; }",
       1004},
      {"() { var s = 0; for (x : [1, 0, 5]) { var y = x; if (y < 0) continue; if (y == 0) break; s += y; }"
       " else { s += 1000; } return s; }",
       1},
      // Nested: the inner while breaks and continues, the outer for continues; the inner else part
      // never runs, the outer one once at the end. Each step appends a digit.
      {"() { var s = 0; for (x : [1, 3, 2]) { var j = 0;"
       "   while (true) { j += 1; var k = j; if (k > x) break; if (k == 2) continue; s = s * 10 + k; }"
       "   else { s = s * 10 + 7; }"
       "   if (x == 3) continue; s = s * 10 + 9; }"
       " else { s = s * 10 + 8; } return s; }",
       1913198},
      // break and continue in a for inside a while, the while's own break after it.
      {"() { var n = 0; var s = 0; while (true) { n += 1; for (x : [1, 2, 3]) { if (x == n) continue;"
       "   if (x > n) break; s += x; } if (n == 3) break; } else { s = -1; } return s; }",
       4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(call(function_of(r.text), {}), value(r.result));
  }
}

TEST_F(statement_test, conditions_of_and_or_not_branch_on_the_truth_of_each_operand) {
  // Every mix of true and false operands (bools and ints) through conditions of if, while and ?:
  // built from &&, ||, ! and equality tests, against the same conditions computed here.
  gc_ptr<function> f = function_of(
      "(a, b, c) { var r = 0;"
      " if (a && b || c) r += 1;"
      " if (!(a || b) && !c) r += 2; else r += 4;"
      " if (!(a && !b)) r += 8;"
      " if (a == b || !(c != a) || b == 0) r += 2048;"
      " if (a && (b || !c)) r += 16; else if (!a || b) r += 32;"
      " var n = 0; while ((a || b) && n < 2 && !c) n += 1; else r += 64;"
      " r += ((b || a && c) ? 128 : 256);"
      " return r + n * 1024; }");
  const value operands[] = {value(true), value(false), value(0), value(7)};
  for (const value& a : operands)
    for (const value& b : operands)
      for (const value& c : operands) {
        const bool x = a.to_bool(), y = b.to_bool(), z = c.to_bool();
        int r = 0;
        if ((x && y) || z) r += 1;
        r += !(x || y) && !z ? 2 : 4;
        if (!(x && !y)) r += 8;
        if (a == b || c == a || b == value(0)) r += 2048;
        if (x && (y || !z))
          r += 16;
        else if (!x || y)
          r += 32;
        const int n = (x || y) && !z ? 2 : 0;
        r += 64;
        r += (y || (x && z)) ? 128 : 256;
        SCOPED_TRACE(a.to_string() + " " + b.to_string() + " " + c.to_string());
        EXPECT_EQ(call(f, {a, b, c}), value(r + n * 1024));
      }
}

TEST_F(statement_test, and_or_after_comparisons_answer_the_deciding_operand) {
  // A comparison decides with its bool; otherwise the operand after it is the result, as it is.
  gc_ptr<function> f = function_of(
      "(a, b, c, k) { if (k == 0) return a == b && c; if (k == 1) return a != b || c;"
      " if (k == 2) return a == 7 && b == 7 && c; return a == 0 || b != c || c; }");
  const value operands[] = {value(true), value(false), value(0), value(7)};
  for (const value& a : operands)
    for (const value& b : operands)
      for (const value& c : operands) {
        const value expected[] = {a == b ? c : value(false), a != b ? value(true) : c,
                                  a == value(7) && b == value(7) ? c : value(false),
                                  a == value(0) || b != c ? value(true) : c};
        for (int k = 0; k < 4; ++k) {
          SCOPED_TRACE(a.to_string() + " " + b.to_string() + " " + c.to_string() + " " + std::to_string(k));
          EXPECT_EQ(call(f, {a, b, c, value(k)}).to_string(), expected[k].to_string());
        }
      }
}

TEST_F(statement_test, function_definition_errors) {
  struct row {
    const char* text;
    const char* message;
    int column;
  };
  const row rows[] = {
      {"(a, b = a) {}", "argument default value must be constant", 10},
      {"(a, b = abs(1)) {}", "argument default value must be constant", 15},
      {"a) {}", "expected symbol '('", 1},
      {"(a {}", "expected symbol ')'", 4},
      {"(a) return a;", "expected symbol '{'", 5},
      {"(a) { return a;", "expected symbol '}'", 15},
      // A function literal cannot read the locals of the function around it.
      {"(a) { var g = function () { return a; }; }", "Unable to resolve name: 'a'", 36},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const test::failure f = test::fails([&] { function_of(r.text); });
    EXPECT_TRUE(f.parse_error);
    EXPECT_EQ(f.message, r.message);
    EXPECT_EQ(f.column, r.column);
  }
  // Compile errors surface from the definition and name the function's place.
  const test::failure f = test::fails([&] { function_of("\n\n() { break; }"); });
  EXPECT_EQ(f.message, "'break' in non-loop context");
  EXPECT_EQ(f.file, "test");
  EXPECT_EQ(f.line, 3);
}

}  // namespace
}  // namespace fenmoor::quillon
