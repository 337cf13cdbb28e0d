// Drawing into a software bitmap: the play field around the player, the status box and texts, the
// high-score table with its white row, the help page, and short bitmap lists. The screens are also
// written as pictures for a person to look at.

#include "game_specific/pexil/tests/pexil_fixture.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"

namespace fenmoor::tallow::pexil {
namespace {

using namespace testing;

class pexil_drawing : public pexil_test {
protected:
  pexil_drawing() : canvas_(640, 480) {
    canvas_.data()->allocate_pixels();
    blank_ = at(0, 0);
  }

  glasswing::draw_context context() { return glasswing::draw_context(canvas_); }
  std::uint32_t at(int x, int y) const { return canvas_.data()->pixels(x, y); }
  static std::uint32_t image_at(const glasswing::bitmap& b, int x, int y) {
    b.data()->allocate_pixels();
    return b.data()->pixels(x, y);
  }

  // Every opaque pixel of the glyph shows at (x, y) in the given colour (0: the font's own).
  ::testing::AssertionResult glyph_at(const pexil_app& g, char ch, int x, int y, std::uint32_t colour = 0) const {
    const glasswing::bitmap& font = g.bitmaps[2];
    const int gx = 16 * (static_cast<unsigned char>(ch) % 16);
    const int gy = 16 * (static_cast<unsigned char>(ch) / 16);
    int opaque = 0;
    for (int v = 0; v < 16; ++v)
      for (int u = 0; u < 16; ++u) {
        const std::uint32_t p = image_at(font, gx + u, gy + v);
        if (glasswing::alpha_of(p) != 255) continue;
        ++opaque;
        const std::uint32_t want = colour ? colour : p;
        if (at(x + u, y + v) != want)
          return ::testing::AssertionFailure() << "'" << ch << "' at " << x << "," << y << " pixel " << u << "," << v
                                               << ": " << std::hex << at(x + u, y + v) << " instead of " << want;
      }
    if (opaque == 0) return ::testing::AssertionFailure() << "'" << ch << "' has no pixels";
    return ::testing::AssertionSuccess();
  }

  glasswing::bitmap canvas_;
  std::uint32_t blank_ = 0;
};

TEST_F(pexil_drawing, PlayScreenCentresThePlayerUnderTheStatusBox) {
  const auto g = make_game();
  ASSERT_GE(g->bitmaps.size(), 134u);
  start_game(*g);
  g->draw(context());
  // Paused: the box and its text in the middle, over the player.
  EXPECT_TRUE(glyph_at(*g, 'P', 272, 232));
  g->update(0, yes_bit);
  g->draw(context());
  EXPECT_TRUE(tallow::testing::write_png(canvas_, "pexil_play.png"));

  // The player's body (frame 0 while game_frame / 4 is 0) with its top-left corner at (296, 216).
  ASSERT_LT(g->game_frame, 4);
  const glasswing::bitmap& body = g->bitmaps[66];
  const glasswing::bitmap& eyes = g->bitmaps[69 + 2];  // facing down
  int compared = 0;
  for (int y = 0; y < body.height(); ++y)
    for (int x = 0; x < body.width(); ++x)
      if (glasswing::alpha_of(image_at(body, x, y)) == 255 && glasswing::alpha_of(image_at(eyes, x, y)) == 0) {
        ASSERT_EQ(at(296 + x, 216 + y), image_at(body, x, y)) << x << "," << y;
        ++compared;
      }
  EXPECT_GT(compared, 500);

  // The status texts: "Score:", "Lives:", "Level:" and "Dots:  " with the 127 dots right-aligned.
  EXPECT_TRUE(glyph_at(*g, 'S', 16, 16));
  EXPECT_TRUE(glyph_at(*g, 'L', 16, 32));
  EXPECT_TRUE(glyph_at(*g, '5', 16 + 16 * 16, 32));
  EXPECT_TRUE(glyph_at(*g, '1', 16 + 16 * 16, 48));
  EXPECT_TRUE(glyph_at(*g, 'D', 16, 64));
  EXPECT_TRUE(glyph_at(*g, '1', 16 + 16 * 14, 64));
  EXPECT_TRUE(glyph_at(*g, '2', 16 + 16 * 15, 64));
  EXPECT_TRUE(glyph_at(*g, '7', 16 + 16 * 16, 64));
  // Four blue monsters' icons from the right.
  EXPECT_EQ(at(600 + 10, 16 + 12), image_at(g->bitmaps[84], 10, 12));
  EXPECT_EQ(at(600 - 72 + 10, 16 + 12), image_at(g->bitmaps[84], 10, 12));
}

TEST_F(pexil_drawing, HighScoreTableShowsItsRowInWhite) {
  const auto g = make_game();
  g->score = 1234;
  g->game_over();
  ASSERT_EQ(g->current_highscore_pos, 0);
  g->high_scores.entries[3].score = 77;
  g->current_highscore_pos = 2;
  g->draw(context());
  EXPECT_TRUE(tallow::testing::write_png(canvas_, "pexil_scores.png"));
  // Row l: "%2d. %-16s%10d" at (88, 80 + 16 l); the digit of " 3." is its second character.
  EXPECT_TRUE(glyph_at(*g, '3', 88 + 16, 80 + 32, glasswing::make_pixel(0, 255, 255, 255)));
  EXPECT_TRUE(glyph_at(*g, '4', 88 + 16, 80 + 48));
  EXPECT_TRUE(glyph_at(*g, 'R', 88 + 16 * 4, 80));
  EXPECT_TRUE(glyph_at(*g, '7', 88 + 16 * 29, 80 + 48));
}

// The phone shows the game at half size, and a display that filters (the opengl3 driver) makes each
// of its screen pixels the average of a 2 x 2 block of the game's. So shown, the high-score table's
// twenty rows, 16 pixels apart, keep a blank line between them: the line under each row shows the
// table's fill alone. (With the font's pixels off the even grid every row ran into the next.)
TEST_F(pexil_drawing, HighScoreRowsStayApartAtThePhonesHalfSize) {
  const auto g = make_game();
  for (int l = 0; l < high_score_rows; ++l) g->high_scores.entries[static_cast<std::size_t>(l)].score = 88888 - l;
  g->window = screen_high_scores;
  g->current_highscore_pos = no_highscore_row;
  g->draw(context());
  const auto halved = [this](int x, int y) {
    int sum[3] = {};
    for (int v = 0; v < 2; ++v)
      for (int u = 0; u < 2; ++u)
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<int>((at(2 * x + u, 2 * y + v) >> (8 * c)) & 0xff);
    return static_cast<std::uint32_t>((sum[2] / 4) << 16 | (sum[1] / 4) << 8 | sum[0] / 4);
  };
  const std::uint32_t fill = image_at(g->bitmaps[38], 8, 8) & 0xffffff;
  // The table's inside at half size: 30 columns of 8 pixels from x 44, rows of 8 lines from y 40.
  for (int l = 0; l < high_score_rows; ++l) {
    const int row_top = 40 + 8 * l;
    int ink = 0;
    for (int y = row_top; y < row_top + 7; ++y)
      for (int x = 44; x < 44 + 240; ++x) ink += halved(x, y) != fill;
    EXPECT_GT(ink, 40) << "row " << l + 1 << " shows its number, name and score";
    for (int x = 44; x < 44 + 240; ++x)
      ASSERT_EQ(halved(x, row_top + 7), fill) << "the line under row " << l + 1 << " at x " << x;
  }
}

TEST_F(pexil_drawing, HelpPageAndTheMenus) {
  const auto g = make_game();
  g->window = screen_help_1;
  g->draw(context());
  EXPECT_TRUE(tallow::testing::write_png(canvas_, "pexil_help.png"));
  EXPECT_TRUE(glyph_at(*g, 'P', 16, 16));
  EXPECT_TRUE(glyph_at(*g, 'T', 16 + 48, 16 + 16 * 9));  // "   This is you."
  EXPECT_TRUE(glyph_at(*g, 'y', 16, 16 + 16 * 16));      // "you advance ..."
  EXPECT_TRUE(glyph_at(*g, 'P', 16, 448));
  EXPECT_EQ(at(630, 300), glasswing::make_pixel(0, 0, 0, 0));

  // The title menu: width 9, three items, the box from x0 = 240, y0 = 216.
  g->window = screen_title_menu;
  g->draw(context());
  EXPECT_TRUE(glyph_at(*g, 'P', 256, 216));
  EXPECT_TRUE(glyph_at(*g, 'Q', 256, 248));
  EXPECT_EQ(at(240 + 5, 216 + 8), image_at(g->bitmaps[3], 5, 8));
}

TEST_F(pexil_drawing, ShortBitmapListsDrawWhatTheyHave) {
  const auto g = make_game();
  const auto untouched = [this](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (at(x, y) != blank_) return false;
    return true;
  };
  g->draw_bitmap(context(), 0, 0, 500);  // beyond the list: nothing
  g->draw_bitmap(context(), 0, 0, -1);
  EXPECT_TRUE(untouched(0, 0, 64, 64));

  // A full list fills the menu's inside; with 38 entries only the texts and the cursor show.
  g->title_menu.draw(*g, context());
  EXPECT_FALSE(untouched(240, 232, 16, 32));
  canvas_ = glasswing::bitmap(640, 480);
  canvas_.data()->allocate_pixels();
  g->bitmaps.resize(38);
  g->title_menu.draw(*g, context());
  EXPECT_TRUE(untouched(240, 232, 16, 32));
  EXPECT_TRUE(glyph_at(*g, 'H', 256, 232));

  // Two entries: no text at all (the font is entry 2).
  g->bitmaps.resize(2);
  g->draw_text(context(), 100, 300, "ABC\nDEF");
  EXPECT_TRUE(untouched(100, 300, 48, 32));
}

}  // namespace
}  // namespace fenmoor::tallow::pexil
