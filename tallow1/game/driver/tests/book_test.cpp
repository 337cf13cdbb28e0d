// The book screen: text files cut into paragraphs, illustrations and options, the screen's state
// across opening, reopening and closing, and failures.

#include "tallow1/game/driver/book.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tallow1/game/driver/tests/bubble_world.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow::test {
namespace {

// The demo data behind a folder of the test's own, so that tests can add text files.
class book_screen : public bubble_world {
protected:
  // The base fixture comes first, as it sets up the services and game state the screen relies on.
  // The test's folder is then put ahead of the demo data in the project path.
  void SetUp() override {
    bubble_world::SetUp();
    // Kept so that TearDown can put back the project path, which is global and would otherwise
    // leak into later tests.
    demo_ = fs::project_path();
    std::filesystem::create_directories(folder_.path() / "text" / "en");
    fs::path both(fs::native_path(folder_.path()));
    // The demo's alternatives go at the end, so fonts and pictures are still found while the
    // written texts come from the test's folder.
    both.alternatives.insert(both.alternatives.end(), demo_.alternatives.begin(), demo_.alternatives.end());
    fs::set_project_path(both);
    reset_screen();
  }
  // Undoes SetUp in reverse: the screen is emptied and the path restored before the base fixture
  // drops its own data.
  void TearDown() override {
    reset_screen();
    fs::set_project_path(demo_);
    bubble_world::TearDown();
  }
  // Assigns a fresh state instead of calling close_book, which would run a pending continuation.
  static void reset_screen() { get_viewed_text() = viewed_text{}; }
  // Binary mode keeps the line feeds exactly as given, which matters because they decide the
  // paragraph cuts. The temporary stream closes at the end of the statement, so the file is
  // complete before a test opens it.
  void write_text(const std::string& name, const std::string& text) {
    std::ofstream(folder_.path() / "text" / "en" / (name + ".txt"), std::ios::binary) << text;
  }
  static std::vector<int> keys() {
    std::vector<int> out;
    for (const auto& [key, panel] : get_viewed_text().panels) out.push_back(key);
    return out;
  }
  // The gap above, the picture and the text together make up the distance to the next panel's key.
  static int height_of(const text_panel& p) { return p.top + p.image.height() + p.text.size().y; }

  fs::path demo_;
  fs::testing::temp_folder folder_;
};

TEST_F(book_screen, ParagraphsSplitAtEmptyLines) {
  struct split_case {
    const char* text;
    std::vector<book_paragraph> expected;
  };
  // Fields are top, align, image and text; align is -1 by default and 0 after "{c}". In "a\n\n\nb"
  // two line feeds end the first paragraph and the third, leading the second, becomes its top of
  // 16. Of two illustrations in a row the later name wins, and brackets after the text has begun
  // stay in it.
  const split_case cases[] = {
      {"one\n\ntwo\n\nthree", {{0, -1, "", "one"}, {0, -1, "", "two"}, {0, -1, "", "three"}}},
      // The third line feed belongs to the second paragraph.
      {"a\n\n\nb", {{0, -1, "", "a"}, {16, -1, "", "b"}}},
      {"{c}\n\nx", {{0, 0, "", ""}, {0, -1, "", "x"}}},
      // An illustration, options and a line feed before the text.
      {"[hills]{c}\nText [not] {an} option", {{16, 0, "hills", "Text [not] {an} option"}}},
      {"[a][b]", {{0, -1, "b", ""}}},
      // An unclosed illustration name ends the paragraph's reading.
      {"[open text\nmore\n\nnext", {{0, -1, "", ""}, {0, -1, "", "next"}}},
      {"{c", {{0, 0, "", ""}}},
      {"", {{0, -1, "", ""}}},
  };
  for (const split_case& c : cases) {
    const std::vector<book_paragraph> got = parse_book_text(c.text);
    // Must stop the test on a mismatch, since the loop below indexes the expected list by the
    // parsed count.
    ASSERT_EQ(got.size(), c.expected.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].top, c.expected[i].top) << c.text << " #" << i;
      EXPECT_EQ(got[i].align, c.expected[i].align) << c.text << " #" << i;
      EXPECT_EQ(got[i].image, c.expected[i].image) << c.text << " #" << i;
      EXPECT_EQ(got[i].text, c.expected[i].text) << c.text << " #" << i;
    }
  }
}

TEST_F(book_screen, ThreeParagraphsSitAtTheRunningHeight) {
  write_text(
      "three",
      "First paragraph.\n\nThe second one is long enough to need more than one line of the page, so it "
      "wraps at the page width of four hundred and ninety-six pixels.\n\nThird.");
  gc_ptr<action> none;
  open_book(qstring("three"), none, book_style_page);
  const viewed_text& v = get_viewed_text();
  ASSERT_EQ(v.panels.size(), 3u);
  const int h1 = height_of(v.panels.begin()->second);
  const int h2 = height_of(std::next(v.panels.begin())->second);
  EXPECT_GT(h1, 0);
  // Neither paragraph has a picture or a gap, so a greater height can only come from wrapping.
  EXPECT_GT(h2, h1);
  // A panel's key is the sum of the heights before it: 0, then h1, then h1 + h2.
  EXPECT_EQ(keys(), (std::vector<int>{0, h1, h1 + h2}));
  EXPECT_EQ(v.content_height, h1 + h2 + height_of(v.panels.rbegin()->second));
  for (const auto& [key, panel] : v.panels) EXPECT_EQ(panel.width, book_panel_width);
  // Page text is black with the page highlight, scrolling text white.
  EXPECT_EQ(v.panels.begin()->second.text.format.color, 0x000000u);
  EXPECT_EQ(v.panels.begin()->second.text.format.highlight_color, 0x800000u);
  EXPECT_FALSE(v.panels.begin()->second.text.text.translate_flag());
  EXPECT_EQ(v.scroll_pos, 0);

  // Closing first makes the next call a new opening; reopening a text that is still shown can keep
  // its scroll position.
  close_book();
  open_book(qstring("three"), none, book_style_scrolling);
  EXPECT_EQ(get_viewed_text().scroll_pos, book_scroll_start);
  EXPECT_EQ(get_viewed_text().panels.begin()->second.text.format.color, 0xFFFFFFu);
}

TEST_F(book_screen, ZeroHeightParagraphIsOverwrittenAndTheThirdLineFeedAddsSixteen) {
  // "{c}" alone has height 0, so the paragraph after it also gets key 0 and takes its place in the
  // map, leaving two panels out of three paragraphs.
  write_text("gaps", "{c}\n\nCentred?\n\n\nLower.");
  gc_ptr<action> none;
  open_book(qstring("gaps"), none, book_style_page);
  const viewed_text& v = get_viewed_text();
  ASSERT_EQ(v.panels.size(), 2u);
  const text_panel& first = v.panels.at(0);
  EXPECT_EQ(first.align, -1);  // the "{c}" paragraph's entry was replaced
  EXPECT_EQ(first.text.text.key(), qstring("Centred?"));
  const text_panel& second = v.panels.rbegin()->second;
  // The extra 16 lies in the panel's own top and so counts toward its height, not its key.
  EXPECT_EQ(second.top, 16);
}

TEST_F(book_screen, DemoBookHasIllustrationsAboveCentredText) {
  gc_ptr<action> none;
  open_book(qstring("demo"), none, book_style_page);
  const viewed_text& v = get_viewed_text();
  ASSERT_FALSE(v.panels.empty());
  const text_panel& first = v.panels.at(0);
  EXPECT_FALSE(first.image.empty());
  EXPECT_EQ(first.align, 0);
  EXPECT_EQ(first.top, 16);
  EXPECT_GT(first.text.size().y, 0);
  // Drawn as the game draws the page: each paragraph moved down by its key.
  glasswing::bitmap page = testing::blank_canvas(book_panel_width, std::min(v.content_height, 600));
  glasswing::draw_context context(page);
  context.fill(0xEEC39A, 0);
  for (auto& [key, panel] : get_viewed_text().panels) {
    // A fresh copy for each panel, because keys are already measured from the top of the page and
    // translations on one context would add up.
    glasswing::draw_context at = context;
    at.translate(vector<int, 2>{0, key});
    panel.draw(at);
  }
  EXPECT_TRUE(testing::write_png(page, "book_demo.png"));
}

TEST_F(book_screen, ReopeningKeepsTheScrollAndRunsThePendingContinuation) {
  write_text("one", "Some text.");
  write_text("two", "Other text.");
  const auto first = gc_new<count_action>();
  // open_book changes the pointer it is given, so the test keeps its own reference to count the
  // runs.
  gc_ptr<action> given = first;
  open_book(qstring("one"), given, book_style_page);
  EXPECT_FALSE(given);  // nothing was pending
  EXPECT_EQ(first->runs, 0);
  // Values other than 0, so that a kept position can be told from a reset one.
  get_viewed_text().scroll_pos = 37;
  get_viewed_text().subscroll = 5;

  const auto second = gc_new<count_action>();
  given = second;
  open_book(qstring("one"), given, book_style_page);
  EXPECT_EQ(first->runs, 1);
  EXPECT_EQ(get_viewed_text().scroll_pos, 37);
  EXPECT_EQ(get_viewed_text().subscroll, 5);
  EXPECT_EQ(get_viewed_text().chained.get(), second.get());

  const auto third = gc_new<count_action>();
  given = third;
  // A different name replaces the text, so the scroll starts again at 0, yet the pending
  // continuation still runs just as on a reopening.
  open_book(qstring("two"), given, book_style_page);
  EXPECT_EQ(second->runs, 1);
  EXPECT_EQ(get_viewed_text().scroll_pos, 0);
  EXPECT_EQ(get_viewed_text().subscroll, 0);

  close_book();
  EXPECT_EQ(third->runs, 1);
  EXPECT_TRUE(get_viewed_text().text_id.empty());
  EXPECT_TRUE(get_viewed_text().panels.empty());
  EXPECT_FALSE(get_viewed_text().chained);
}

TEST_F(book_screen, FailureClosesTheScreenAndRunsBothContinuations) {
  write_text("good", "Fine.");
  write_text("bad_picture", "[no_such_picture]");
  // 0xC3 must be followed by a byte from 0x80 to 0xBF, and 0x28 is not one. The space also ends
  // the hex escape, which would otherwise swallow the "b".
  write_text("bad_utf8", "\xC3\x28 broken");
  const log_capture log;
  for (const char* name : {"missing", "bad_picture", "bad_utf8", "../escape", "/abs", "ROOT/text", "PWD"}) {
    SCOPED_TRACE(name);
    const auto before = gc_new<count_action>();
    gc_ptr<action> given = before;
    // Opening a good text first gives each failure a shown screen and a pending continuation to
    // clean up.
    open_book(qstring("good"), given, book_style_page);
    const auto pending = gc_new<count_action>();
    given = pending;
    open_book(qstring(name), given, book_style_page);
    EXPECT_EQ(before->runs, 1);
    EXPECT_EQ(pending->runs, 1);
    EXPECT_TRUE(get_viewed_text().text_id.empty());  // the failing name is never saved
    EXPECT_TRUE(get_viewed_text().panels.empty());
    EXPECT_FALSE(get_viewed_text().chained);
  }
  // One message for each of the seven names; the good openings add none.
  EXPECT_EQ(log.count(log_level::err, "Cannot show the text"), 7);
}

TEST_F(book_screen, TextReaderSurvivesDamagedFiles) {
  const std::string text = "[hills]{c}\nTitle\n\nBody text with [brackets] and {braces}.\n\n\n{c}\n\nEnd.";
  const log_capture quiet;
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::uint32_t seed = 4242u;
  // The comma operator advances the seed first and then returns it without its low 8 bits, which
  // repeat quickly in a generator of this kind.
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  for (int round = 0; round < 200; ++round) {
    std::string damaged = text;
    const int changes = 1 + static_cast<int>(next() % 5);
    // Erasing can empty the text, and the remainder by its size would then divide by zero.
    for (int i = 0; i < changes && !damaged.empty(); ++i) {
      const std::size_t at = next() % damaged.size();
      // The last entry is an arbitrary byte, so some rounds can also produce invalid UTF-8.
      const char pick[] = {'\n', '[', ']', '{', '}', 'c', static_cast<char>(next())};
      switch (next() % 3) {
        case 0: damaged[at] = pick[next() % sizeof pick]; break;
        // Removes 1 to 6 bytes; erase stops at the end of the string, so a position near it is
        // fine.
        case 1: damaged.erase(at, 1 + next() % 6); break;
        default: damaged.insert(at, 1, pick[next() % sizeof pick]); break;
      }
    }
    write_text("damaged", damaged);
    gc_ptr<action> none;
    open_book(qstring("damaged"), none, round % 2);
    int height = 0;
    for (const auto& [key, panel] : get_viewed_text().panels) {
      // Holds with overwritten panels too, since those have height 0. If the opening fails, there
      // are no panels and the content height must be 0.
      EXPECT_EQ(key, height);
      height += height_of(panel);
    }
    EXPECT_EQ(get_viewed_text().content_height, height);
    // Each round uses the same name, so without closing, the next would count as a reopening.
    close_book();
  }
}

}  // namespace
}  // namespace fenmoor::tallow::test
