#pragma once
// Reading scene-script statements into action chains.
//
// Statements: "label" N ":" (the rest of the block becomes the chain of N), "jump" N ";",
// "return" ";", "if" C "{...}" [else ...], "while" C "{...}", "meanwhile" "{...}",
// "switch" X "{ case v, w: ... default: ... }", "cutscene" "{...}", commands (target word, command
// word, arguments separated by "," then ";"), speech (speaker word, text, then ";" or a block of
// answers) and expression statements (an expression then ";"). A statement that begins with one of
// the eight statement keywords is always that statement; a command or speech that does not parse is
// read again, from the same place, as an expression statement.
//
// Every call carries the block's jump table and whether the statements lie inside a cutscene
// (which makes "return" end the cutscene first). Syntax errors are the scanner's parse_errors.
// Blocks nested deeper than max_statement_depth fail, so hostile text cannot exhaust the stack.

#include "core/managed_object.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/control_actions.hpp"

namespace fenmoor::tallow {

// Deepest nesting of statement blocks the parser accepts; each "else if" of a chain counts twice.
inline constexpr int max_statement_depth = 256;

// One statement, or an empty chain when the statement list ends here (at the end of the input,
// at "}", or at the words "case" and "default"; nothing is consumed then).
gc_ptr<action> parse_statement(token_scanner& in, const gc_ptr<jump_table>& table, bool in_cutscene);
// Statements up to the end of the block, linked into one chain (empty for no statements).
gc_ptr<action> parse_statements(token_scanner& in, const gc_ptr<jump_table>& table, bool in_cutscene);
// The optional "else" part of an "if": "else" "{...}", "else if ..." (nesting), or nothing (an
// empty chain).
gc_ptr<action> parse_else(token_scanner& in, const gc_ptr<jump_table>& table, bool in_cutscene);

}  // namespace fenmoor::tallow
