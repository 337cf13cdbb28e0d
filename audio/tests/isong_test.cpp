#include "audio/isong.hpp"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <random>

#include "audio/tests/audio_test_support.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::audio {
namespace {

using ops = std::vector<std::string>;

// The program in a short text form: "play:x", "wait:5", "jump:l", "event:e", with "?v" for a
// variable condition and "?variant:v" for a variant condition.
ops listing(const isong& song) {
  ops out;
  static const char* names[] = {"jump", "play", "wait", "event"};
  for (const isong_instruction& i : song.program) {
    std::string s = names[i.operation];
    s += ":" + (i.operation == isong_instruction::wait ? std::to_string(i.count) : i.name.text());
    if (i.condition.kind == isong_condition::variable) s += "?" + i.condition.name.text();
    if (i.condition.kind == isong_condition::variant) s += "?variant:" + i.condition.name.text();
    out.push_back(s);
  }
  return out;
}

using fenmoor::testing::message_texts;

class IsongParse : public ::testing::Test {
protected:
  void parse(const std::string& text) { parse_isong(song, text, qstring("test/isong.txt")); }

  // The message, line and column of the parse error the text raises.
  std::string parse_failure(const std::string& text) {
    try {
      parse(text);
    } catch (const parse_error& e) {
      const std::string* d = boost::get_error_info<error_description_info>(e);
      const int* line = boost::get_error_info<line_info>(e);
      const int* column = boost::get_error_info<column_info>(e);
      return (d ? *d : "?") + " @" + std::to_string(line ? *line : 0) + ":" + std::to_string(column ? *column : 0);
    }
    return "<no error>";
  }

  isong song;
  fenmoor::testing::cerr_capture quiet;
  fenmoor::testing::recording_logger log;
};

TEST_F(IsongParse, StatementsConditionsAndComments) {
  parse("# comment\n"
        "variant calm, tense;  // two\n"
        "/* block\n comment */ play 'a_%s' if variant:calm;\n"
        "wait 48000 if danger;\n"
        "event hit;\n"
        "jump start if loud;\n"
        "wait -0;\n");
  EXPECT_EQ(listing(song), (ops{"play:a_%s?variant:calm", "wait:48000?danger", "event:hit", "jump:start?loud", "wait:0"}));
  EXPECT_EQ(song.variants, (std::vector<qstring>{qstring("calm"), qstring("tense")}));
  EXPECT_EQ(song.program[2].condition.kind, isong_condition::constant);
  EXPECT_EQ(song.program[2].condition.value, 1);
  EXPECT_TRUE(log.snapshot().empty());
}

TEST_F(IsongParse, EmptyFileGivesEmptyProgram) {
  parse("  # nothing\n");
  EXPECT_TRUE(song.program.empty());
}

TEST_F(IsongParse, RepeatExpands) {
  parse("repeat 3 { play 'x'; wait 1; } repeat 0 { event never; } repeat -2 { event never; }");
  EXPECT_EQ(listing(song), (ops{"play:x", "wait:1", "play:x", "wait:1", "play:x", "wait:1"}));
}

TEST_F(IsongParse, LabelsIndexTheNextInstruction) {
  parse(":first: play 'a'; :mid: :again: wait 1; :mid: event e; :last:");
  EXPECT_EQ(song.labels.at(qstring("first")), 0);
  EXPECT_EQ(song.labels.at(qstring("again")), 1);
  EXPECT_EQ(song.labels.at(qstring("mid")), 2);  // given twice: the later one
  EXPECT_EQ(song.labels.at(qstring("last")), 3);
}

TEST_F(IsongParse, SectionsDefineAppendAndNest) {
  parse("section intro { play 'i'; repeat 2 { wait 5; } }\n"
        "section intro;\n"
        "repeat 2 { section inner { event e; } }\n");
  EXPECT_EQ(listing(song), (ops{"play:i", "wait:5", "wait:5", "play:i", "wait:5", "wait:5", "event:e", "event:e"}));
  EXPECT_EQ(song.sections.at(qstring("inner")).size(), 1u);
  EXPECT_TRUE(log.snapshot().empty());
}

TEST_F(IsongParse, SectionUsedBeforeItsDefinition) {
  parse("section later; section later { event a; } section later;");
  EXPECT_EQ(message_texts(log), (std::vector<std::string>{"Undefined isong section: later",
                                                   "Duplicate defined isong section: later"}));
  EXPECT_EQ(listing(song), (ops{"event:a", "event:a"}));
}

TEST_F(IsongParse, AliasSharesTheClip) {
  song.clips[qstring("real")] = testing::constant_clip(4, 1);
  parse("alias other = real; alias ghost = missing;");
  EXPECT_EQ(song.clips.at(qstring("other")), song.clips.at(qstring("real")));
  EXPECT_FALSE(song.clips.at(qstring("ghost")));
  EXPECT_FALSE(song.clips.at(qstring("missing")));
}

TEST_F(IsongParse, UnknownInstructionIsLoggedAndSkipped) {
  // Only the word is consumed: reading goes on with the next token.
  parse("fade play 'a';");
  EXPECT_EQ(message_texts(log), (std::vector<std::string>{"Syntax error: invalid isong instruction 'fade'."}));
  EXPECT_EQ(listing(song), (ops{"play:a"}));
  // Inside a block "variant" is no statement either.
  log.clear();
  parse("repeat 1 { variant event x; }");
  EXPECT_EQ(message_texts(log), (std::vector<std::string>{"Syntax error: invalid isong instruction 'variant'."}));
}

struct failure_case {
  const char* text;
  const char* failure;
};

class IsongParseFailure : public IsongParse, public ::testing::WithParamInterface<failure_case> {};

TEST_P(IsongParseFailure, RaisesWithPosition) { EXPECT_EQ(parse_failure(GetParam().text), GetParam().failure); }

INSTANTIATE_TEST_SUITE_P(
    Cases, IsongParseFailure,
    ::testing::Values(failure_case{"play 'a'", "expected symbol ';' @1:6"},
                      failure_case{"variant;", "expected word @1:8"},
                      failure_case{"play 'a' if variant x;", "expected symbol ':' @1:21"},
                      failure_case{"wait x;", "expected number @1:6"},
                      failure_case{"repeat 2 { play 'a';", "expected word @1:20"},
                      failure_case{"play \"a\";", "expected single quote string @1:6"},
                      failure_case{"jump 5;\n:1", "expected symbol ':' @2:2"},
                      failure_case{"wait -5;", "Negative wait in interactive song. @1:8"},
                      failure_case{"repeat 1000 { repeat 1000 { event e; } }", "Interactive song too large. @1:40"},
                      failure_case{"play '\\uD800';\n", "Invalid escape in string: U+D800 is not a character @1:7"},
                      failure_case{"play", "expected single quote string @1:1"}));

TEST_F(IsongParse, DeepNestingIsRefused) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "repeat 1 { ";
  EXPECT_NE(parse_failure(text).find("nested too deeply"), std::string::npos);
}

TEST_F(IsongParse, MutatedScriptsNeverCrash) {
  const std::string good =
      "variant a, b;\n:top: section s { play 'x_%s' if variant:a; wait 10 if v; }\n"
      "repeat 3 { section s; event e; } alias y = x_a; jump top if v; wait 5;\n";
  std::mt19937 random(99);
  const char alphabet[] = ":;{}'\"%,=-0123456789 abcdefghijklmnopqrstuvwxyz\n#/*";
  for (int round = 0; round < 400; ++round) {
    std::string text = good;
    for (int i = 0, n = 1 + int(random() % 5); i < n; ++i)
      text[random() % text.size()] = alphabet[random() % (sizeof alphabet - 1)];
    isong s;
    try {
      parse_isong(s, text, qstring("mutated"));
    } catch (const parse_error&) {
    }
    EXPECT_LE(s.program.size(), max_isong_instructions);
  }
}

class IsongFolder : public ::testing::Test {
protected:
  fenmoor::fs::testing::temp_folder folder;
  fenmoor::testing::cerr_capture quiet;
};

TEST_F(IsongFolder, LoadsClipsAndScript) {
  const std::string opus = testing::encode_ogg_opus(testing::sine(960));
  folder.put("song/a.opus", opus);
  folder.put("song/b.OPUS", opus);
  folder.put("song/sub/c.opus", opus);
  folder.put("song/isong.txt", "play 'a'; wait 960;");
  const isong_ptr song = load_isong(fs::native_path(folder / "song"));
  EXPECT_EQ(listing(*song), (ops{"play:a", "wait:960"}));
  // Only "a": the suffix is case-sensitive and subfolders are not the song's.
  EXPECT_EQ(song->clips.size(), 1u);
  EXPECT_TRUE(song->clips.count(qstring("a")));
  EXPECT_NE(song->path_text.find("song"), std::string::npos);
}

TEST_F(IsongFolder, MissingScriptOrFolderRaises) {
  folder.put("noscript/a.opus", "x");
  EXPECT_THROW(load_isong(fs::native_path(folder / "noscript")), file_not_found);
  EXPECT_THROW(load_isong(fs::native_path(folder / "nothing")), file_not_found);
}

TEST_F(IsongFolder, ParseErrorsNameTheScript) {
  folder.put("bad/isong.txt", "\n  play 'a'");
  try {
    load_isong(fs::native_path(folder / "bad"));
    FAIL() << "no error";
  } catch (const parse_error& e) {
    const std::string* file = boost::get_error_info<file_name_info>(e);
    ASSERT_TRUE(file);
    EXPECT_NE(file->find("bad/isong.txt"), std::string::npos) << *file;
  }
}

TEST_F(IsongFolder, FindClipLogsMissingOnes) {
  folder.put("s/isong.txt", "");
  const isong_ptr song = load_isong(fs::native_path(folder / "s"));
  fenmoor::testing::recording_logger log;
  EXPECT_FALSE(song->find_clip(qstring("nope")));
  ASSERT_EQ(log.snapshot().size(), 1u);
  EXPECT_NE(log.snapshot()[0].second.find("Audio clip not found: " + song->path_text + ":nope"), std::string::npos);
}

}  // namespace
}  // namespace fenmoor::audio
