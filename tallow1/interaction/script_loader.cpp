/*
 * Turns script text into entries of the game's definition tables. load_all_scripts walks a folder
 * and hands each matching name to load_scripts, which tokenizes the whole file and passes a
 * scanner to read_script_definitions. That loop takes one keyword, finds its reader in keywords()
 * and calls it. A reader starts just after its keyword and must consume everything up to and
 * including its own closing ";" or "}", because the loop takes the next token as a keyword again.
 * Since some definitions build on stored ones, the order of files and of definitions within a file
 * matters.
 */
#include "tallow1/interaction/script_loader.hpp"

#include <cstdint>
#include <utility>

#include "core/lexer.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/entity/missile.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/script/expression_parser.hpp"
#include "tallow1/game/level/level_definition.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "util/fs/project_path.hpp"
#include "util/i18n/istring.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

// One STRING and the STRINGs right after it, joined.
std::string read_text(token_scanner& in) {
  std::string text = in.expect_string().text();
  while (!in.at_end() && in.peek().kind == token_kind::string) text += in.expect_string().text();
  return text;
}

istring display_text(const std::string& text) { return istring(text.c_str()); }

// True while a braced body goes on; at its "}" (consumed) false. A body cut off by the end of the
// text fails there.
bool in_body(token_scanner& in) {
  // At the end of the text there is no "}" to find, so this call raises the parse error; without
  // it the caller's loop would go on with no tokens left.
  if (in.at_end()) in.expect_symbol("}");
  if (!in.peek_is("}")) return true;
  in.skip();
  return false;
}

// The song joins the list only after its "}" has been read, so a parse error inside the body
// leaves no half-read song behind.
void read_song(token_scanner& in) {
  song_definition song;
  song.name = in.expect_word();
  song.title = display_text(in.expect_string().text());
  in.expect_symbol("{");
  while (in_body(in)) {
    song_line line;
    line.key = in.expect_word();
    line.text = display_text(in.expect_string().text());
    in.expect_symbol(";");
    song.lines.push_back(std::move(line));
  }
  song_list().push_back(std::move(song));
}

void read_book(token_scanner& in) {
  book_definition book;
  book.name = in.expect_word();
  book.title = display_text(in.expect_string().text());
  const bool unlocked = in.peek_word("unlocked");
  if (unlocked) in.skip();
  in.expect_symbol(";");
  // Stored as a copy, not moved, because book.name is still needed for the unlock below.
  book_list().push_back(book);
  if (unlocked) unlock_library_entry(book.name);
}

void read_ringtone(token_scanner& in) {
  ringtone_definition ringtone;
  ringtone.name = in.expect_word();
  ringtone.title = display_text(read_text(in));
  in.expect_symbol(";");
  ringtone_list().push_back(std::move(ringtone));
}

// Works on a copy and registers it after the closing brace, so a failure in the body leaves the
// earlier definition as it was.
void read_extra_scene(token_scanner& in) {
  const qstring name = in.expect_word();
  extra_scene_definition scene = get_extra_scene(name);
  // The copy may come from another entry, so the name has to be set again before registering.
  scene.name = name;
  in.expect_symbol("{");
  while (in_body(in)) {
    const qstring word = in.expect_word();
    if (word.text() == "on") {
      parse_event_handler(in, scene.handlers);
    } else if (word.text() == "name") {
      in.expect_symbol("=");
      scene.title = display_text(read_text(in));
      in.expect_symbol(";");
    } else {
      in.fail("Parse error in extra scene");
    }
  }
  register_extra_scene(std::move(scene));
}

void read_hint(token_scanner& in) {
  hint_definition hint(in.expect_word());
  in.expect_symbol("{");
  while (in_body(in)) {
    const std::string word = in.expect_word().text();
    if (word == "text") {
      in.expect_symbol("=");
      hint.text = display_text(in.expect_string().text());
    } else if (word == "keys") {
      in.expect_symbol("=");
      // Stops in front of the ";" and leaves it for the check shared by all hint statements.
      while (!in.peek_is(";")) {
        const qstring key = in.expect_word();
        bool known = false;
        for (int bit = 0; bit < 14 && !known; ++bit) {
          if (key.text() == abstract_key_names[bit]) {
            // The position in abstract_key_names is the bit number: the first and third names
            // together give 1 | 4 = 5. Repeating a name changes nothing.
            hint.keys |= std::int32_t{1} << bit;
            known = true;
          }
        }
        // An unknown key name is only logged and the hint still loads, whereas an unknown
        // statement word ends the parse.
        if (!known) log(log_level::err, "Unrecognized abstract key name: %s", key);
      }
    } else if (word == "hide" || word == "clear") {
      in.expect_keyword("if");
      expression condition = parse_expression(in);
      if (word == "hide") {
        hint.hide = std::move(condition);
      } else {
        hint.clear = std::move(condition);
        // Only "clear" resets this flag; a "hide" condition leaves it alone.
        hint.dismiss_on_keys = false;
      }
    } else {
      in.fail("Parse error in hint");
    }
    in.expect_symbol(";");
  }
  store_hint(hint);
}

void read_item(token_scanner& in) {
  const qstring name = in.expect_word();
  item_type item = get_item_type(name);
  item.name = name;
  in.expect_symbol("{");
  while (in_body(in)) {
    const qstring word = in.expect_word();
    if (word.text() == "on") {
      parse_event_handler(in, item.handlers);
      // A handler has no "=" and no closing ";" of the property form, so the rest of the loop must
      // be skipped.
      continue;
    }
    in.expect_symbol("=");
    expression value = parse_expression(in);
    in.expect_symbol(";");
    // Replaces a value inherited from the copied definition; a plain insert would keep the old
    // one. Any word is accepted as a property name here, so a misspelt one is stored without an
    // error.
    item.properties.insert_or_assign(word, std::move(value));
  }
  register_item_type(std::move(item));
}

using definition_reader = void (*)(token_scanner&);

struct keyword {
  qstring word;
  definition_reader read;
};

// A new top-level keyword needs a row here and a reader that takes only the scanner. The "on" row
// uses a lambda to supply the global event table as the second argument.
const std::vector<keyword>& keywords() {
  static const std::vector<keyword> table = {
      {qstring("song"), read_song},
      {qstring("book"), read_book},
      {qstring("ringtone"), read_ringtone},
      {qstring("level"), parse_level_definition},
      {qstring("on"), [](token_scanner& in) { parse_event_handler(in, global_event_table()); }},
      {qstring("extra_scene"), read_extra_scene},
      {qstring("hint"), read_hint},
      {qstring("achievement"), [](token_scanner& in) { read_achievement_block(in); }},
      {qstring("item"), read_item},
      {qstring("particle"), [](token_scanner& in) { read_particle_block(in); }},
      {qstring("missile"), [](token_scanner& in) { read_missile_block(in); }},
  };
  return table;
}

fs::path project_scripts_folder() { return fs::project_path() / "scripts"; }

}  // namespace

void read_script_definitions(token_scanner& in) {
  while (!in.at_end()) {
    const qstring word = in.expect_word();
    definition_reader read = nullptr;
    for (const keyword& k : keywords()) {
      if (k.word == word) {
        read = k.read;
        break;
      }
    }
    // No row matched, so there is no way to tell where this definition ends; parsing stops instead
    // of skipping ahead.
    if (!read) in.fail_formatted("Unexpected token at top level of script file: %s", word);
    read(in);
  }
}

void load_scripts(const std::string& file_name) { load_scripts(project_scripts_folder(), file_name); }

// Tokenizing finishes before the first definition is read, so a failure there stores nothing from
// this file.
void load_scripts(const fs::path& scripts_folder, const std::string& file_name) {
  log(log_level::nfo, "Loading script: %s", file_name);
  const std::string bytes = fs::read(scripts_folder, file_name);
  token_list tokens;
  tokenize(tokens, bytes.size(), bytes.data(), qstring(file_name), lexer_options{true, true, false});
  token_scanner in(tokens);
  read_script_definitions(in);
}

bool is_script_file_name(const std::string& name) {
  const std::string_view extension = ".script";
  // The length test must come first: for a shorter name the subtraction would wrap around and
  // compare would throw. For "intro.script" the comparison starts at 12 - 7 = 5.
  return name.size() >= extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

void load_all_scripts() { load_all_scripts(project_scripts_folder()); }

void load_all_scripts(const fs::path& scripts_folder) {
  const fs::listing names = scripts_folder.list();
  log(log_level::nfo, "Found %s potential script files", names.size());
  for (const std::string& name : names) {
    log(log_level::nfo, "==> %s", name);
    if (is_script_file_name(name)) load_scripts(scripts_folder, name);
  }
  log_info("Scripts loaded.");
}

}  // namespace fenmoor::tallow
