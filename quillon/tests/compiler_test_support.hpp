#pragma once
// Helpers shared by the syntax-tree, folding, scope, compiler and builtin tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quillon/ast.hpp"
#include "quillon/builtins.hpp"
#include "quillon/code_builder.hpp"
#include "quillon/fold.hpp"
#include "quillon/tests/test_support.hpp"
#include "util/log.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::quillon::test {

// Collects the level and text of every log line written while it exists, but for the collector's
// reports of its collections, which may come at any allocation of a script run.
class log_lines : public ::fenmoor::testing::recording_logger {
public:
  log_lines() : recording_logger(collector_reports::left_out) {}

  // How many lines at the level have exactly the text.
  int count(int level, const std::string& text) const {
    int n = 0;
    for (const auto& [l, t] : messages()) n += (l == level && t == text);
    return n;
  }
};

inline ast_ptr lit(const value& v) { return make_literal(v); }
inline ast_ptr lit(int i) { return make_literal(value(i)); }
inline ast_ptr local(int slot) { return make_node<local_variable_node>(slot); }
inline ast_ptr global(int index) { return make_node<global_variable_node>(index); }
inline ast_ptr stmt(const ast_ptr& e) { return make_node<expression_statement_node>(e); }
inline ast_ptr seq(const ast_ptr& a, const ast_ptr& b) { return make_node<sequence_node>(a, b); }
inline ast_ptr nothing() { return make_node<null_statement_node>(); }

// The builtin function object of that name, as a literal node (what the environment binds).
inline ast_ptr builtin(const std::string& name) {
  for (const builtin_function& b : builtin_functions())
    if (name == b.name) return make_literal(value(native_function::make(b.function, b.constexpr_flag)));
  ADD_FAILURE() << "no builtin " << name;
  return ast_ptr();
}

inline std::vector<int> bytes_of(const code_builder& b) {
  return std::vector<int>(b.bytes().begin(), b.bytes().end());
}
inline std::vector<int> bytes_of(const code& c) {
  return std::vector<int>(c.instructions().begin(), c.instructions().end());
}

// Compiles the node into a fresh builder starting at the given depth.
inline std::vector<int> compile_bytes(const ast_ptr& node, int depth = 0, int* depth_after = nullptr) {
  code_builder b;
  b.depth = depth;
  node->compile(b);
  if (depth_after) *depth_after = b.depth;
  return bytes_of(b);
}

// The identifier index of a name in a builder (-1 when absent).
inline int identifier_index(const code_builder& b, const char* name) {
  const qstring q(name);
  for (std::size_t i = 0; i < b.identifiers().size(); ++i)
    if (b.identifiers()[i] == q) return static_cast<int>(i);
  return -1;
}

}  // namespace fenmoor::quillon::test
