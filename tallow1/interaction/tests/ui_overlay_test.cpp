/*
 * Checks the on-screen overlays: how they age, fade, find their place, render text and pictures,
 * answer questions put to the whole list, and survive a save. The list is shared state reached
 * through overlays(), so the fixture empties it around each test and the order in which a test
 * adds overlays matters. Ageing, fading and placement are tested with a probe whose picture and
 * wishes the test sets itself; text and image overlays serve for real rendering and serialization.
 * Drawing tests paint into a blank canvas and read its pixels back, and the save tests write to a
 * string, in places edit it, and read it again.
 */
#include "tallow1/interaction/overlay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/exception/all.hpp>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/interaction/tests/test_helpers.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "util/error.hpp"
#include "util/tests/failure_of.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow {
namespace {

using testing::blank_canvas;
using testing::opaque_pixels;
using testing::read_stream;
using testing::write_stream;

// A cursor handle that owns nothing: only its identity matters here.
boost::shared_ptr<SDL_Cursor> fake_cursor(int& tag) {
  // The deleter does nothing because the pointer is really the address of a test's local int,
  // which SDL must not free. Nothing here dereferences it, so a list may still hold the handle
  // after that int has gone out of scope, until TearDown clears it.
  return boost::shared_ptr<SDL_Cursor>(reinterpret_cast<SDL_Cursor*>(&tag), [](SDL_Cursor*) {});
}

// An overlay whose picture is a filled rectangle, with settable wishes.
class probe_overlay : public overlay {
public:
  probe_overlay(vector<int, 2> picture, std::uint32_t fill) : picture_(picture), fill_(fill) {}
  // Builds a new bitmap at each call and counts the call, so a test can tell a cached draw from a
  // fresh render.
  void render() override {
    ++renders;
    bitmap = glasswing::bitmap(picture_.x, picture_.y);
    glasswing::draw_context(bitmap).fill(fill_, glasswing::blend_over);
  }
  bool takes_input() override { return input; }
  std::optional<qstring> music() override { return wish; }
  boost::shared_ptr<SDL_Cursor> cursor() override { return pointer; }

  // Expected to be 1 after show_overlay or a first draw, and still 1 after a second draw at the
  // same scale.
  int renders = 0;
  bool input = false;
  // nullopt means the overlay has no opinion about music; a held string, even an empty one, counts
  // as a wish.
  std::optional<qstring> wish;
  boost::shared_ptr<SDL_Cursor> pointer;

private:
  vector<int, 2> picture_;
  std::uint32_t fill_;
};

// The returned gc_ptr keeps the probe alive after the list has dropped it, which lets tests read
// its ticks afterwards. The default lifetime of 256 is the one the fade rows are worked out for.
gc_ptr<probe_overlay> probe(vector<int, 2> anchor = {0, 0}, int lifetime = 256, vector<int, 2> picture = {4, 4},
                            std::uint32_t fill = 0x00FF0000u) {
  gc_ptr<probe_overlay> o = gc_new<probe_overlay>(picture, fill);
  o->anchor = anchor;
  o->lifetime = lifetime;
  return o;
}

using testing::pixel_at;

// Despite the name this only reads: the caller supplies an already written, usually damaged stream
// and searches the returned failure text.
std::string round_trip_failure(const std::string& stream) {
  return ::fenmoor::testing::failure_of([&] { read_stream(stream); });
}

class ui_overlay : public ::testing::Test {
protected:
  // Clearing on both sides keeps overlays left by one test out of the next. TearDown runs before
  // the fixture's members are destroyed, so the overlays leave the list while data_ still exists.
  void SetUp() override { clear_overlays(); }
  void TearDown() override { clear_overlays(); }
  testing::ui_data data_;
};

TEST_F(ui_overlay, MakeTextOverlayTakesTheTextAndIsNotShownYet) {
  istring text("Chapter %s");
  text.add_argument(2);
  // Copied before the move below, since text has lost its argument by the time of the comparison.
  const istring expected = text;
  auto o = make_text_overlay(std::move(text), {-1, 1}, {5, -6}, 300);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->text, expected);
  EXPECT_EQ(o->text.arguments().size(), 1u);
  EXPECT_EQ(text.arguments().size(), 0u);  // moved-from: the overlay holds the argument now
  EXPECT_EQ(o->anchor, (vector<int, 2>{-1, 1}));
  EXPECT_EQ(o->pos, (vector<int, 2>{5, -6}));
  EXPECT_EQ(o->ticks, 0);
  EXPECT_EQ(o->lifetime, 300);
  EXPECT_EQ(o->scale, boost::rational<int>(1, 2));
  EXPECT_EQ(o->font_size, 16);
  EXPECT_EQ(o->color, 0xFFFFFFu);
  EXPECT_EQ(o->align, 0);
  // A rendered scale of 0 goes with the empty bitmap: nothing has been rendered yet, and no real
  // draw scale equals it.
  EXPECT_EQ(o->rendered_scale, boost::rational<int>(0, 1));
  EXPECT_TRUE(o->bitmap.empty());
  EXPECT_TRUE(overlays().empty());
}

TEST_F(ui_overlay, StepAgesDropsFinishedAndKeepsOrder) {
  // The first update takes the lifetimes 0 and 1 out of the list, though they sit between and
  // after the longer ones. The two with lifetime 5 go from 1 tick to 5 in the next four updates
  // and are dropped on reaching it.
  auto instant = probe({0, 0}, 0), one = probe({0, 0}, 1), keep1 = probe({0, 0}, 5), keep2 = probe({0, 0}, 5);
  add_overlay(keep1);
  add_overlay(instant);
  add_overlay(keep2);
  add_overlay(one);
  update_overlays();
  ASSERT_EQ(overlays().size(), 2u);
  EXPECT_EQ(overlays()[0].get(), keep1.get());
  EXPECT_EQ(overlays()[1].get(), keep2.get());
  for (int i = 0; i < 4; ++i) update_overlays();
  EXPECT_TRUE(overlays().empty());
  EXPECT_EQ(keep1->ticks, 5);

  // Ages stop at 65536, so a lifetime above it never ends.
  auto title = probe({0, 0}, 131072);
  // Starting six short of the limit keeps the loop small: 20 updates would give 65550, but the age
  // stays at 65536, still below the lifetime of 131072.
  title->ticks = 65530;
  add_overlay(title);
  for (int i = 0; i < 20; ++i) update_overlays();
  EXPECT_EQ(title->ticks, 65536);
  EXPECT_EQ(overlays().size(), 1u);
}

// The fade is symmetric about the lifetime of 256: tick 248 is 8 ticks from the end and looks like
// tick 8, and 224 is 32 from the end and looks like 32.
TEST_F(ui_overlay, FadeFlashesWhiteThenShowsOwnColours) {
  struct row {
    int ticks;
    bool white, opaque;
    // Compared only in rows where white is false; the white rows check that red equals green
    // instead. At tick 24 pure red is mixed half with white, so green rises from 0 to about 128.
    int green;  // of the drawn pixel, red picture
  };
  // At 8: half opacity, fully white. At 24: opaque, half white. 32..224: unchanged.
  for (const row& r : {row{8, true, false, 255}, row{24, false, true, 128}, row{32, false, true, 0},
                       row{224, false, true, 0}, row{248, true, false, 255}}) {
    SCOPED_TRACE(r.ticks);
    auto o = probe({0, 0}, 256);
    o->ticks = r.ticks;
    glasswing::bitmap canvas = blank_canvas(8, 8);
    o->draw(glasswing::draw_context(canvas));
    // The 4 x 4 picture is centred on the 8 x 8 canvas and covers 2 to 5 on both axes, so this
    // pixel lies inside it.
    const std::uint32_t p = pixel_at(canvas, 4, 4);
    const auto alpha = static_cast<int>(glasswing::alpha_of(p));
    if (r.opaque)
      EXPECT_EQ(alpha, 255);
    else
      EXPECT_NEAR(alpha, 128, 2);
    if (r.white) {
      EXPECT_EQ(glasswing::red_of(p), glasswing::green_of(p));
    } else {
      EXPECT_EQ(glasswing::red_of(p), 255u);
      EXPECT_NEAR(static_cast<int>(glasswing::green_of(p)), r.green, 2);
    }
  }
}

// An anchor of -1, 0 or 1 on an axis puts the picture at the start, middle or end of the free
// space, here 32 - 4 = 28 pixels, and pos is added after that. Anchor (-1, 1) with pos (3, -2)
// gives x = 0 + 3 and y = 28 - 2 = 26.
TEST_F(ui_overlay, AnchorsPlaceTheBitmapInTheDrawingArea) {
  struct row {
    vector<int, 2> anchor, pos, top_left;
  };
  // A 4 x 4 picture on a 32 x 32 area.
  for (const row& r : {row{{-1, -1}, {0, 0}, {0, 0}}, row{{0, 0}, {0, 0}, {14, 14}}, row{{1, 1}, {0, 0}, {28, 28}},
                       row{{-1, 1}, {3, -2}, {3, 26}}}) {
    SCOPED_TRACE(::testing::Message() << r.anchor.x << "," << r.anchor.y);
    auto o = probe(r.anchor, 256);
    // Tick 100 lies in the unfaded stretch from 32 to 224, so the fade cannot disturb the pixel
    // checks.
    o->ticks = 100;
    o->pos = r.pos;
    glasswing::bitmap canvas = blank_canvas(32, 32);
    o->draw(glasswing::draw_context(canvas));
    // All 16 pixels must be on the canvas; together with the two opposite corners below, this pins
    // the picture to one position.
    EXPECT_EQ(opaque_pixels(canvas), 16);
    EXPECT_NE(glasswing::alpha_of(pixel_at(canvas, r.top_left.x, r.top_left.y)), 0u);
    EXPECT_NE(glasswing::alpha_of(pixel_at(canvas, r.top_left.x + 3, r.top_left.y + 3)), 0u);
  }

  // Scale 1/2: an 8 x 8 bitmap covers 4 x 4 screen pixels, and pos stays in screen units.
  auto half = probe({-1, -1}, 256, {8, 8});
  half->scale = boost::rational<int>(1, 2);
  half->ticks = 100;
  half->pos = {5, 6};
  glasswing::bitmap canvas = blank_canvas(32, 32);
  half->draw(glasswing::draw_context(canvas));
  EXPECT_EQ(half->size(), (vector<int, 2>{4, 4}));
  EXPECT_EQ(opaque_pixels(canvas), 16);
  EXPECT_NE(glasswing::alpha_of(pixel_at(canvas, 5, 6)), 0u);
  EXPECT_EQ(half->renders, 1);
  half->draw(glasswing::draw_context(canvas));
  EXPECT_EQ(half->renders, 1);  // cached
}

// A new overlay is placed below those already listed with the same anchor. The heights 6 and 3
// under (-1, -1) put the second at y = 6 and the third at y = 9, while the one of height 10 under
// (1, -1) adds nothing.
TEST_F(ui_overlay, ShowOverlayStacksUnderTheSameAnchorOnly) {
  auto first = probe({-1, -1}, 256, {4, 6});
  show_overlay(first);
  EXPECT_EQ(first->pos, (vector<int, 2>{0, 0}));
  // Stacking needs the height, so show_overlay renders at once instead of waiting for a draw.
  EXPECT_EQ(first->renders, 1);
  auto other = probe({1, -1}, 256, {4, 10});
  show_overlay(other);
  EXPECT_EQ(other->pos, (vector<int, 2>{0, 0}));
  auto second = probe({-1, -1}, 256, {4, 3});
  // This position is meant to be overwritten: show_overlay sets pos itself.
  second->pos = {7, 7};
  show_overlay(second);
  EXPECT_EQ(second->pos, (vector<int, 2>{0, 6}));
  auto third = probe({-1, -1});
  show_overlay(third);
  EXPECT_EQ(third->pos, (vector<int, 2>{0, 9}));
  EXPECT_EQ(overlays().size(), 4u);

  // add_overlay keeps pos and leaves rendering to the first draw.
  auto added = probe({-1, -1});
  added->pos = {2, 3};
  add_overlay(added);
  EXPECT_EQ(added->pos, (vector<int, 2>{2, 3}));
  EXPECT_EQ(added->renders, 0);
}

TEST_F(ui_overlay, TextMessagesStackAndRenderAtTwiceTheResolution) {
  show_text_overlay(istring(qstring("Hello")));
  show_text_overlay(istring(qstring("World")));
  ASSERT_EQ(overlays().size(), 2u);
  auto* a = dynamic_cast<text_overlay*>(overlays()[0].get());
  auto* b = dynamic_cast<text_overlay*>(overlays()[1].get());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->lifetime, 256);
  EXPECT_EQ(a->scale, boost::rational<int>(1, 2));
  EXPECT_GT(a->size().y, 0);
  EXPECT_GT(a->bitmap.width(), 0);
  // At scale 1/2 an odd width would end in half a screen pixel.
  EXPECT_EQ(a->bitmap.width() % 2, 0);
  EXPECT_EQ(b->pos, (vector<int, 2>{0, a->size().y}));
  EXPECT_GT(opaque_pixels(a->bitmap), 0);
  // This records the draw scale of the screen, which is 1 here, and not the doubled resolution of
  // the bitmap.
  EXPECT_EQ(a->rendered_scale, boost::rational<int>(1, 1));
}

TEST_F(ui_overlay, TextAlignmentCentresOrLeftAligns) {
  // A text that wraps at the block's width of 512, its last line short: centred, the last line
  // starts further right than when left-aligned.
  const auto first_column = [](const glasswing::bitmap& b, int y0, int y1) {
    b.data()->allocate_pixels();
    for (int x = 0; x < b.width(); ++x)
      for (int y = y0; y < y1; ++y)
        if (glasswing::alpha_of(b.data()->pixels(x, y)) != 0) return x;
    return -1;
  };
  // Indexed by align, 0 for centred and 1 for left-aligned; both entries are filled before the
  // comparison after the loop, because a failed ASSERT leaves the test.
  int short_line_start[2];
  for (int align : {0, 1}) {
    auto o = make_text_overlay(istring(qstring("WWWWW WWWWW WWWWW WWWWW WWWWW WWWWW WWWWW WWWWW WWWWW ii")), {0, 0},
                               {0, 0}, 256);
    o->align = align;
    o->render();
    const int h = o->bitmap.height();
    ASSERT_GT(h, 0);
    ASSERT_GT(h, 60);  // at least two lines at twice the resolution
    // The top 20 rows sample the first, full line and the bottom 30 rows the short last one.
    // Left-aligned, both must start within 8 columns of each other.
    const int long_start = first_column(o->bitmap, 0, 20);
    short_line_start[align] = first_column(o->bitmap, h - 30, h);
    ASSERT_GE(long_start, 0);
    ASSERT_GE(short_line_start[align], 0);
    if (align == 1) {
      EXPECT_LT(short_line_start[align] - long_start, 8);
    }
  }
  EXPECT_GT(short_line_start[0], short_line_start[1] + 20);
}

TEST_F(ui_overlay, TextRendersAgainWhenThePixelScaleChanges) {
  auto o = make_text_overlay(istring(qstring("Scale")), {0, 0}, {0, 0}, 256);
  glasswing::bitmap canvas = blank_canvas(64, 64);
  o->draw(glasswing::draw_context(canvas));
  EXPECT_EQ(o->rendered_scale, boost::rational<int>(1, 1));
  // The cached bitmap was made for a draw scale of 1, so changing the global makes it stale and
  // the next draw has to render again, although the overlay itself is unchanged.
  draw_scale = boost::rational<int>(2, 1);
  o->draw(glasswing::draw_context(canvas));
  EXPECT_EQ(o->rendered_scale, boost::rational<int>(2, 1));
}

TEST_F(ui_overlay, ListQuestionsAskEveryOverlayInOrder) {
  // With an empty list the answers are false, a null cursor and no wish.
  EXPECT_FALSE(overlay_takes_input());
  EXPECT_FALSE(overlay_cursor());
  EXPECT_FALSE(overlay_music());
  auto a = probe(), b = probe(), c = probe();
  b->input = true;
  // Two separate ints give the two handles different addresses, so the comparison shows which
  // overlay supplied the cursor. The middle overlay has none and must not hide the others.
  int tag_a = 0, tag_c = 0;
  a->pointer = fake_cursor(tag_a);
  c->pointer = fake_cursor(tag_c);
  b->wish = qstring("calm");
  c->wish = qstring("storm");
  for (auto& o : {a, b, c}) add_overlay(o);
  EXPECT_TRUE(overlay_takes_input());
  EXPECT_EQ(overlay_cursor(), c->pointer);       // the last that asks wins
  EXPECT_EQ(overlay_music(), qstring("storm"));  // the last wish decides
  auto silent = probe(), none = probe();
  silent->wish = qstring();
  add_overlay(silent);
  add_overlay(none);  // no opinion: the empty wish below it still decides
  EXPECT_EQ(overlay_music(), std::optional<qstring>(qstring()));
}

// A picture the game can do without: a missing one draws nothing, said once in the log.
TEST_F(ui_overlay, MissingImageDrawsNothingAndIsLoggedOnce) {
  // A missing picture is reported once per process: a name of its own for each run of this test.
  static int runs = 0;
  // The counter gives a fresh name when the test is repeated within one process; with a fixed name
  // the second run would find no message to count.
  const std::string missing = "no_such_picture_" + std::to_string(++runs);
  auto o = image_overlay::create(missing.c_str(), {0, 0}, {0, 0}, 100);
  glasswing::bitmap canvas = blank_canvas(16, 16);
  {
    // Both draws fall within this logger's scope, so the count of 1 shows that the second draw
    // adds no message.
    fenmoor::testing::recording_logger log;
    EXPECT_NO_THROW(o->draw(glasswing::draw_context(canvas)));
    EXPECT_NO_THROW(o->draw(glasswing::draw_context(canvas)));
    EXPECT_TRUE(o->bitmap.empty());
    const std::vector<std::string> lines = fenmoor::testing::message_texts(log);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "Unable to load the picture '" + missing + "'; going on without it."),
        1);
  }

  auto found = image_overlay::create("loading", {0, 0}, {0, 0}, 100);
  found->render();
  EXPECT_FALSE(found->bitmap.empty());
  EXPECT_EQ(found->scale, boost::rational<int>(1, 1));
}

TEST_F(ui_overlay, SavedOverlaysReadBackAndTextComesBackWhite) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    // The values differ from the defaults where possible, so a field lost in the stream would show
    // up in the copy.
    auto image = image_overlay::create("loading", {1, -1}, {3, 4}, 131072);
    image->scale = boost::rational<int>(1, 2);
    image->ticks = 17;
    // The gc_ptr has to stay in scope, since copy is a plain pointer into the object it holds.
    gc_ptr<serializable> copy_object = read_stream(write_stream(image, mode));
    auto* copy = dynamic_cast<image_overlay*>(copy_object.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->anchor, image->anchor);
    EXPECT_EQ(copy->pos, image->pos);
    EXPECT_EQ(copy->ticks, 17);
    EXPECT_EQ(copy->lifetime, 131072);
    EXPECT_EQ(copy->scale, boost::rational<int>(1, 2));
    EXPECT_EQ(copy->name, qstring("loading"));
    EXPECT_TRUE(copy->bitmap.empty());

    auto text = make_text_overlay(istring(qstring("Saved")), {0, 1}, {0, 9}, 300);
    // Red is set on purpose: the colour is not part of the save, so the copy must come back white,
    // while font size and alignment are kept.
    text->color = 0xFF0000;
    text->font_size = 20;
    text->align = 1;
    // Rendering before the save shows that the bitmap and its rendered scale are left out of the
    // stream; the copy starts unrendered and makes its own at the first draw.
    text->render();
    gc_ptr<serializable> text_object = read_stream(write_stream(text, mode));
    auto* t = dynamic_cast<text_overlay*>(text_object.get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->color, 0xFFFFFFu);
    EXPECT_EQ(t->font_size, 20);
    EXPECT_EQ(t->align, 1);
    EXPECT_EQ(t->scale, boost::rational<int>(1, 2));
    EXPECT_EQ(t->rendered_scale, boost::rational<int>(0, 1));
    EXPECT_TRUE(t->bitmap.empty());
  }
}

TEST_F(ui_overlay, OverlayListSavesInOrderAndLoadReplacesIt) {
  add_overlay(image_overlay::create("one", {0, 0}, {0, 0}, 10));
  add_overlay(make_text_overlay(istring(qstring("two")), {0, 0}, {0, 0}, 20));
  std::string stream;
  {
    serializer s(stream, "test", 1);
    write_overlays(s);
    s.finish();
  }
  clear_overlays();
  // This leftover must vanish on loading: two overlays afterwards, not three, show that
  // read_overlays replaces the list and does not append to it.
  add_overlay(probe());
  {
    deserializer d(stream, qstring("test"), "test stream");
    read_overlays(d);
    d.finish();
  }
  ASSERT_EQ(overlays().size(), 2u);
  EXPECT_TRUE(dynamic_cast<image_overlay*>(overlays()[0].get()));
  EXPECT_EQ(overlays()[1]->lifetime, 20);
}

TEST_F(ui_overlay, OlderAndDamagedSaves) {
  // A text overlay saved without "align" (an older save) reads back with align 0.
  auto text = make_text_overlay(istring(qstring("Old")), {0, 0}, {0, 0}, 10);
  // A value other than 0 is needed here, or the 0 expected after loading could not be told from a
  // saved one.
  text->align = 1;
  std::string old = write_stream(text, serializer::text_mode);
  const auto at = old.find(":align 1,");
  ASSERT_NE(at, std::string::npos) << old;
  old.erase(at, std::string(":align 1,").size());
  gc_ptr<serializable> loaded = read_stream(old);
  auto* t = dynamic_cast<text_overlay*>(loaded.get());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->align, 0);

  // A zero denominator in the scale is refused; a renamed field fails with the reader's error.
  auto image = image_overlay::create("x", {0, 0}, {0, 0}, 10);
  const std::string good = write_stream(image, serializer::text_mode);
  // The text must match the writer's layout exactly, line breaks and indentation included; if that
  // format changes, the assertion below stops the test before a useless replace.
  const std::string scale_text = ":scale [\n      1,\n      1,\n    ]";
  const auto scale_at = good.find(scale_text);
  ASSERT_NE(scale_at, std::string::npos) << good;
  std::string zero = good;
  zero.replace(scale_at, scale_text.size(), ":scale [\n      1,\n      0,\n    ]");
  EXPECT_NE(round_trip_failure(zero).find("zero denominator"), std::string::npos) << round_trip_failure(zero);
  std::string renamed = good;
  // Both names have eight letters, so the name is the only thing that changes in the stream.
  renamed.replace(renamed.find("lifetime"), 8, "lifespan");
  EXPECT_NE(round_trip_failure(renamed).find("unexpected field name"), std::string::npos);
}

}  // namespace
}  // namespace fenmoor::tallow
