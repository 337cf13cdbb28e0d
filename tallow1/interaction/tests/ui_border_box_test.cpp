#include "tallow1/interaction/border_box.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/key_cap.hpp"
#include "tallow1/interaction/menu.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "util_managed/resource_cache.hpp"
#include "tallow1/interaction/ui_sprites.hpp"
#include "tallow1/interaction/window.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"

namespace fenmoor::tallow {
namespace {

struct piece {
  std::string sprite, animation;
  int frame;
  vector<int, 2> position;
  friend bool operator==(const piece&, const piece&) = default;
};
// Lives at namespace scope because the drawer is a plain function pointer and can carry no state
// of its own. Tests that draw several boxes must clear it before each one.
std::vector<piece> pieces;
void record_piece(const qstring& s, const qstring& a, int frame, vector<int, 2> p, std::uint64_t) {
  pieces.push_back({s.text(), a.text(), frame, p});
}

// Keeps the order of drawing, so comparing the result with a list checks the order of the pieces
// as well as their places.
std::vector<piece> of(const std::string& animation, int frame) {
  std::vector<piece> out;
  for (const piece& p : pieces)
    if (p.animation == animation && p.frame == frame) out.push_back(p);
  return out;
}

class ui_border_box : public ::testing::Test {
protected:
  void SetUp() override {
    pieces.clear();
    previous_ = ui_sprite_drawer;
    ui_sprite_drawer = &record_piece;
    glasswing::push_draw_context(glasswing::draw_context(canvas_));
  }
  void TearDown() override {
    glasswing::pop_draw_context();
    ui_sprite_drawer = previous_;
  }

  glasswing::bitmap canvas_ = testing::blank_canvas(200, 120);
  ui_sprite_draw_function previous_ = nullptr;
};

TEST_F(ui_border_box, SidesStepByEightAndTheLastOverlaps) {
  draw_border_box({{10, 20}, {30, 40}}, -1, border_style_hint, 0);
  for (const piece& p : pieces) EXPECT_EQ(p.sprite, "border_hint");
  const auto xs = [](const std::vector<piece>& v) {
    std::vector<int> out;
    for (const piece& p : v) out.push_back(p.position.x);
    return out;
  };
  const auto ys = [](const std::vector<piece>& v) {
    std::vector<int> out;
    for (const piece& p : v) out.push_back(p.position.y);
    return out;
  };
  // Pieces at min.x, min.x + 8 and min.x + 12, origins 4 further on.
  EXPECT_EQ(xs(of("side", 0)), (std::vector<int>{14, 22, 26}));
  // Piece origins lie 4 outside the box: 20 - 4 = 16 above and 40 + 4 = 44 below, and likewise 10
  // - 4 = 6 and 30 + 4 = 34 for the left and right sides.
  for (const piece& p : of("side", 0)) EXPECT_EQ(p.position.y, 16);
  EXPECT_EQ(xs(of("side", 2)), (std::vector<int>{14, 22, 26}));
  for (const piece& p : of("side", 2)) EXPECT_EQ(p.position.y, 44);
  EXPECT_EQ(ys(of("side", 6)), (std::vector<int>{24, 32, 36}));
  for (const piece& p : of("side", 6)) EXPECT_EQ(p.position.x, 6);
  EXPECT_EQ(ys(of("side", 4)), (std::vector<int>{24, 32, 36}));
  for (const piece& p : of("side", 4)) EXPECT_EQ(p.position.x, 34);
  const std::vector<piece> corners = {{"border_hint", "corner", 0, {6, 16}},
                                      {"border_hint", "corner", 1, {34, 16}},
                                      {"border_hint", "corner", 2, {6, 44}},
                                      {"border_hint", "corner", 3, {34, 44}}};
  // Comparing with a one-element list also fails if a corner is drawn twice.
  for (const piece& c : corners) EXPECT_EQ(of("corner", c.frame), std::vector<piece>{c});
  EXPECT_TRUE(of("tongue0", 0).empty() && of("tongue1", 0).empty());
  // Three pieces on each of four sides plus four corners; the total catches stray pieces that the
  // filters above would miss.
  EXPECT_EQ(pieces.size(), 3u * 4u + 4u);
}

TEST_F(ui_border_box, NarrowBoxGetsOnePieceStartingBeforeIt) {
  // The box is 5 by 3, less than one 8-unit piece, so the single piece is aligned with the far
  // edge and begins before the near one: 15 - 8 = 7, with its origin at 11.
  draw_border_box({{10, 20}, {15, 23}}, 7, 0, 0);
  ASSERT_EQ(of("side", 0).size(), 1u);
  EXPECT_EQ(of("side", 0)[0].position.x, 15 - 8 + 4);
  ASSERT_EQ(of("side", 6).size(), 1u);
  EXPECT_EQ(of("side", 6)[0].position.y, 23 - 8 + 4);
  EXPECT_EQ(pieces.size(), 4u + 4u) << "no tongue for side 7";
}

TEST_F(ui_border_box, StylesChooseSpriteAndFill) {
  struct row {
    int style;
    const char* sprite;
    std::uint32_t fill;
  };
  // Style 9 has no sprite of its own here and must fall back to the speech border, as style 0
  // does.
  for (const row& r : {row{2, "border_thought", 0}, row{3, "border_book", 0xEEC39A}, row{4, "border_hint", 0},
                       row{0, "border_speech", 0}, row{9, "border_speech", 0}}) {
    pieces.clear();
    canvas_.data()->allocate_pixels();
    draw_border_box({{40, 40}, {60, 50}}, -1, r.style, 0);
    EXPECT_EQ(pieces.at(0).sprite, r.sprite);
    EXPECT_EQ(canvas_.data()->pixels(45, 45), r.fill) << r.style;
    // The recorder paints nothing, so only the fill can change the canvas; a drawer that painted
    // would put a side piece over this column.
    EXPECT_EQ(canvas_.data()->pixels(60, 45), glasswing::transparent_pixel) << "the maximum is exclusive";
  }
}

TEST_F(ui_border_box, TonguePointsFromTheChosenCorner) {
  struct row {
    int side, frame;
    vector<int, 2> outer, inner;
  };
  const box<int, 2> b{{100, 50}, {180, 90}};
  // Sides 0 and 2 measure the offset from the right edge, 180 - 10 - 4 = 166, and sides 1 and 3
  // from the left, 100 + 10 + 4 = 114. Sides 0 and 1 hang below the box, with origins 4 and 12
  // past y = 90; sides 2 and 3 rise above it, 4 and 12 before y = 50.
  for (const row& r : {row{0, 1, {180 - 10 - 4, 102}, {166, 94}}, row{1, 0, {114, 102}, {114, 94}},
                       row{2, 3, {166, 38}, {166, 46}}, row{3, 2, {114, 38}, {114, 46}}}) {
    pieces.clear();
    draw_border_box(b, r.side, 1, 10);
    EXPECT_EQ(of("tongue1", r.frame), (std::vector<piece>{{"border_speech", "tongue1", r.frame, r.outer}})) << r.side;
    EXPECT_EQ(of("tongue0", r.frame), (std::vector<piece>{{"border_speech", "tongue0", r.frame, r.inner}})) << r.side;
  }
}

TEST_F(ui_border_box, WindowsAreFramedWithTheHintBorderWithoutTongue) {
  ASSERT_NE(window_border_drawer, &plain_border_box);
  window_border_drawer({{10, 10}, {50, 30}}, window_frame_style, 0, 0);
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(pieces.empty());
  for (const piece& p : pieces) {
    EXPECT_EQ(p.sprite, "border_hint");
    EXPECT_NE(p.animation, "tongue0");
    EXPECT_NE(p.animation, "tongue1");
  }
}

TEST(ui_sprite_drawing, DefaultDrawerDrawsCachedSpritesWithTheirLayers) {
  testing::ui_data data;
  // Holds only if earlier tests have put the drawer back.
  ASSERT_EQ(ui_sprite_drawer, &draw_cached_sprite);
  resource_cache cache(fs::project_path());
  set_sprite_cache(&cache);
  // Each call paints a fresh canvas, so the pixel counts for different layer masks can be
  // compared.
  const auto drawn = [](std::uint64_t layers) {
    glasswing::bitmap canvas = testing::blank_canvas(64, 64);
    glasswing::push_draw_context(glasswing::draw_context(canvas));
    draw_ui_sprite(qstring("demo_walker"), qstring("walk"), 1, {32, 48}, layers);
    glasswing::pop_draw_context();
    return testing::opaque_pixels(canvas);
  };
  int body_bit = -1;
  {
    const resource_lock<sprite> s(cache, qstring("demo_walker"));
    ASSERT_FALSE(s->layers.empty());
    // Masking with 63 keeps the later shift of a 64-bit one within its defined range.
    body_bit = s->layers[0].bit & 63;
  }
  const int all = drawn(all_sprite_layers);
  EXPECT_GT(all, 0);
  EXPECT_EQ(drawn(0), 0);
  const int body = drawn(std::uint64_t{1} << body_bit);
  EXPECT_GT(body, 0);
  // Equality is allowed, since other layers may add no pixels outside the body.
  EXPECT_LE(body, all);
  // A snapshot holds the sprite's whole bounding box.
  {
    const resource_lock<sprite> s(cache, qstring("demo_walker"));
    const glasswing::bitmap snapshot = sprite_bitmap(qstring("demo_walker"), qstring("walk"), 1);
    EXPECT_EQ(snapshot.size(), s->bounds.size());
    EXPECT_GT(testing::opaque_pixels(snapshot), 0);
  }
  EXPECT_TRUE(sprite_bitmap(qstring("no_such_sprite"), qstring("walk"), 0).empty());
  // A missing sprite draws nothing and does not fail.
  glasswing::bitmap canvas = testing::blank_canvas(16, 16);
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  draw_border_box({{4, 4}, {12, 12}}, 0, border_style_hint, 0);
  glasswing::pop_draw_context();
  EXPECT_EQ(canvas.data()->pixels(6, 6), 0u) << "the fill is drawn all the same";
  // The cache is a local whose address was registered globally, so it is unregistered before it is
  // emptied and goes out of scope.
  set_sprite_cache(nullptr);
  cache.clear();
}

// ---- A picture for a person to look at ----------------------------------------------------------

// Stand-in sprite pieces (the sprite subsystem draws the real ones): border pieces as 8 x 8 tiles,
// corners lighter, the selection sprite as a small diamond that turns with its frame.
void stand_in_sprite(const qstring& sprite, const qstring& animation, int frame, vector<int, 2> p, std::uint64_t) {
  if (sprite.text() == "flying_skull") {
    const int r = 5 + frame % 2;
    for (int dy = -r; dy <= r; ++dy) {
      // The half width shrinks by one per row away from the centre: with r = 5, dy = -3 gives w =
      // 2, a run of 5 pixels. The + 1 below is needed because the box maximum is exclusive.
      const int w = r - (dy < 0 ? -dy : dy);
      glasswing::fill_box({{p.x - w, p.y + dy}, {p.x + w + 1, p.y + dy + 1}}, 0xE0E0C0);
    }
    return;
  }
  const std::uint32_t colour = animation.text() == "corner" ? 0x9AB4D8 : 0x4A6488;
  // The tile is centred on p, matching piece origins that lie 4 in from the tile's corner.
  glasswing::fill_box({{p.x - 4, p.y - 4}, {p.x + 4, p.y + 4}}, colour);
  glasswing::fill_box({{p.x - 4, p.y - 1}, {p.x + 4, p.y}}, 0x2A3448);
}

// The area is in bitmap coordinates and is not clipped here, so it must lie within the bitmap.
bool write_png(const glasswing::bitmap& b, const box<int, 2>& area, const std::string& file) {
  std::vector<unsigned char> rgb;
  const glasswing::pixel_array& p = b.data()->pixels;
  for (int y = area.min.y; y < area.max.y; ++y)
    for (int x = area.min.x; x < area.max.x; ++x) {
      const std::uint32_t w = p(x, y);
      rgb.push_back(static_cast<unsigned char>(glasswing::red_of(w)));
      rgb.push_back(static_cast<unsigned char>(glasswing::green_of(w)));
      rgb.push_back(static_cast<unsigned char>(glasswing::blue_of(w)));
    }
  png_image image{};
  // libpng's simplified API requires the version to be set before the image is passed to it.
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(area.width());
  image.height = static_cast<png_uint_32>(area.height());
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that rows are tightly packed, as the loops above build them; a
  // nonzero result means success.
  const bool ok = png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

class ui_menu_picture : public testing::scripted_loop {
protected:
  testing::ui_data data_;
};

TEST_F(ui_menu_picture, TitledMenuInAWindow) {
  const ui_sprite_draw_function previous = ui_sprite_drawer;
  ui_sprite_drawer = &stand_in_sprite;
  static glasswing::bitmap canvas;
  canvas = testing::blank_canvas(canvas_width, canvas_height);
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  testing::world().on_frame = [] { interaction_stack.top()->draw_frame(0); };

  menu m;
  m.add_text_item("New game", "Starts a new game from the beginning.", true);
  m.add_text_item("Continue", "Loads the most recent saved game.", false);
  m.add_text_item("Settings", "Display, sound and controls.", true);
  m.add_text_item("Quit", "Press <yes> to leave the game.", true);
  m.selected = 2;
  // Rebuilds the title with the text used in the run below, because the pixel checks need the
  // window's size and corner: the wider of title and menu, and their heights added.
  const text_block title(istring(qstring("Velloran Demo")), normal_text_format(false, 0xFFC000), false, {512, 0});
  const vector<int, 2> size{std::max(title.size().x, m.size.x), title.size().y + m.size.y};
  const vector<int, 2> corner = centred_window_position(size);
  // Close by a click outside the window after the first frame.
  loop_services().poll_input = [](interaction*) {
    input_sys::mouse_position = {0, 0};
    input_sys::mouse_buttons_pressed = 1;
  };
  EXPECT_EQ(run_titled_menu(istring(qstring("Velloran Demo")), m), -1);
  // The press is global state and would otherwise still be seen by later tests.
  input_sys::mouse_buttons_pressed = 0;
  glasswing::pop_draw_context();
  ui_sprite_drawer = previous;

  // The frame is black inside, the title orange, the selected label white.
  const glasswing::pixel_array& p = canvas.data()->pixels;
  EXPECT_EQ(p(corner.x + size.x - 2, corner.y + size.y - 2), 0u);
  // Left-hand tiles cover the 8 columns before the window, so corner.x - 1 is their last. Row 10
  // falls in the second tile, whose dark line is at row 11. The mask drops the top byte and
  // compares colour alone.
  EXPECT_EQ(p(corner.x - 1, corner.y + 10) & 0xFFFFFF, 0x4A6488u) << "a side piece";
  const box<int, 2> area{{corner.x - 24, corner.y - 24}, {corner.x + size.x + 24, corner.y + size.y + 24}};
  EXPECT_TRUE(write_png(canvas, area, "interaction_menu_window.png"));
  // The canvas is static, so it is emptied here rather than holding its pixels until the program
  // ends.
  canvas = glasswing::bitmap();
}

}  // namespace
}  // namespace fenmoor::tallow
