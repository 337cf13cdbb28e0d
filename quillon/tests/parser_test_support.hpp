#pragma once
// Helpers of the parser, module and evaluation tests: parsing a text in a prepared scope, reading
// back what a parse failure reported, and walking the nodes the parser built.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "quillon/ast.hpp"
#include "quillon/environment.hpp"
#include "quillon/parser.hpp"
#include "quillon/project_environment.hpp"
#include "quillon/scope.hpp"
#include "quillon/tests/compiler_test_support.hpp"
#include "quillon/tests/interpreter_test_support.hpp"

namespace fenmoor::quillon::test {

// A text, its tokens and a scanner over them; stays where it was made (the scanner points into the
// tokens).
struct source {
  explicit source(const std::string& text, const char* file = "test")
      : tokens(tokenize(text, qstring(file))), in(tokens) {}
  source(const source&) = delete;
  source& operator=(const source&) = delete;

  // The text of the current token, or "<end>".
  std::string rest() const { return in.at_end() ? "<end>" : in.peek().text.text(); }

  token_list tokens;
  token_scanner in;
};

// What a failed parse (or load, or evaluation) reported.
struct failure {
  bool thrown = false;
  bool parse_error = false;
  std::string message;
  std::string file;
  int line = 0;
  int column = 0;
};

inline failure fails(const std::function<void()>& f) {
  failure r;
  try {
    f();
  } catch (const fenmoor::error& e) {
    r.thrown = true;
    r.parse_error = dynamic_cast<const fenmoor::parse_error*>(&e) != nullptr;
    if (auto* d = boost::get_error_info<error_description_info>(e)) r.message = *d;
    if (auto* v = boost::get_error_info<file_name_info>(e)) r.file = *v;
    if (auto* v = boost::get_error_info<line_info>(e)) r.line = *v;
    if (auto* v = boost::get_error_info<column_info>(e)) r.column = *v;
  }
  return r;
}

// The node as T, or null when it is something else.
template <class T>
const T* as(const ast_ptr& node) {
  return node ? dynamic_cast<const T*>(node.get()) : nullptr;
}

template <class T>
bool is(const ast_ptr& node) {
  return node && dynamic_cast<const T*>(node.get()) != nullptr;
}

inline int slot(const ast_ptr& node) {
  auto* l = node ? dynamic_cast<const local_variable_node*>(node.get()) : nullptr;
  return l ? l->slot() : -1;
}

inline value literal_value(const ast_ptr& node) {
  auto* l = node ? dynamic_cast<const literal_node*>(node.get()) : nullptr;
  return l ? l->get() : value();
}

// An environment with the language's builtins whose module texts come from a table, and a module
// "m" to compile against.
class parser_fixture : public ::testing::Test {
protected:
  void SetUp() override {
    env = make_environment();
    define_language_builtins(*env);
    m = env->create_module(qstring("m"));
  }

  // A scope over m with the given locals declared in order (slots 0, 1, ...).
  scope locals(std::initializer_list<const char*> names) const {
    scope s(m);
    for (const char* n : names) s.declare(qstring(n));
    return s;
  }

  // The expression of the text, parsed with parse_expression in a scope whose locals are a, b, c,
  // x, y (slots 0 to 4); the whole text must be taken.
  ast_ptr expression(const std::string& text) {
    source src(text);
    scope s = locals({"a", "b", "c", "x", "y"});
    ast_ptr e = keep(parse_expression(*env, src.in, s));
    EXPECT_TRUE(src.in.at_end()) << text << ": stopped at " << src.rest();
    return e;
  }
  failure expression_fails(const std::string& text) {
    return fails([&] { expression(text); });
  }

  // The statements of the text (parse_statement_list) in a scope with the given locals.
  ast_ptr statements(const std::string& text, std::initializer_list<const char*> names = {"a", "b", "c", "xs"}) {
    source src(text);
    scope s = locals(names);
    ast_ptr e = keep(parse_statement_list(*env, src.in, s));
    EXPECT_TRUE(src.in.at_end()) << text << ": stopped at " << src.rest();
    return e;
  }
  failure statements_fail(const std::string& text, std::initializer_list<const char*> names = {"a", "b", "c", "xs"}) {
    return fails([&] { statements(text, names); });
  }

  // Keeps a node alive for the rest of the test, so that raw pointers into it stay valid.
  ast_ptr keep(ast_ptr node) {
    kept.push_back(node);
    return node;
  }

  gc_ptr<test_environment> env;
  gc_ptr<module> m;
  std::vector<ast_ptr> kept;
};

}  // namespace fenmoor::quillon::test
