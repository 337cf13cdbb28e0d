#pragma once
// Helpers shared by the parser's source files; not for use outside the parser.

#include <cstdint>
#include <string>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include "core/token_scanner.hpp"
#include "quillon/ast.hpp"
#include "util/error.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon::parser_detail {

// Bounds the recursion of the parser, so that deeply nested input ends in a parse error instead of
// exhausting the native stack. Every recursive production holds one while it runs.
class nesting_guard {
public:
  static constexpr int max_depth = 1000;

  explicit nesting_guard(const token_scanner& in) {
    if (++depth() > max_depth) {
      --depth();
      in.fail("Expression or statement nested too deeply.");
    }
  }
  ~nesting_guard() { --depth(); }
  nesting_guard(const nesting_guard&) = delete;
  nesting_guard& operator=(const nesting_guard&) = delete;

private:
  static int& depth() noexcept {
    thread_local int d = 0;
    return d;
  }
};

// The node of a name, resolved while the scanner still stands on the name's token (so that
// "Unable to resolve name" points at the name), then the token is taken.
template <class Scope>
ast_ptr resolve_word(token_scanner& in, const Scope& s) {
  if (in.at_end() || in.peek().kind != token_kind::word) in.expect_word();  // fails "expected word"
  ast_ptr node = s.lookup(in.peek().text, in);
  in.skip();
  return node;
}

// The literal held by a node, or null.
inline const literal_node* as_literal(const ast_ptr& node) noexcept {
  return node ? dynamic_cast<const literal_node*>(node.get()) : nullptr;
}

// Adds the position of the scanner's current token (file, line, column) to an error that is
// leaving the parser without one, such as a script error of a call folded while compiling.
template <class E>
void add_position(E& e, const token_scanner& in) {
  const token* t = in.current();
  if (!t) return;
  if (!boost::get_error_info<file_name_info>(e)) e << file_name_info(t->file.text());
  if (!boost::get_error_info<line_info>(e)) e << line_info(t->line);
  if (!boost::get_error_info<column_info>(e)) e << column_info(t->column);
}

}  // namespace fenmoor::quillon::parser_detail
