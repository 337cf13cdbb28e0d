#pragma once
// The quillon parser: a recursive-descent parser over the token scanner that builds syntax trees
// (ast.hpp) and compiles every function body as soon as its parse ends.
//
// Every parse function takes the environment being compiled for, the token scanner and the
// compile-time scope, consumes the tokens of its form and answers the new node. Operations on
// constants are folded while the tree is built (fold.hpp), so an expression may come back as a
// literal_node holding the computed value.
//
// Errors: the first malformed construct ends the parse with a parse_error raised through the
// scanner, carrying the file, line and column of the offending token. Recoverable faults
// ("Malformed argument list", "Tuple of illegal size %s") are only logged at level "err".
//
// Statement level (parse_statement): if, while and for (each with an optional else), with, async
// with an optional capture list, return (an expression is required), break, continue, blocks and
// expression statements. Inside a block, `var` / `const` declare locals (the rest of the block is
// their body) and `alias` binds a name to an expression node that is compiled at every use.
//
// Expression levels, loosest first:
//   assignment, augmented assignment (|= ^= &= <<= >>= += -= *= /= %=), c ? a : b   (parse_expression)
//   comma: only one element is meaningful                                          (parse_tuple)
//   or, ||  (right-associative)                                                    (parse_or_expression)
//   and, && (right-associative)                                                    (parse_and_expression)
//   precedence 2: <= >= < > == != (at most one per level)                         (parse_binary_expression)
//   precedence 3 to 8: |, ^, &, << >>, + -, * / %  (left-associative)
//   prefix - ~ ! not ++ --                                                         (parse_unary_expression)
//   postfix calls, method calls, attributes, indexing                              (parse_postfix_expression)
//   literals, names, ( ), [list], {dict} or {set}, @word, $var, function literals
//
// Double-quoted strings are translatable text (string objects), single-quoted ones plain strings.

#include <cstdint>
#include <span>

#include "core/token_scanner.hpp"
#include "quillon/ast.hpp"
#include "quillon/code.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class environment;
class function;
class scope;

// One entry of the binary operator table.
struct binary_operator {
  const char* token;
  op opcode;
  int precedence;    // higher binds tighter
  bool chains;       // the level looks for further operators after applying this one
  bool augmentable;  // token followed by "=" is an augmented assignment
};

struct unary_operator {
  const char* token;
  op opcode;
};

// The 16 binary operators and the 6 prefix operators, in the order they are tried.
std::span<const binary_operator> binary_operators() noexcept;
std::span<const unary_operator> unary_operators() noexcept;

// The precedence below which parse_binary_expression hands over to parse_unary_expression.
inline constexpr int unary_precedence = 9;

// --- statements ---

// One statement; "Expected: statement" at the end of input.
ast_ptr parse_statement(environment& env, token_scanner& in, const scope& s);
// The statements of a block in a block scope of their own, up to (not including) a "}" or the end
// of input. An empty block is a null_statement_node, one statement is itself, more nest to the
// left in sequence_nodes.
ast_ptr parse_statement_list(environment& env, token_scanner& in, const scope& s);
// "else" and a statement, or a null_statement_node when no "else" follows.
ast_ptr parse_else(environment& env, token_scanner& in, const scope& s);

// --- expressions ---

// A full expression: assignment, augmented assignment and the conditional operator over tuple
// expressions.
ast_ptr parse_expression(environment& env, token_scanner& in, const scope& s);
// The same with or-expressions as operands, for declarations whose values are separated by
// commas (module-level const, alias and var).
ast_ptr parse_declared_value(environment& env, token_scanner& in, const scope& s);
// A comma-separated list of or-expressions; any length other than 1 logs "Tuple of illegal size
// %s". Answers the first element.
ast_ptr parse_tuple(environment& env, token_scanner& in, const scope& s);
ast_ptr parse_or_expression(environment& env, token_scanner& in, const scope& s);
ast_ptr parse_and_expression(environment& env, token_scanner& in, const scope& s);
// Levels 0 to 8 of the binary operator table; level 9 is parse_unary_expression.
ast_ptr parse_binary_expression(environment& env, token_scanner& in, const scope& s, int precedence);
ast_ptr parse_unary_expression(environment& env, token_scanner& in, const scope& s);
ast_ptr parse_postfix_expression(environment& env, token_scanner& in, const scope& s);

// The parenthesised arguments of a call, "(" to ")". Arguments out of order, duplicate names and
// more than 127 positional or named arguments are logged as "Malformed argument list" and added
// all the same; a token that cannot continue the list fails with "Illegal token in argument list.".
argument_spec parse_argument_list(environment& env, token_scanner& in, const scope& s);

// A literal holding a plain string value.
ast_ptr make_string_literal(const qstring& text);
// A literal holding a function as an object value.
ast_ptr make_function_literal(const gc_ptr<function>& f);

// --- functions ---

// The parameter list "(" ... ")" and body "{" ... "}" of a function, compiled. The body sees its
// parameters and locals, then the symbols of the enclosing scope's module and its imports; never
// the enclosing function's locals. A method gets the implicit first parameter "this". Defaults
// must fold to constants ("argument default value must be constant").
gc_ptr<function> parse_function(environment& env, token_scanner& in, const scope& enclosing, bool is_method);

}  // namespace fenmoor::quillon
