// Drawing bubbles into a software target: placement beside the speaker, hysteresis, clamping with
// the tongue offset, centring without a speaker, smoothing, the tint and the answers after typing.
// Each placement is saved as a PNG beside the test binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/driver/tests/bubble_world.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/ui_sprites.hpp"

namespace fenmoor::tallow::test {
namespace {

// The tests place their speakers by these sizes: the vertical centre line is at x = 160, and
// speakers on either side of it get their bubble on opposite sides.
constexpr int canvas_w = 320;
constexpr int canvas_h = 240;

// One call of the sprite drawer, kept in call order with copies of the names.
struct drawn_piece {
  std::string sprite, animation;
  int frame;
  vector<int, 2> at;
};
// At namespace scope because record_and_draw is a free function and has no fixture to write into.
std::vector<drawn_piece> drawn;

// Notes the call and then draws as usual, so the assertions and the saved pictures come from the
// same frame.
void record_and_draw(const qstring& s, const qstring& a, int frame, vector<int, 2> p, std::uint64_t layers) {
  drawn.push_back({s.text(), a.text(), frame, p});
  draw_cached_sprite(s, a, frame, p, layers);
}

class bubble_drawing : public bubble_world {
protected:
  // The base fixture is set up first and torn down last; the drawer and the draw context are
  // undone in between.
  void SetUp() override {
    bubble_world::SetUp();
    drawn.clear();
    // Kept so that TearDown can put it back; otherwise later tests would go on recording into
    // drawn.
    previous_ = ui_sprite_drawer;
    ui_sprite_drawer = &record_and_draw;
    canvas_ = testing::blank_canvas(canvas_w, canvas_h);
    glasswing::push_draw_context(glasswing::draw_context(canvas_));
    view.view_min = {0, 0};
    // The view's corners are in 1/256 pixel, so the right edge is 320 x 256 = 81920.
    view.view_max = {canvas_w * 256, canvas_h * 256};
    view.visible = {view.view_min, view.view_max};
    // 256 is a whole step, which draws things at their current position; the glide test uses 128
    // for half a step.
    view.interpolation = 256;
  }
  void TearDown() override {
    glasswing::pop_draw_context();
    ui_sprite_drawer = previous_;
    bubble_world::TearDown();
  }

  // Clears the record first, so piece and count speak of the latest frame only.
  void draw() {
    drawn.clear();
    draw_speech_bubbles(*level, view);
  }
  // Where the border's piece was drawn (first of its kind); (-1000, -1000) when not drawn.
  static vector<int, 2> piece(const std::string& animation, int frame) {
    for (const drawn_piece& p : drawn)
      if (p.animation == animation && p.frame == frame) return p.at;
    return {-1000, -1000};
  }
  static int count(const std::string& sprite) {
    int n = 0;
    for (const drawn_piece& p : drawn) n += p.sprite == sprite;
    return n;
  }
  gc_ptr<test_entity> speaker_at(vector<int, 2> pixels) {
    const auto e = make_entity(pixels);
    e->enter_level(level);
    return e;
  }
  // The speaker as a small green square, for the person looking at the picture.
  void mark(vector<int, 2> at) { glasswing::fill_box({at - vector<int, 2>{2, 2}, at + vector<int, 2>{2, 2}}, 0x00C000); }
  void save(const std::string& name) { EXPECT_TRUE(testing::write_png(canvas_, "speech_bubble_" + name + ".png")); }
  // Fully transparent pixels are skipped, so the test sees only what was painted. Red sits in bits
  // 16 to 23, so 0xFF0000 arrives as r = 255, g = 0, b = 0.
  int pixels_where(bool (*test)(int r, int g, int b)) {
    canvas_.data()->allocate_pixels();
    int n = 0;
    for (int y = 0; y < canvas_h; ++y)
      for (int x = 0; x < canvas_w; ++x) {
        const std::uint32_t p = canvas_.data()->pixels(x, y);
        if (glasswing::alpha_of(p) == 0) continue;
        n += test((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      }
    return n;
  }

  camera::view view;
  glasswing::bitmap canvas_;
  ui_sprite_draw_function previous_ = nullptr;
};

TEST_F(bubble_drawing, PlacesTheBubbleBesideItsSpeakerOrCentred) {
  struct placement_case {
    const char* name;
    bool has_speaker;
    vector<int, 2> speaker;
    const char* text;
    // Bit 0 means the bubble extends to the right of the speaker and bit 1 that it hangs below; 3
    // is both, and -1 stands for no speaker.
    int orientation;
    bool clamped;  // pushed in by the right edge: the tongue moves to keep pointing at the speaker
  };
  // Speakers left of x = 160 get the bubble on their right and the others on their left. The
  // clamped speaker at 150 also gets it on the right, where the long line would run past the edge.
  const placement_case cases[] = {
      {"left_of_centre", true, {80, 170}, "Hello there.", 1, false},
      {"right_of_centre", true, {240, 170}, "Hello there.", 0, false},
      {"near_top", true, {90, 20}, "Down here!", 3, false},
      {"clamped", true, {150, 170}, "A longer line that needs most of the wrap width to fit.", 1, true},
      {"centred", false, {0, 0}, "Nobody speaks.", -1, false},
  };
  for (const placement_case& c : cases) {
    SCOPED_TRACE(c.name);
    level->speech_bubbles.clear();
    canvas_ = testing::blank_canvas(canvas_w, canvas_h);
    // The old context draws into the previous canvas, so it is swapped for one on the new canvas.
    // One pop for one push keeps the single pop in TearDown balanced.
    glasswing::pop_draw_context();
    glasswing::push_draw_context(glasswing::draw_context(canvas_));
    const auto who = c.has_speaker ? speaker_at(c.speaker) : nullptr;
    const auto b = open(c.text, false, nullptr, {}, who);
    // Skips the typing, so the whole text is drawn in this one frame.
    b->state = bubble_state::shown;
    draw();
    if (c.has_speaker) mark(c.speaker);
    save(c.name);

    EXPECT_EQ(b->orientation, c.orientation);
    // The bubble is as wide as the wider of its picture and its text.
    const vector<int, 2> size{std::max(b->picture.width(), b->laid_text.size().x), b->content_height()};
    // The top-left corner piece sits just outside the bubble's corner.
    EXPECT_EQ(piece("corner", 0), (b->position - vector<int, 2>{4, 4}));
    int tongues = 0;
    for (const drawn_piece& p : drawn) tongues += p.animation == "tongue0";
    EXPECT_EQ(tongues, c.orientation >= 0 ? 1 : 0);
    if (c.orientation < 0) {
      EXPECT_EQ(b->position.x, canvas_w / 2 - size.x / 2);
      EXPECT_EQ(b->position.y, canvas_h / 2 - size.y / 2);
      continue;
    }
    const bool right = (c.orientation & 1) != 0, below = (c.orientation & 2) != 0;
    // The gap to the speaker is 16 pixels. For near_top the bubble starts at 20 + 16 = 36; placed
    // above, its bottom edge would be at 4 and the rest off the canvas.
    EXPECT_EQ(b->position.y, below ? c.speaker.y + 16 : c.speaker.y - 16 - size.y);
    if (c.clamped) {
      // The right edge is held 9 pixels inside the canvas, at 320 - 9 = 311.
      EXPECT_EQ(b->position.x, canvas_w - 9 - size.x);
      // The tongue hangs from the bottom, measured from the left, at the anchor's distance.
      const int offset = c.speaker.x - b->position.x;
      // Without the push the bubble would start at the speaker's x and the offset would be 0, so a
      // positive one proves that it was moved left.
      ASSERT_GT(offset, 0);
      EXPECT_EQ(piece("tongue0", 0).x, b->position.x + offset + 4);
    } else {
      EXPECT_EQ(b->position.x, right ? c.speaker.x : c.speaker.x - size.x);
    }
  }
}

TEST_F(bubble_drawing, NoFlipWhileTheSpeakerMovesLessThanEightPixelsAcrossTheCentre) {
  const auto who = speaker_at({canvas_w / 2 + 4, 170});
  // One bubble serves all the steps, because the side it keeps depends on the orientation left by
  // the frame before.
  const auto b = open("Hm.", false, nullptr, {}, who);
  const auto side_at = [&](int x) {
    // Positions are in 1/8 pixel, so 164 becomes 1312. Setting prev_pos as well leaves no movement
    // to interpolate.
    who->pos.x = who->prev_pos.x = x * 8;
    draw();
    return b->orientation & 1;
  };
  EXPECT_EQ(side_at(164), 0);  // starts on the left
  EXPECT_EQ(side_at(157), 0);  // 7 px over the line: stays
  EXPECT_EQ(side_at(150), 1);  // well over: right
  EXPECT_EQ(side_at(160), 1);
  // On the way back, 167 is 7 pixels past the centre at 160 and keeps the side, while 169 is 9
  // past it and flips.
  EXPECT_EQ(side_at(167), 1);
  EXPECT_EQ(side_at(169), 0);
}

TEST_F(bubble_drawing, FirstFrameGlidesFromTheOriginAndSettles) {
  const auto b = open("Centred.", false, nullptr);
  view.interpolation = 128;
  draw();
  const vector<int, 2> target = b->position;
  // Half of the way from (0, 0), rounded, less the corner piece's offset of 4. A target of 101
  // gives (101 x 128 + 128) >> 8 = 51, so the piece is drawn at 47.
  const vector<int, 2> halfway{((target.x * 128 + 128) >> 8) - 4, ((target.y * 128 + 128) >> 8) - 4};
  EXPECT_EQ(piece("corner", 0), halfway);
  // The interpolation is still 128, yet this frame lands on the target: the glide covers the first
  // frame only.
  draw();
  EXPECT_EQ(piece("corner", 0), (target - vector<int, 2>{4, 4}));
}

TEST_F(bubble_drawing, AnswersAppearOnlyAfterTypingAndTheTintColoursTheText) {
  const std::vector<bubble_option> answers{{istring(qstring("Yes")), istring(), true, nullptr},
                                           {istring(qstring("No")), istring(), true, nullptr}};
  const auto b = open("Red words?", false, nullptr, answers);
  b->color = 0xFF0000;
  draw();
  EXPECT_EQ(count(menu_selection_sprite), 0);
  EXPECT_EQ(pixels_where([](int r, int g, int bl) { return r > 150 && g < 40 && bl < 40; }), 0);  // nothing typed
  // Types the whole text, after which both the answers and the coloured letters must be visible.
  ticks(b->char_count());
  ASSERT_EQ(b->state, bubble_state::shown);
  draw();
  save("answers");
  EXPECT_GT(count(menu_selection_sprite), 0);
  EXPECT_GT(pixels_where([](int r, int g, int bl) { return r > 150 && g < 40 && bl < 40; }), 0);
}

TEST_F(bubble_drawing, OverflowedBubbleIsNotLaidOutAgainEachFrame) {
  std::string huge;
  // 800 words, too many even for the smallest font.
  for (int i = 0; i < 200; ++i) huge += "word word word word ";
  const auto b = open(huge.c_str(), false, nullptr);
  ASSERT_TRUE(b->overflow);
  draw();
  b->laid_text.align = 0;  // a new layout would reset it
  draw();
  EXPECT_EQ(b->laid_text.align, 0);
  // A bubble that grew too tall (its picture came later) is laid out again.
  const auto hint = open("Press the keys.", true, nullptr, {}, speaker_at({100, 200}));
  hint->set_hint_keys(0x3FF);
  // The same marker as above: 0 survives unless the bubble is laid out again.
  hint->laid_text.align = 0;
  // Taken before the draw, because a new layout there may change the height. It decides which of
  // the two outcomes is expected.
  const bool too_tall = hint->content_height() > bubble_height_limit_with_speaker;
  draw();
  EXPECT_EQ(hint->laid_text.align, too_tall ? -1 : 0);
}

}  // namespace
}  // namespace fenmoor::tallow::test
