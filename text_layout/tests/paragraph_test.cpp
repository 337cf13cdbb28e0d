// Reading paragraphs: whitespace folding, formatting codes, tags and escapes; font choice and runs;
// bidirectional levels and line breaking.

#include <gtest/gtest.h>

#include <utf8.h>

#include <random>
#include <string>
#include <vector>

#include "text_layout/laid_out_text.hpp"
#include "text_layout/tests/test_support.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::text_layout {
namespace {

using testing::font;
using testing::format_for;
using testing::sans_format;

std::string utf8_of(const std::vector<std::int32_t>& code_points) {
  std::string out;
  for (const std::int32_t c : code_points) utf8::append(static_cast<char32_t>(c), std::back_inserter(out));
  return out;
}

// The characters of each line, runs in logical order, "|" between runs.
std::vector<std::string> line_texts(const laid_out_text& t, bool mark_runs = false) {
  std::vector<std::string> out;
  for (const line& l : t.lines) {
    std::string s;
    for (std::size_t i = 0; i < l.runs.size(); ++i) {
      if (mark_runs && i) s += "|";
      s += utf8_of(l.runs[i].text);
    }
    out.push_back(s);
  }
  return out;
}

laid_out_text lay_out(const std::string& text, int max_width = 0) {
  return laid_out_text(text, sans_format(), {max_width, 0});
}

std::vector<std::string> lines_of(const std::string& text) { return line_texts(lay_out(text)); }

bool logged(const fenmoor::testing::recording_logger& log, const std::string& text) {
  for (const auto& [level, line] : log.snapshot())
    if (level == log_level::err && line.find(text) != std::string::npos) return true;
  return false;
}

using lines = std::vector<std::string>;

TEST(paragraph, whitespace_folds_and_blank_lines_separate_paragraphs) {
  struct example {
    const char* text;
    lines expected;
  };
  for (const example& e : {
           example{"one\ntwo", {"one two"}}, example{"one\n\ntwo", {"one", "two"}},
           example{"one\r\n\r\ntwo", {"one", "two"}}, example{"one\r\ntwo", {"one two"}},
           example{"one\r\rtwo", {"one", "two"}}, example{"one \n \n\n\n two", {"one", "two"}},
           example{"  one  ", {" one "}}, example{"\n\none", {"one"}}, example{"one\n\n", {"one"}},
           example{"\n \n", {}}, example{"   ", {" "}},
           example{"a\tb", {"ab"}},  // TAB is an ordinary character, and DejaVu has no glyph for it
       }) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(lines_of(e.text), e.expected);
  }
}

TEST(paragraph, formatting_codes_toggle_styles_and_single_code_characters_show) {
  struct example {
    const char* text;
    const char* shown;
  };
  for (const example& e : {
           example{"a*b", "a*b"},
           example{"**b**", "b"},
           example{"***x", "*x"},
           example{"a--b--c", "abc"},
           example{"a-\\-b", "a--b"},
           example{"a-\\N-b", "a--b"},
           example{"//i// __u__ ==s== ^^h^^ ``m``", "i u s h m"},
           example{"x*", "x*"},
           example{"a]b", "a]b"},
       }) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(line_texts(lay_out(e.text)), lines{e.shown});
  }

  // The bits reach the runs: fonts by style, decoration, colour, size.
  const laid_out_text t = lay_out("a**b**c--d--__e__^^f^^==g==");
  const auto& runs = t.lines.at(0).runs;
  ASSERT_EQ(line_texts(t, true), lines{"a|b|c|d|e|f|g"});
  EXPECT_EQ(runs[0].font->font, font("Sans"));
  EXPECT_EQ(runs[1].font->font, font("Bold"));
  EXPECT_EQ(runs[1].font->style, 0);  // found in the bold list: nothing synthesized
  EXPECT_EQ(runs[3].decoration, style_bit::strike_through);
  EXPECT_EQ(runs[4].decoration, style_bit::underline);
  // "c" and "f" differ only in colour, but the runs between them split them.
  EXPECT_EQ(runs[5].colors[0], 0x0000FFFFu);
  EXPECT_EQ(runs[2].colors[0], 0x00FFFFFFu);
  EXPECT_EQ(runs[6].font->size, 24);
  EXPECT_EQ(runs[6].font, font("Sans")->get_instance(24, 0));
}

TEST(paragraph, a_style_ends_with_its_paragraph) {
  const laid_out_text t = lay_out("**bold\n\nplain");
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.lines[0].runs[0].font->font, font("Bold"));
  EXPECT_EQ(t.lines[1].runs[0].font->font, font("Sans"));
}

TEST(paragraph, tags_show_their_text_in_the_tag_colour) {
  const laid_out_text t = lay_out("a[id|shown]b [name] c]");
  ASSERT_EQ(line_texts(t, true), lines{"a|shown|b |name| c]"});
  const auto& runs = t.lines[0].runs;
  EXPECT_EQ(runs[1].tag, qstring("id"));
  EXPECT_EQ(runs[1].colors[0], 0x00FF0000u);
  EXPECT_EQ(runs[3].tag, qstring("name"));
  EXPECT_TRUE(runs[4].tag.empty());
  EXPECT_EQ(runs[4].colors[0], 0x00FFFFFFu);

  // Tags nest, and the tag colour wins over the highlight.
  const laid_out_text nested = lay_out("[outer|x[inner|^^y^^]z]");
  ASSERT_EQ(line_texts(nested, true), lines{"x|y|z"});
  EXPECT_EQ(nested.lines[0].runs[1].tag, qstring("inner"));
  EXPECT_EQ(nested.lines[0].runs[1].colors[0], 0x00FF0000u);
  EXPECT_EQ(nested.lines[0].runs[2].tag, qstring("outer"));
}

TEST(paragraph, escapes_give_characters_by_code) {
  struct example {
    const char* text;
    const char* shown;
  };
  for (const example& e : {
           example{"\\u00e9", "\u00e9"},
           example{"\\u41g", "Ag"},
           example{"\\x41", "A"},
           example{"\\x414", "A4"},
           example{"\\u05D0", "\u05D0"},
           example{"a\\Nb", "ab"},
           example{"a\\u0000b", "ab"},
           example{"\\\\ \\* \\[", "\\ * ["},
           example{"a\\ \\ b", "a  b"},
       }) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(line_texts(lay_out(e.text)), lines{e.shown});
  }
}

TEST(paragraph, a_literal_text_shows_every_character_as_it_is) {
  for (const char* text : {"--import=FILE", "/home/a__b/**x**/[slot].tallow_saved_game", "a[tag", "end\\",
                           "C:\\u0041\\N", "^^==``//", "caf\u00e9 ]"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(lines_of(literal_text(text)), lines{text});
    EXPECT_TRUE(lay_out(literal_text(text)).lines.at(0).runs.at(0).decoration == 0);
  }
}

TEST(paragraph, characters_beyond_the_basic_plane_only_come_from_escapes) {
  {
    fenmoor::testing::recording_logger log;
    EXPECT_EQ(lines_of("a\U0001F600b"), lines{"ab"});
    EXPECT_TRUE(logged(log, "Character skipped: U+0001f600"));
  }
  {
    fenmoor::testing::recording_logger log;
    EXPECT_EQ(lines_of("a\\U0001F600b"), lines{"a\U0001F600b"});
    EXPECT_FALSE(logged(log, "Character skipped"));
  }
}

TEST(paragraph, a_character_no_font_has_leaves_no_trace) {
  fenmoor::testing::recording_logger log;
  const laid_out_text t = lay_out("\xee\x80\x80");  // U+E000, private use
  EXPECT_TRUE(logged(log, "No font found for character U0000e000"));
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_TRUE(t.lines[0].runs.empty());
  EXPECT_TRUE(t.bounds.empty());

  const laid_out_text mixed = lay_out(
      "a\xee\x80\x80"
      "b");
  ASSERT_EQ(line_texts(mixed, true), lines{"ab"});
  EXPECT_EQ(mixed.lines[0].runs[0].indices, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(mixed.char_count, 3);
}

TEST(paragraph, malformed_text_throws_the_decoders_error) {
  for (const char* text : {"abc\\", "abc\\u41", "a[tag", "x\\U0001"})
    EXPECT_THROW(lay_out(text), utf8::not_enough_room) << text;
  EXPECT_THROW(lay_out("a\xff"), utf8::exception);
  EXPECT_THROW(lay_out("a\xc3"), utf8::exception);
}

TEST(paragraph, fonts_are_searched_in_the_styles_the_request_covers) {
  // Style 5 (italic and monospace) tries 5, 4, 1, 0, never 3 or 2.
  const text_format f = format_for("Serif; Bold: bold italic; Bold: bold; Sans: italic bold monospace;");
  const laid_out_text t("//``x``//", f, {0, 0});
  ASSERT_EQ(t.lines.at(0).runs.size(), 1u);
  EXPECT_EQ(t.lines[0].runs[0].font->font, font("Serif"));
  EXPECT_EQ(t.lines[0].runs[0].font->style, 5);

  const laid_out_text bold("**x**", f, {0, 0});
  EXPECT_EQ(bold.lines[0].runs[0].font->font, font("Bold"));
  EXPECT_EQ(bold.lines[0].runs[0].font->style, 0);

  // The first font in a list that has the glyph serves it: Mono has no Hebrew, Sans does.
  const text_format fallback = format_for("Mono; Sans;");
  const laid_out_text mixed("a\u05D0", fallback, {0, 0});
  ASSERT_EQ(mixed.lines[0].runs.size(), 2u);
  EXPECT_EQ(mixed.lines[0].runs[0].font->font, font("Mono"));
  EXPECT_EQ(mixed.lines[0].runs[1].font->font, font("Sans"));
}

TEST(paragraph, a_bold_character_from_the_regular_list_runs_apart_from_regular_ones) {
  const text_format f = format_for("Sans;");
  const laid_out_text t("a**a**a", f, {0, 0});
  ASSERT_EQ(line_texts(t, true), lines{"a|a|a"});
  const auto& runs = t.lines[0].runs;
  EXPECT_EQ(runs[1].font, font("Sans")->get_instance(16, 2));
  EXPECT_EQ(runs[0].font, runs[2].font);
  EXPECT_EQ(runs[0].glyphs[0].glyph_index, runs[1].glyphs[0].glyph_index);
}

TEST(paragraph, what_starts_a_new_run) {
  struct example {
    const char* text;
    const char* runs;
  };
  for (const example& e : {
           example{"ab^^cd^^ef", "abcdef"},                    // colour only
           example{"ab[t|cd]ef", "ab|cd|ef"},                  // tag
           example{"ab[t|c][u|d]", "ab|c|d"},                  // another tag
           example{"ab__cd__ef", "ab|cd|ef"},                  // underline
           example{"ab--cd--ef", "ab|cd|ef"},                  // strike-through
           example{"ab==cd==ef", "ab|cd|ef"},                  // instance (size)
           example{"ab\u05D0\u05D1cd", "ab|\u05D0\u05D1|cd"},  // level
       }) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(line_texts(lay_out(e.text), true), lines{e.runs});
  }
  // Line advance: a format advance of 0 takes each instance's line height.
  const laid_out_text t = lay_out("a==b==");
  EXPECT_EQ(t.lines[0].runs[0].line_advance, font("Sans")->get_instance(16, 0)->line_height);
  EXPECT_EQ(t.lines[0].runs[1].line_advance, font("Sans")->get_instance(24, 0)->line_height);
}

TEST(paragraph, shaping_fills_glyphs_with_colours_and_indices_of_their_characters) {
  // DejaVu Sans joins "f" and "i" into one ligature glyph: it takes the first character's colour
  // and index.
  const laid_out_text t = lay_out("xf^^i^^");
  const run& r = t.lines.at(0).runs.at(0);
  ASSERT_EQ(r.text.size(), 3u);
  ASSERT_EQ(r.glyphs.size(), 2u);
  EXPECT_EQ(r.glyphs[1].char_index, 1);
  EXPECT_EQ(r.glyphs[1].color, 0x00FFFFFFu);
  int pen = 0;
  for (const glyph& g : r.glyphs) {
    EXPECT_EQ(g.pen_start, pen);
    EXPECT_GT(g.pen_end, g.pen_start);
    EXPECT_EQ(g.font, r.font);
    pen = g.pen_end;
  }
  EXPECT_EQ(r.width, pen);
}

TEST(paragraph, right_to_left_text_gets_odd_levels_and_is_shaped_right_to_left) {
  const laid_out_text t = lay_out("say \u05E9\u05DC\u05D5\u05DD now");
  ASSERT_EQ(line_texts(t, true), lines{"say |\u05E9\u05DC\u05D5\u05DD| now"});
  const auto& runs = t.lines[0].runs;
  EXPECT_EQ(runs[0].level, 0);
  EXPECT_EQ(runs[1].level, 1);
  EXPECT_EQ(runs[2].level, 0);
  // Visual order: the first glyph record is the leftmost, the word's last letter.
  const run& hebrew = runs[1];
  ASSERT_EQ(hebrew.glyphs.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(hebrew.glyphs[static_cast<std::size_t>(k)].char_index, 7 - k);
  EXPECT_EQ(hebrew.glyphs[0].pen_start, 0);

  // A paragraph of Hebrew has a right-to-left base: its digits and spaces sit at levels 1 and 2.
  const laid_out_text rtl = lay_out("\u05D0 12");
  for (const run& r : rtl.lines[0].runs) EXPECT_GE(r.level, 1);
  const laid_out_text digits = lay_out("12 34");
  EXPECT_EQ(digits.lines[0].runs[0].level, 0);
}

TEST(paragraph, visual_order_reverses_runs_level_by_level) {
  struct example {
    std::vector<int> levels;
    std::vector<int> order;
  };
  for (const example& e : {
           example{{0, 1, 1, 0}, {0, 2, 1, 3}},
           example{{0, 1, 2, 1, 0}, {0, 3, 2, 1, 4}},
           example{{1, 1, 1}, {2, 1, 0}},
           example{{2, 2, 0, 1}, {0, 1, 2, 3}},
           example{{1, 2, 2, 1, 0}, {3, 1, 2, 0, 4}},
           example{{}, {}},
       }) {
    line l;
    for (const int level : e.levels) {
      l.runs.emplace_back();
      l.runs.back().level = level;
    }
    l.visual_order();
    EXPECT_EQ(l.order, e.order);
  }
}

TEST(paragraph, words_wrap_at_break_opportunities) {
  const auto width_of = [](const std::string& text) { return lay_out(text).width; };
  // The first word and its space fit, the second word does not: the space stays on line one.
  EXPECT_EQ(line_texts(lay_out("first second", width_of("first second") - 1)), (lines{"first ", "second"}));
  // Escaped spaces are not folded; all of them stay at the end of the first line.
  EXPECT_EQ(line_texts(lay_out("first\\ \\ second", width_of("first  second") - 1)), (lines{"first  ", "second"}));
  // A hyphenated compound breaks after its hyphen; a full stop stays with its word.
  EXPECT_EQ(line_texts(lay_out("well-known", width_of("well-known") - 1)), (lines{"well-", "known"}));
  EXPECT_EQ(line_texts(lay_out("an end.", width_of("an end") + 1)), (lines{"an ", "end."}));
  // A line feed inside a paragraph is a space, not a forced break.
  EXPECT_EQ(line_texts(lay_out("a\nb", 1000)), (lines{"a b"}));

  // Each line keeps within the width; every character appears once, in order.
  const std::string text = "The quick brown fox jumps over the lazy dog and keeps on running far away.";
  const int max_width = width_of("quick brown fox");
  laid_out_text t = lay_out(text, max_width);
  for (line& l : t.lines) EXPECT_LE(l.width(), max_width);
  std::string joined;
  for (const std::string& s : line_texts(t)) joined += s;
  EXPECT_EQ(joined, text);
  EXPECT_GT(t.lines.size(), 3u);
}

TEST(paragraph, a_word_wider_than_the_line_is_split_between_grapheme_clusters) {
  const int w_width = lay_out("W").width;
  // Four Ws per line, and a combining accent stays with its letter.
  const laid_out_text t = lay_out("WWWWWWWWWWe\u0301", w_width * 4 + 1);
  EXPECT_EQ(line_texts(t), (lines{"WWWW", "WWWW", "WWe\u0301"}));
  // Narrower than one cluster: one cluster per line, and the layout ends.
  const laid_out_text narrow = lay_out("WWW go", 1);
  EXPECT_EQ(line_texts(narrow), (lines{"W", "W", "W", "g", "o"}));
  // A long word after a short one moves to a line of its own first.
  EXPECT_EQ(line_texts(lay_out("a WWWWWW", w_width * 4 + 1)), (lines{"a ", "WWWW", "WW"}));
}

// Mutated formatted text never crashes the layout: it lays out or throws the decoder's error.
TEST(paragraph, mutated_text_is_laid_out_without_harm) {
  const std::string seed =
      "**Bold** //it// ``mono`` __under__ --strike-- ^^hi^^ ==big== [id|tag] [name] \\u00e9\\x41\\N "
      "\\U0001F600 \u05E9\u05DC\u05D5\u05DD 123 well-known\n\nnext\r\nline\te\u0301";
  const std::string alphabet = "*/`_-^=[]|\\uxUN0aF9 \n\r\t\x80\xd7\xe2";
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < edits; ++k) {
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          if (at < text.size()) text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          if (at < text.size()) text.erase(at, 1 + random() % 5);
          break;
      }
    }
    SCOPED_TRACE(text);
    try {
      laid_out_text t(text, sans_format(), {static_cast<int>(random() % 200), static_cast<int>(random() % 60)});
      t.render_revealed(qstring("id"), static_cast<int>(random() % 40) - 1, random() % 2 == 0);
    } catch (const utf8::exception&) {
    }
  }
}

}  // namespace
}  // namespace fenmoor::text_layout
