#pragma once
// Interactive songs: a folder of Ogg Opus clips plus the script "isong.txt" that says when to start
// which clip, how long to wait, where to loop, which clips belong to which variant of the song and
// which events to signal to the game. Reading flattens the whole script into one program of four
// operations (jump, play, wait, event); sections and repeats are expanded while reading.
//
// Script grammar (the common lexer with "#", "//" and "/* */" comments):
//   file       := { ":" WORD ":" | "variant" WORD { "," WORD } ";" | statement }
//   statement  := "play" 'clip name' [cond] ";" | "wait" FRAMES [cond] ";" | "jump" LABEL [cond] ";"
//               | "event" WORD [cond] ";" | "repeat" N block | "section" WORD ";"
//               | "section" WORD block | "alias" WORD "=" WORD ";"
//   block      := "{" { statement } "}"
//   cond       := "if" ( "variant" ":" WORD | WORD )
// A clip name containing "%" is a format applied to the playing variant ('theme_%s').

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/clip.hpp"

namespace fenmoor::fs {
class path;
}

namespace fenmoor::audio {

struct isong_condition {
  enum kind_t : std::int32_t { constant = 0, variable = 1, variant = 2 };
  std::int32_t kind = constant;
  std::int32_t value = 1;  // for constant: holds when not 0
  qstring name;            // the variable or variant name
};

struct isong_instruction {
  enum operation_t : std::int32_t { jump = 0, play = 1, wait = 2, event = 3 };
  std::int32_t operation = jump;
  std::int64_t count = 0;  // frames of a wait
  qstring name;            // label of a jump, clip name pattern of a play, event name
  isong_condition condition;
};

// The most instructions a song's program (and each section) may hold after expansion; a script
// that expands beyond it is refused rather than filling memory.
inline constexpr std::size_t max_isong_instructions = 1u << 16;

class isong : public clip {
public:
  // A new isong_source at the song's start.
  source_ptr make_source() const override;

  // The clip stored under the name; logs "Audio clip not found: <path>:<name>" at error level and
  // answers an empty pointer when there is none.
  clip_ptr find_clip(const qstring& name) const;

  std::string path_text;  // the song folder, for messages
  std::vector<isong_instruction> program;
  std::vector<qstring> variants;
  std::unordered_map<qstring, std::int32_t> labels;
  std::unordered_map<qstring, std::vector<isong_instruction>> sections;
  std::unordered_map<qstring, clip_ptr> clips;
};
using isong_ptr = boost::intrusive_ptr<isong>;

// Reads a script into the song, appending to its program, variants, labels, sections and clip
// aliases. Tokens that do not fit raise parse_error with the file name, line and column.
void parse_isong(isong& song, std::string_view text, const qstring& file_name);

// Builds the song of a folder: every "<name>.opus" directly in it becomes the clip <name> (kept
// compressed), then "isong.txt" is read. File-system errors and parse errors pass through.
isong_ptr load_isong(const fs::path& folder);

// The song of the folder "music/<name>" of the project path.
isong_ptr load_song(const qstring& name);

}  // namespace fenmoor::audio
