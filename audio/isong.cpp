/*
 * Compiles a song script into a flat program and loads the clips it plays. load_isong first fills
 * the clip table from the folder, then parse_isong tokenizes the script and a recursive reader
 * appends to the song. Each block is collected in a list of its own and then copied into the
 * enclosing one, which is how repeats and sections vanish from the result. Labels and conditions
 * stay in the program as names, to be looked up during playback.
 */
#include "audio/isong.hpp"

#include "audio/loader.hpp"
#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::audio {

clip_ptr isong::find_clip(const qstring& name) const {
  const auto it = clips.find(name);
  // An empty pointer in the table counts as missing too; an alias of an unknown clip leaves one
  // there.
  if (it == clips.end() || !it->second) {
    log_error("Audio clip not found: %s:%s", path_text, name);
    return clip_ptr();
  }
  return it->second;
}

namespace {

using instructions = std::vector<isong_instruction>;

class isong_reader {
public:
  isong_reader(isong& song, const token_list& tokens) : song_(song), scanner_(tokens) {}

  // Labels and variant lists are recognised at this level only, because a label is an index into
  // the main program and a block's instructions have no place there until the block is copied.
  void file() {
    while (!scanner_.at_end()) {
      if (scanner_.peek_is(colon_)) {
        label();
      } else if (scanner_.peek_word(variant_)) {
        variant_statement();
      } else {
        statement(song_.program);
      }
    }
  }

private:
  void label() {
    scanner_.expect_symbol(colon_);
    const qstring name = scanner_.expect_word();
    scanner_.expect_symbol(colon_);
    // The label marks the instruction added next. A label at the very end equals the program's
    // size, so jumping to it ends the program; a repeated label keeps its last place.
    song_.labels[name] = static_cast<std::int32_t>(song_.program.size());
  }

  void variant_statement() {
    scanner_.skip();
    song_.variants.push_back(scanner_.expect_word());
    while (scanner_.peek_is(",")) {
      scanner_.skip();
      song_.variants.push_back(scanner_.expect_word());
    }
    scanner_.expect_symbol(";");
  }

  // Without an "if" the default condition is returned, a constant 1, which holds.
  isong_condition condition() {
    isong_condition c;
    if (!scanner_.peek_word("if")) return c;
    scanner_.skip();
    if (scanner_.peek_word(variant_)) {
      scanner_.skip();
      scanner_.expect_symbol(colon_);
      c.kind = isong_condition::variant;
    } else {
      c.kind = isong_condition::variable;
    }
    c.value = 0;
    c.name = scanner_.expect_word();
    return c;
  }

  // Appends `times` copies of what to out, within the size limit.
  void append(instructions& out, const instructions& what, std::int64_t times = 1) {
    if (times <= 0 || what.empty()) return;
    // Dividing the room avoids the overflow that multiplying times by the size could cause. With
    // 65,000 instructions in out and 100 in what, room is 536, so 5 copies fit and 6 are refused.
    const std::size_t room = max_isong_instructions - std::min(out.size(), max_isong_instructions);
    if (static_cast<std::uint64_t>(times) > room / what.size())
      scanner_.fail("Interactive song too large.");
    // The source may be out itself (a section referenced inside its own definition cannot happen,
    // but a copy keeps the insertion safe regardless).
    const instructions copy = what;
    for (std::int64_t i = 0; i < times; ++i) out.insert(out.end(), copy.begin(), copy.end());
  }

  void add(instructions& out, isong_instruction ins) {
    if (out.size() >= max_isong_instructions) scanner_.fail("Interactive song too large.");
    out.push_back(std::move(ins));
  }

  instructions block() {
    scanner_.expect_symbol("{");
    // Blocks nest through recursion; a bound keeps a hostile file from exhausting the stack.
    if (++depth_ > max_depth) scanner_.fail("Interactive song blocks nested too deeply.");
    instructions body;
    while (!scanner_.peek_is("}")) statement(body);
    scanner_.expect_symbol("}");
    --depth_;
    return body;
  }

  // Reads one statement and appends what it expands to. The target is the song's program at the
  // top level and the enclosing block's list inside braces.
  void statement(instructions& out) {
    const qstring word = scanner_.expect_word();
    isong_instruction ins;
    switch (word.id()) {
    case pn::play:
      ins.operation = isong_instruction::play;
      ins.name = scanner_.expect_single_quote_string();
      ins.condition = condition();
      scanner_.expect_symbol(";");
      add(out, std::move(ins));
      break;
    case pn::wait: {
      ins.operation = isong_instruction::wait;
      ins.count = scanner_.read_integer();
      // Playback converts the count to an unsigned number of samples, where a negative one would
      // become an enormous wait.
      if (ins.count < 0) scanner_.fail("Negative wait in interactive song.");
      ins.condition = condition();
      scanner_.expect_symbol(";");
      add(out, std::move(ins));
      break;
    }
    // The label is not checked here, so a jump may lead forward to one defined later.
    case pn::jump:
      ins.operation = isong_instruction::jump;
      ins.name = scanner_.expect_word();
      ins.condition = condition();
      scanner_.expect_symbol(";");
      add(out, std::move(ins));
      break;
    case pn::event:
      ins.operation = isong_instruction::event;
      ins.name = scanner_.expect_word();
      ins.condition = condition();
      scanner_.expect_symbol(";");
      add(out, std::move(ins));
      break;
    // The block is parsed once and its result copied, so nested repeats multiply: "repeat 3"
    // around "repeat 4" around a play and a wait gives 24 instructions. A count of 0 adds none,
    // yet sections and aliases defined in the block still take effect.
    case pn::repeat: {
      const std::int64_t times = scanner_.read_integer();
      const instructions body = block();
      append(out, body, times);
      break;
    }
    case pn::section: {
      const qstring name = scanner_.expect_word();
      if (scanner_.peek_is(";")) {
        scanner_.skip();
        const auto it = song_.sections.find(name);
        if (it == song_.sections.end()) {
          log_error("Undefined isong section: %s", name);
          // Creates an empty section, so that further references to the name add nothing and log
          // nothing.
          song_.sections[name];
        } else {
          append(out, it->second);
        }
      } else {
        instructions body = block();
        if (song_.sections.count(name)) log_error("Duplicate defined isong section: %s", name);
        // A definition also plays at the place where it stands. References copy the section as it
        // is at that moment, so a later redefinition leaves earlier copies unchanged.
        append(out, body);
        song_.sections[name] = std::move(body);
      }
      break;
    }
    case pn::alias: {
      const qstring alias = scanner_.expect_word();
      scanner_.expect_symbol("=");
      const qstring target = scanner_.expect_word();
      scanner_.expect_symbol(";");
      // The target is looked up now, so it must be a loaded clip or an earlier alias. An unknown
      // one puts empty pointers under both names, which find_clip reports when the clip is played.
      const clip_ptr c = song_.clips[target];
      song_.clips[alias] = c;
      break;
    }
    default:
      // Only the word itself has been consumed; reading resumes at the token after it.
      log_error("Syntax error: invalid isong instruction '%s'.", word);
      break;
    }
  }

  static constexpr int max_depth = 64;

  isong& song_;
  token_scanner scanner_;
  int depth_ = 0;
  const qstring colon_{":"};
  const qstring variant_ = qstring::predefined(pn::variant);
};

}  // namespace

void parse_isong(isong& song, std::string_view text, const qstring& file_name) {
  lexer_options options;
  options.hash_comments = true;
  options.slash_comments = true;
  // block() looks for "{" and "}" as symbols of their own.
  options.brace_strings = false;
  const token_list tokens = tokenize(text, file_name, options);
  isong_reader(song, tokens).file();
}

isong_ptr load_isong(const fs::path& folder) {
  isong_ptr song(new isong);
  song->path_text = folder.to_string();
  static const std::string suffix = ".opus";
  // The clips must be in the table before the script is parsed, since an alias copies its target's
  // pointer at once. "theme_a.opus" is stored as "theme_a".
  for (const std::string& name : folder.list()) {
    // Only the folder's own files: the listing also names what lies in subfolders.
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        name.find('/') != std::string::npos)
      continue;
    song->clips[qstring(name.substr(0, name.size() - suffix.size()))] =
        load_clip(fs::read(folder, name), "opus", (folder / name).to_string());
  }
  const std::string text = fs::read_text(folder, "isong.txt");
  parse_isong(*song, text, qstring((folder / "isong.txt").to_string()));
  return song;
}

isong_ptr load_song(const qstring& name) { return load_isong(fs::project_path() / ("music/" + name.text())); }

}  // namespace fenmoor::audio
