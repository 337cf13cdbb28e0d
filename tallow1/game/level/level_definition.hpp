#pragma once
// Level definitions in scene-script files: what follows the top-level keyword "level".
//
//   level NAME[?[SUFFIX]]... {, NAME...} "{" statement... "}"
//
// Every "?" replaces each name N so far by N0S, N1S and N2S (S the optional suffix word). Each
// named level is taken from the level registry, or made there when new, and every statement of
// the body applies to every listed level in order (a level listed twice gets everything twice):
//
//   map = WORD ;                          the tile map attached on the first get_level
//   zone Z {, Z.SUB...} [: BASE] ( ; | "{" zone statement... "}" )
//   code TAG "{" (on HANDLER)... "}"       handlers bound to a map-cell tag
//   on HANDLER                             the level's own handlers
//
// Zone statements: "on" EVENT {, EVENT} ACTION-BLOCK (one chain shared by every event and zone),
// "background" MAP "{" layer... "}", "foreground" MAP "{" layer... "}", and WORD "=" EXPR ";" (a
// property). Layer statements: lit; offset = INT, INT; scroll = PAIR; auto_scroll = PAIR;
// repeat = none|x|y|both (other words change nothing); alpha = EXPR; color = EXPR. A PAIR is one or
// two rationals ("n" or "n/d"); scroll stores 1 minus the written value.
//
// Errors are parse errors at the offending token ("Unexpected token", "Error parsing background
// layer.", the scanner's own); a body cut off by the end of the text is one too. What was applied
// before an error stays applied. A header may expand to at most max_level_names names.

#include <cstddef>

#include "core/token_scanner.hpp"

namespace fenmoor::tallow {

inline constexpr std::size_t max_level_names = 729;  // six "?" on one name

// Reads one definition, the scanner standing after the word "level".
void parse_level_definition(token_scanner& in);

}  // namespace fenmoor::tallow
