// Paragraph layout: formatting codes, bidirectional levels and line breaking.

#include <SheenBidi/SheenBidi.h>
#include <graphemebreak.h>
#include <linebreak.h>
#include <utf8.h>

#include <cstdint>
#include <limits>

#include "text_layout/laid_out_text.hpp"
#include "util/log.hpp"

namespace fenmoor::text_layout {

namespace {

constexpr char32_t line_feed = 0x0A;
constexpr char32_t carriage_return = 0x0D;
constexpr char32_t space = 0x20;

// The style bit a code character toggles when written twice; 0 for other characters.
std::uint8_t code_bit(char32_t c) {
  switch (c) {
    case U'/':
      return style_bit::italic;
    case U'*':
      return style_bit::bold;
    case U'`':
      return style_bit::monospace;
    case U'_':
      return style_bit::underline;
    case U'-':
      return style_bit::strike_through;
    case U'^':
      return style_bit::highlight;
    case U'=':
      return style_bit::alternate_size;
    default:
      return 0;
  }
}

// The next code point without consuming it; at the end of the text the decoder's end-of-text
// exception, as when reading it.
char32_t peek(const char* pos, const char* end) { return utf8::next(pos, end); }

int hex_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

void init_break_tables() {
  static const bool done = [] {
    init_linebreak();
    init_graphemebreak();
    return true;
  }();
  (void)done;
}

// The bidirectional level of every character: the first bidirectional paragraph of the text is
// analysed, with its base direction from its first strong character (left to right without one).
std::vector<int> bidi_levels(const std::vector<std::uint32_t>& code_points) {
  std::vector<int> levels(code_points.size(), 0);
  if (code_points.empty()) return levels;
  SBCodepointSequence sequence{SBStringEncodingUTF32, code_points.data(), code_points.size()};
  SBAlgorithmRef algorithm = SBAlgorithmCreate(&sequence);
  if (!algorithm) return levels;
  SBParagraphRef paragraph =
      SBAlgorithmCreateParagraph(algorithm, 0, std::numeric_limits<std::int32_t>::max(), SBLevelDefaultLTR);
  if (paragraph) {
    SBLineRef bidi_line = SBParagraphCreateLine(paragraph, 0, SBParagraphGetLength(paragraph));
    if (bidi_line) {
      const SBRun* runs = SBLineGetRunsPtr(bidi_line);
      const SBUInteger count = SBLineGetRunCount(bidi_line);
      for (SBUInteger r = 0; r < count; ++r)
        for (SBUInteger i = runs[r].offset; i < runs[r].offset + runs[r].length && i < levels.size(); ++i)
          levels[i] = runs[r].level;
      SBLineRelease(bidi_line);
    }
    SBParagraphRelease(paragraph);
  }
  SBAlgorithmRelease(algorithm);
  return levels;
}

}  // namespace

void laid_out_text::add_paragraph(const char*& pos, const char* end) {
  std::vector<std::uint32_t> code_points;
  std::vector<std::uint8_t> styles;
  std::vector<qstring> tags;
  std::uint8_t style = 0;
  std::vector<qstring> tag_stack{qstring()};

  const auto add = [&](char32_t c) {
    code_points.push_back(static_cast<std::uint32_t>(c));
    styles.push_back(style);
    tags.push_back(tag_stack.back());
  };

  while (pos != end) {
    const char32_t ch = utf8::next(pos, end);

    if (ch == line_feed || ch == carriage_return || ch == space) {
      int lf = ch == line_feed ? 1 : 0;
      int cr = ch == carriage_return ? 1 : 0;
      while (pos != end) {
        const char* after = pos;
        const char32_t next = utf8::next(after, end);
        if (next == line_feed)
          ++lf;
        else if (next == carriage_return)
          ++cr;
        else if (next != space)
          break;
        pos = after;
      }
      if (lf > 1 || cr > 1) break;
      add(space);
      continue;
    }

    if (const std::uint8_t bit = code_bit(ch); bit != 0 && pos != end) {
      const char* after = pos;
      if (utf8::next(after, end) == ch) {
        pos = after;
        style ^= bit;
        continue;
      }
    }

    if (ch == U'[') {
      const char* scan = pos;
      const char* name_end = scan;
      char32_t closing = 0;
      while (closing != U']' && closing != U'|') {
        name_end = scan;
        closing = utf8::next(scan, end);
      }
      const qstring name(std::string_view(pos, static_cast<std::size_t>(name_end - pos)));
      // "[id|text]" skips the id; "[name]" shows the name, whose "]" later closes the tag.
      if (closing == U'|') pos = scan;
      tag_stack.push_back(name);
      continue;
    }

    if (ch == U']' && tag_stack.size() > 1) {
      tag_stack.pop_back();
      continue;
    }

    if (ch > 0xFFFF) {
      log_error("Character skipped: U+%08x", static_cast<std::uint32_t>(ch));
      continue;
    }

    if (ch == U'\\') {
      const char32_t e = utf8::next(pos, end);
      std::uint32_t value = 0;
      if (e == U'u' || e == U'x' || e == U'U') {
        const int max_digits = e == U'u' ? 4 : e == U'x' ? 2 : 8;
        for (int n = 0; n < max_digits; ++n) {
          const int digit = hex_digit(peek(pos, end));
          if (digit < 0) break;
          utf8::next(pos, end);
          value = value * 16 + static_cast<std::uint32_t>(digit);
        }
      } else if (e != U'N') {
        value = static_cast<std::uint32_t>(e);
      }
      if (value != 0) add(static_cast<char32_t>(value));
      continue;
    }

    add(ch);
  }

  if (!code_points.empty()) layout_paragraph(code_points, styles, tags);
}

void laid_out_text::layout_paragraph(const std::vector<std::uint32_t>& code_points,
                                     const std::vector<std::uint8_t>& styles, const std::vector<qstring>& tags) {
  const std::size_t n = code_points.size();
  const int max_width = max_size.x;
  const std::vector<int> levels = bidi_levels(code_points);

  lines.emplace_back();

  init_break_tables();
  std::vector<char> line_breaks(n), grapheme_breaks(n);
  if (n > 0) {
    const auto* s = reinterpret_cast<const utf32_t*>(code_points.data());
    set_linebreaks_utf32(s, n, "", line_breaks.data());
    set_graphemebreaks_utf32(s, n, "", grapheme_breaks.data());
  }

  // Adds characters [from, to) to the last line.
  const auto add_range = [&](std::size_t from, std::size_t to) {
    line& current = lines.back();
    for (std::size_t i = from; i < to; ++i)
      current.add_character(static_cast<char32_t>(code_points[i]), *this, styles[i], levels[i], tags[i],
                            char_count + static_cast<int>(i));
  };
  // What adding characters can change of the last line: its run count and its last run. Adding
  // only appends runs or changes the last one, so this is enough to take a word back out.
  struct saved_line {
    std::size_t run_count;
    bool had_last;
    run last;
  };
  const auto save = [&]() {
    const line& current = lines.back();
    return saved_line{current.runs.size(), !current.runs.empty(), current.runs.empty() ? run() : current.runs.back()};
  };
  const auto restore = [&](saved_line& s) {
    line& current = lines.back();
    current.runs.resize(s.run_count);
    if (s.had_last) current.runs.back() = std::move(s.last);
  };
  const auto too_wide = [&]() {
    line& current = lines.back();
    return max_width > 0 && !current.runs.empty() && current.width() > max_width;
  };
  const auto skip_spaces = [&](std::size_t from, std::size_t limit) {
    while (from < limit && code_points[from] == space) ++from;
    return from;
  };

  std::size_t start = 0, end = 0;
  while (start < n) {
    if (start == end) {
      end = start;
      while (end < n && line_breaks[end] != LINEBREAK_MUSTBREAK && line_breaks[end] != LINEBREAK_ALLOWBREAK) ++end;
      end = end < n ? end + 1 : n;
    }

    if (max_width <= 0) {
      // No width limit: every word fits, and nothing needs to be kept for taking it back.
      add_range(start, end);
      start = end;
      continue;
    }
    const bool line_had_runs = !lines.back().runs.empty();
    saved_line before = save();
    add_range(start, end);
    if (!too_wide()) {
      start = end;
      continue;
    }
    restore(before);

    if (line_had_runs) {
      // The word goes to a new line, without the spaces that led to it.
      lines.emplace_back();
      start = skip_spaces(start, end);
      continue;
    }

    // The word alone is wider than the line: split it between grapheme clusters, as many on
    // this line as fit and at least one.
    std::size_t pos = start;
    bool placed_any = false;
    while (pos < end) {
      std::size_t cluster_end = pos + 1;
      while (cluster_end < end && grapheme_breaks[cluster_end - 1] != GRAPHEMEBREAK_BREAK) ++cluster_end;
      saved_line kept = save();
      add_range(pos, cluster_end);
      if (placed_any && too_wide()) {
        restore(kept);
        break;
      }
      placed_any = true;
      pos = cluster_end;
    }
    start = pos;
    if (start < end) {
      start = skip_spaces(start, end);
      if (start < end) lines.emplace_back();
    }
  }

  char_count += static_cast<int>(n);
}

}  // namespace fenmoor::text_layout
