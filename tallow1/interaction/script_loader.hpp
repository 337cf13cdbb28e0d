#pragma once
// The scene-script files: every ".script" file of the "scripts" folder, read once at start-up in
// name order. A file is a sequence of top-level definitions, each opened by a keyword:
//
//   song WORD STRING "{" (WORD STRING ";")... "}"      appended to song_list
//   book WORD STRING [unlocked] ";"                    appended to book_list; "unlocked" also
//                                                      unlocks the library entry of the name
//   ringtone WORD TEXT ";"                             appended to ringtone_list
//   level ...                                          level definitions (level_definition.hpp)
//   on HANDLER                                         the global event table
//   extra_scene WORD "{" ... "}"                       the extra-scene registry
//   hint WORD "{" ... "}"                              the hint table
//   achievement WORD "{" ... "}"                       the achievement table
//   item WORD "{" ... "}"                              the item-type registry
//   particle WORD "{" ... "}"                          particle kinds
//   missile WORD "{" ... "}"                           missile kinds
//
// TEXT is one or more adjacent double-quoted strings, joined. Display texts become translatable
// istrings. Items and extra scenes start from a copy of the earlier definition of the name (or the
// empty name's entry) and so extend it; hints, particles and missiles replace; achievements change
// in place. Files are raw bytes (no text decoding), tokenized with "#" and "//" comments.
//
// Failures are parse errors at the offending token (or file_not_found for an unreadable file);
// nothing catches them here, so the files after a failing one are not read. Definitions stored
// before a failure stay stored.
//
// Main thread only.

#include <string>

#include "core/token_scanner.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::tallow {

// Reads the definitions of a token stream to its end.
void read_script_definitions(token_scanner& in);

// Loads one file of the folder (the project path's "scripts" folder when none is given), logging
// "Loading script: <name>".
void load_scripts(const std::string& file_name);
void load_scripts(const fs::path& scripts_folder, const std::string& file_name);

// The start-up loop: lists the folder, logs "Found <n> potential script files", then "==> <name>"
// for each name and loads the names that end in ".script" (".script" itself included), in byte
// order; last "Scripts loaded.".
void load_all_scripts();
void load_all_scripts(const fs::path& scripts_folder);
// Whether the start-up loop loads a listed name: it ends in ".script" (case matters).
bool is_script_file_name(const std::string& name);

}  // namespace fenmoor::tallow
