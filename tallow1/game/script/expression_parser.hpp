#pragma once
// Reading scene-script expressions from a token scanner.
//
// Precedence, loosest first: "?:" (nesting to the right), "||", "&&", the comparisons (which do
// not chain: a < b < c stops after a < b), "+" "-", "*" "/" "%", then the unary level: "++x",
// "--x", "!e", and primaries with their postfixes ("." name, "." name "=" e, "[" e "]"). Primaries:
// "(" e ")", integer literals (low 32 bits), single-quoted strings (interned), runs of double-quoted
// strings (one translatable string), "once" name, name "++", name "--", name "=" e, name op"=" e,
// name "(" arguments ")" and plain names (game variables).
//
// Every node is built with the expression constructor, so constant subtrees fold while parsing.
// Syntax errors are the scanner's parse_errors; so is nesting deeper than max_expression_depth,
// which keeps hostile text from exhausting the stack.

#include <utility>

#include <boost/rational.hpp>

#include "core/token_scanner.hpp"
#include "tallow1/game/script/expression.hpp"

namespace fenmoor::tallow {

// Deepest nesting of unary forms, parentheses and right-hand sides the parser accepts.
inline constexpr int max_expression_depth = 200;

struct operator_entry {
  const char* text;
  expression_type type;
  int level;
  bool chains;
  bool augmentable;
};

// The binary operators in matching order.
extern const operator_entry operator_table[13];

// One expression; the scanner is left on the first token after it.
expression parse_expression(token_scanner& in);
// The unary level (level 9).
expression parse_unary_expression(token_scanner& in);
// One precedence level, 0 to 9 (9 is the unary level).
expression parse_operator_level(token_scanner& in, int level);

// "x" or "x/d", optionally followed by "," and a second such value; one value gives the pair
// (x, x). A zero divisor or an integer beyond 32 bits throws boost::bad_rational.
std::pair<boost::rational<int>, boost::rational<int>> read_rational_pair(token_scanner& in);

}  // namespace fenmoor::tallow
