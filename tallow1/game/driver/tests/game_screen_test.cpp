// The game screen and its status strip drawn into a software bitmap with the demo data's sprites:
// the heart rows, the bar's look and breath gauge, the cutscene bars, the inventory bar, the potion
// frames, the post-draw pass and the screenshot names. The strip is saved as status_bar.png.

#include <gtest/gtest.h>

#include <vector>

#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/driver/tests/bubble_world.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "util/config.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "tallow1/game/level/level.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/image/webp.hpp"

namespace fenmoor::tallow::test {
namespace {

constexpr int screen_w = 320;
constexpr int screen_h = 240;
constexpr std::uint32_t grey = 0x00404040;

class game_screen : public bubble_world {
protected:
  void SetUp() override {
    bubble_world::SetUp();
    canvas_ = testing::blank_canvas(screen_w, screen_h);
    glasswing::push_draw_context(glasswing::draw_context(canvas_));
    glasswing::current_draw_context().fill(grey, 0);
    game::in_game = true;
    game::in_play = true;
    game::current_inventory_item = -1;
    game::reset_status_caption();
  }
  void TearDown() override {
    glasswing::pop_draw_context();
    game::player = nullptr;
    game::in_game = false;
    game::in_play = false;
    game::current_inventory_item = -1;
    game::screenshot_requested = false;
    overlays().clear();
    if (player_ && player_->in_world()) player_->remove_from_world();
    bubble_world::TearDown();
  }

  // A player in the level with hearts and breath.
  gc_ptr<test_character> add_player(int hp, int mhp) {
    player_ = gc_new<test_character>(vector<int, 2>{100, 100});
    player_->hp = hp;
    player_->mhp = mhp;
    player_->bp = player_->mbp = 2048;
    player_->enter_level(level);
    game::player = player_;
    game::current_game_state->player_character = player_;
    return player_;
  }
  std::uint32_t at(int x, int y) {
    canvas_.data()->allocate_pixels();
    return canvas_.data()->pixels(x, y) & 0xFFFFFFFFu;
  }
  // The status strip drawn anew over a grey screen: its 16 rows of pixels.
  std::vector<std::uint32_t> status_strip() {
    glasswing::current_draw_context().fill(grey, 0);
    game::draw_status_bar();
    std::vector<std::uint32_t> row;
    for (int y = screen_h - 16; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x) row.push_back(at(x, y));
    return row;
  }
  static bool reddish(std::uint32_t p) { return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 80; }
  static bool goldish(std::uint32_t p) { return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 120; }
  void save(const std::string& name) { EXPECT_TRUE(testing::write_png(canvas_, name)); }

  glasswing::bitmap canvas_;
  gc_ptr<test_character> player_;
};

TEST_F(game_screen, a_heart_row_draws_red_gold_and_quarter_halves_and_returns_its_width) {
  EXPECT_EQ(game::draw_heart_row({20, 100}, true, 5, 4, 4, 3), 5);
  // Half hearts at x 23, 29, ... : the first four red and lit, then lit gold, dim gold, dim quarter.
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t p = at(20 + 3 + 6 * i, 100 - 7);
    EXPECT_NE(p, grey);
    if (i < 4) {
      EXPECT_TRUE(reddish(p)) << std::hex << p;
    } else if (i == 4) {
      EXPECT_TRUE(goldish(p)) << std::hex << p;
    } else {
      EXPECT_LT((p >> 16) & 0xFF, 100u) << std::hex << p;  // not lit
    }
  }
  EXPECT_EQ(at(20 + 3 + 6 * 7, 100 - 7), grey);  // nothing after the seventh
  EXPECT_EQ(game::draw_heart_row({20, 150}, false, 0, 0, 0, 0), 0);
  EXPECT_EQ(at(17, 146), grey);
}

// Rows that run past the clip's edges, drawn into a narrow canvas, show there what the same rows
// show drawn 100 pixels further right into a wide one: a heart across an edge keeps its part.
TEST_F(game_screen, heart_rows_across_the_edges_show_what_a_wider_picture_shows_there) {
  const auto rows = [](int width, int shift) {
    glasswing::bitmap b = testing::blank_canvas(width, 40);
    glasswing::push_draw_context(glasswing::draw_context(b));
    game::draw_heart_row({shift + 20, 16}, true, 12, 30, 9, 3);  // to the right, past the right edge
    game::draw_heart_row({shift + 30, 34}, false, 4, 10, 4, 0);  // to the left, past the left edge
    glasswing::pop_draw_context();
    b.data()->allocate_pixels();
    return b;
  };
  const glasswing::bitmap narrow = rows(50, 0), wide = rows(300, 100);
  int drawn = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      ASSERT_EQ(narrow.data()->pixels(x, y), wide.data()->pixels(x + 100, y)) << x << "," << y;
      if (narrow.data()->pixels(x, y) != 0) ++drawn;
    }
  EXPECT_GT(drawn, 0);
  for (int y : {10, 28}) {  // both edges are crossed by drawn hearts
    EXPECT_NE(narrow.data()->pixels(0, y), 0u) << y;
    EXPECT_NE(narrow.data()->pixels(49, y), 0u) << y;
  }
}

// A fight's rows of hearts run from the left, 60 pixels apart for foes of 8 hit points: the sixth
// crosses the right edge and shows its part, and the rows of more foes after it show nothing.
TEST_F(game_screen, a_fights_heart_rows_show_up_to_the_right_edge) {
  game_state& g = *game::current_game_state;
  g.combat_flag = true;
  std::vector<gc_ptr<entity>> foes;
  for (int i = 0; i < 30; ++i) {
    const gc_ptr<test_character> foe = gc_new<test_character>(vector<int, 2>{200, 100});
    foe->hp = foe->mhp = 8;
    foes.push_back(foe);
  }
  const auto strip = [&](std::size_t count) {
    g.combatants.assign(foes.begin(), foes.begin() + static_cast<std::ptrdiff_t>(count));
    return status_strip();
  };
  const auto five = strip(5), six = strip(6), thirty = strip(30);
  g.combatants.clear();
  g.combat_flag = false;
  EXPECT_NE(six, five);
  EXPECT_EQ(thirty, six);
}

TEST_F(game_screen, the_breath_gauge_turns_yellow_at_a_quarter_and_is_gone_at_full_breath) {
  add_player(6, 6);
  player_->mbp = 2048;
  player_->bp = 512;
  game::draw_status_bar();
  // The gauge: the two rows above the bar, from the right edge; a quarter of the width long.
  EXPECT_EQ(at(screen_w - 1, screen_h - 17), 0x00FFFF00u);
  EXPECT_EQ(at(screen_w - 80, screen_h - 17), 0x00FFFF00u);
  EXPECT_EQ(at(screen_w - 81, screen_h - 17), 0x00000000u);
  save("status_bar.png");

  glasswing::current_draw_context().fill(grey, 0);
  player_->bp = 2048;
  game::draw_status_bar();
  EXPECT_EQ(at(screen_w - 1, screen_h - 17), grey);
  // The hearts, right to left from the right edge: six red halves, lit.
  EXPECT_TRUE(reddish(at(screen_w - 8 - 3, screen_h - 7)));
}

// The frame renderer's fps counter and the hearts of a fight (a boss's health) in the status strip,
// both shown in one frame: the counter stands in the bottom-left corner, and the hearts start past
// it, so that neither covers the other. The pixels each of them changes are found by drawing the
// frame with and without it. The frame is saved as fps_counter_and_fight.png.
TEST_F(game_screen, the_fps_counter_stands_at_the_bottom_left_and_a_fights_hearts_start_past_it) {
  struct status_only : interaction {
    int tick() override { return 0; }
    void draw_frame(int) override {
      glasswing::current_draw_context().fill(grey, 0);
      game::draw_status_bar();
    }
  } top;
  interaction_stack.push(top);
  add_player(6, 6);
  const gc_ptr<test_character> boss = gc_new<test_character>(vector<int, 2>{200, 100});
  boss->hp = boss->mhp = 24;
  game_state& g = *game::current_game_state;
  g.combat_flag = true;

  const auto frame = [&](bool fps, bool fight) {
    config::set_bool("display.show_fps", fps);
    g.combatants.clear();
    if (fight) g.combatants.push_back(boss);
    glasswing::bitmap picture = testing::blank_canvas(screen_w, screen_h);
    glasswing::push_draw_context(glasswing::draw_context(picture));
    render_frame();
    glasswing::pop_draw_context();
    picture.data()->allocate_pixels();
    return picture;
  };
  // The box of the pixels that differ between two frames (empty when none do).
  const auto changed = [](const glasswing::bitmap& a, const glasswing::bitmap& b) {
    box<int, 2> out{{screen_w, screen_h}, {0, 0}};
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x)
        if (a.data()->pixels(x, y) != b.data()->pixels(x, y)) {
          out.min = {std::min(out.min.x, x), std::min(out.min.y, y)};
          out.max = {std::max(out.max.x, x + 1), std::max(out.max.y, y + 1)};
        }
    return out;
  };
  // The counter's figure follows the wall clock, so the hearts are found between frames without it.
  const glasswing::bitmap both = frame(true, true);
  const box<int, 2> counter = changed(frame(true, false), frame(false, false));
  const box<int, 2> hearts = changed(both, frame(true, false));
  const box<int, 2> hearts_alone = changed(frame(false, true), frame(false, false));
  EXPECT_TRUE(testing::write_png(both, "fps_counter_and_fight.png"));
  interaction_stack.pop();
  config::set_bool("display.show_fps", false);
  g.combatants.clear();

  ASSERT_FALSE(counter.empty());
  ASSERT_FALSE(hearts.empty());
  // The text's box starts 8 units from the left and 16 above the bottom (its glyphs a little inside it).
  EXPECT_GE(counter.min.x, 8);
  EXPECT_LT(counter.min.x, 8 + 4);
  EXPECT_GE(counter.min.y, screen_h - 16);
  EXPECT_LE(counter.max.y, screen_h);
  EXPECT_FALSE(intersects(counter, hearts)) << "the hearts start past the counter";
  // The fight's hearts stay in the strip at the bottom left, where they start 8 from the left
  // without the counter.
  EXPECT_GE(hearts.min.y, screen_h - 16);
  EXPECT_LT(hearts.min.x, screen_w / 2);
  EXPECT_GE(hearts.min.x, counter.max.x);
  EXPECT_LT(hearts_alone.min.x, 8 + 4);
  // White: the counter's brightest pixel reads over the bar.
  std::uint32_t brightest = 0;
  for (int y = counter.min.y; y < counter.max.y; ++y)
    for (int x = counter.min.x; x < counter.max.x; ++x)
      brightest = std::max(brightest, both.data()->pixels(x, y) & 0xFFu);
  EXPECT_GE(brightest, 0xF0u);
}

// The caption's picture is kept from frame to frame, and follows the caption when it changes.
TEST_F(game_screen, the_caption_drawn_follows_its_text_from_frame_to_frame) {
  add_player(6, 6);
  const auto caption_row = [&] { return status_strip(); };
  game::area_name = istring("Hills");
  const auto hills = caption_row();
  EXPECT_EQ(game::status_caption().key(), qstring("Hills"));
  EXPECT_EQ(caption_row(), hills);
  game::area_name = istring("Marsh of Many Reeds");
  const auto marsh = caption_row();
  EXPECT_EQ(game::status_caption().key(), qstring("Marsh of Many Reeds"));
  EXPECT_NE(marsh, hills);
  game::area_name = istring("Hills");
  EXPECT_EQ(caption_row(), hills);
  game::area_name = istring();
}

TEST_F(game_screen, a_cutscene_shows_only_the_two_black_bars) {
  add_player(6, 6);
  game::cutscene_depth = 1;
  game::current_inventory_item = 0;
  game::draw_status_bar();
  for (int y : {0, 15, screen_h - 16, screen_h - 1}) EXPECT_EQ(at(160, y), 0x00000000u) << y;
  for (int y : {16, 100, screen_h - 17}) EXPECT_EQ(at(160, y), grey) << y;
  EXPECT_EQ(at(screen_w - 11, screen_h - 4), 0x00000000u);  // no hearts
  game::cutscene_depth = 0;
}

TEST_F(game_screen, an_inventory_of_unowned_item_types_draws_only_the_black_strip) {
  add_player(6, 6);
  if (item_type_order().empty()) {
    item_type t;
    t.name = qstring("gem");
    register_item_type(t);
  }
  game::current_inventory_item = 0;
  game::draw_status_bar();
  for (int x : {0, 100, 160, screen_w - 1}) EXPECT_EQ(at(x, screen_h - 30), 0x00000000u) << x;
  // The status line moved above the strip.
  EXPECT_NE(at(2, screen_h - 56), grey);
  EXPECT_EQ(at(2, screen_h - 70), grey);
}

TEST_F(game_screen, potion_icons_count_down_and_blink_on_their_last_unit) {
  struct potion_case {
    int frames_left, difficulty, frame, icon;
  };
  const potion_case cases[] = {
      {12 * 5461, 0, 0, 0}, {5 * 5461, 0, 0, 7},  {5460, 0, 0, 12},   {5460, 0, 16, 13}, {5460, 0, 32, 12},
      {2730, 1, 0, 11},     {1365 * 3, 2, 0, 9},  {85, 9, 0, 11},      {85, -3, 0, 12},
  };
  for (const potion_case& c : cases)
    EXPECT_EQ(game::potion_icon_frame(c.frames_left, c.difficulty, c.frame), c.icon)
        << c.frames_left << " at difficulty " << c.difficulty << ", frame " << c.frame;
}

class post_draw_counter : public test_entity {
public:
  using test_entity::test_entity;
  void post_draw() override { ++calls; }
  int calls = 0;
};

TEST_F(game_screen, each_entity_of_the_active_area_gets_one_post_draw) {
  level->id = qstring("screen_test");
  game::current_game_state->current_level_state = level;
  add_player(2, 2);
  // 8 x 4 chunks; the active area leaves out the first column.
  level->active_zone = {{1, 0}, {8, 4}};
  const gc_ptr<post_draw_counter> wide = gc_new<post_draw_counter>(vector<int, 2>{256, 256});
  wide->bounds = {{-200, -100}, {200, 100}};  // over chunks 0 to 1 each way: home left of the range
  wide->enter_level(level);
  const gc_ptr<post_draw_counter> inside = gc_new<post_draw_counter>(vector<int, 2>{1200, 600});
  inside->enter_level(level);
  const gc_ptr<post_draw_counter> outside = gc_new<post_draw_counter>(vector<int, 2>{60, 600});
  outside->enter_level(level);
  ASSERT_EQ(wide->chunk_bounds.min.x, 0);
  game::level_view_box = {{0, 0}, {screen_w, screen_h - 16}};
  game::draw(game::current_game_state->camera.get_view());
  EXPECT_EQ(wide->calls, 1);
  EXPECT_EQ(inside->calls, 1);
  EXPECT_EQ(outside->calls, 0);
  for (const auto& e : {gc_ptr<entity>(wide), gc_ptr<entity>(inside), gc_ptr<entity>(outside)}) e->remove_from_world();
  game::current_game_state->current_level_state = nullptr;
}

TEST_F(game_screen, a_sprite_in_a_level_wrapping_both_ways_is_drawn_four_times) {
  // The level is 8 x 4 cells, 256 x 128 pixels: the copies land left of and above the sprite.
  const gc_ptr<test_level> small = make_level({8, 4}, 1);
  host.level = small;
  world_sprite_source source;
  world_sprite_draw request;
  request.sprite = qstring("xp");
  request.animation = qstring("idle");
  request.position = vector<int, 2>{200, 100} * 256;
  request.matrix = glasswing::color_matrix::identity();
  const auto drawn = [&](std::uint8_t flags) {
    small->level->flags = flags;
    glasswing::bitmap canvas = testing::blank_canvas(600, 400);
    glasswing::draw_context c(canvas);
    c.translate(vector<int, 2>{300, 200});  // so that copies shifted left and up stay inside
    glasswing::push_draw_context(c);
    c.fill(grey, 0);
    source.draw_world_sprite_flipped(request);
    glasswing::pop_draw_context();
    canvas.data()->allocate_pixels();
    return canvas;
  };
  const glasswing::bitmap one = drawn(0);
  const glasswing::bitmap four = drawn(level_flags::wrap_x | level_flags::wrap_y);
  int compared = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 600; ++x) {
      const std::uint32_t p = one.data()->pixels(x, y);
      if (p == grey) continue;
      for (const vector<int, 2>& shift : {vector<int, 2>{0, 0}, {-256, 0}, {0, -128}, {-256, -128}}) {
        ASSERT_EQ(four.data()->pixels(x + shift.x, y + shift.y), p) << x << "," << y << " shifted " << shift.x
                                                                    << "," << shift.y;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
  // Nothing else: the wrapped picture differs from the grey ground by four sprites' worth.
  int others = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 600; ++x) others += four.data()->pixels(x, y) != grey;
  EXPECT_EQ(others, 4 * compared);
  host.level = level;
}

TEST_F(game_screen, screenshot_names_and_a_request_without_a_display) {
  EXPECT_EQ(game::screenshot_name("2025-01-02T13:45:10", 1), "screenshot_2025-01-02_13h45m10s1.webp");
  EXPECT_EQ(game::screenshot_name("2025-01-02T13:45:10", 2), "screenshot_2025-01-02_13h45m10s2.webp");
  EXPECT_EQ(game::screenshot_name("not-a-date-time", 1), "screenshot_not-a-date_times1.webp");
  // No display to capture: one error, and the request is dropped rather than retried every frame.
  game_log log;
  game::set_screenshot_services({[] { return std::string("2025-01-02T13:45:10"); },
                                 [] () -> const fs::path& { static const fs::path p; return p; }});
  game::screenshot_requested = true;
  game::draw(camera::view());
  game::draw(camera::view());
  EXPECT_FALSE(game::screenshot_requested);
  EXPECT_EQ(log.matching({"Screenshot"}).size(), 1u);
  game::set_screenshot_services({});
}

}  // namespace
}  // namespace fenmoor::tallow::test

namespace fenmoor::tallow::test {
namespace {

// The display on SDL's dummy driver, so that a screenshot has a picture to capture.
TEST(game_screen_shots, two_in_one_second_are_numbered_one_and_two_and_neither_is_overwritten) {
  start_game_services();
  glasswing::testing::display_environment environment;
  ASSERT_TRUE(glasswing::testing::use_video_driver("dummy"));
  display_config config;
  config.full_screen = 0;
  config.window_res = {512, 512};  // the smallest window
  config.driver = "software";
  config.apply(false);
  glasswing::fill_box({{0, 0}, {4096, 4096}}, 0x00336699);

  static fs::path folder;
  folder = fs::native_path(environment.folder().path());
  game::set_screenshot_services({[] { return std::string("2025-01-02T13:45:10"); },
                                 []() -> const fs::path& { return folder; }});
  const std::filesystem::path first = environment.folder().path() / "screenshot_2025-01-02_13h45m10s1.webp";
  const std::filesystem::path second = environment.folder().path() / "screenshot_2025-01-02_13h45m10s2.webp";
  game::screenshot_requested = true;
  game::draw(camera::view());
  EXPECT_FALSE(game::screenshot_requested);
  fs::flush_all_archives();  // the folder writer writes in the background
  ASSERT_TRUE(std::filesystem::exists(first));
  const std::string first_bytes = fs::testing::slurp(first);
  game::screenshot_requested = true;
  game::draw(camera::view());
  fs::flush_all_archives();
  ASSERT_TRUE(std::filesystem::exists(second));
  EXPECT_EQ(fs::testing::slurp(first), first_bytes);
  const multi_array<unsigned int, 2> shot = decode_webp(fs::testing::slurp(second));
  EXPECT_EQ(shot.width(), 512);
  EXPECT_EQ(shot.height(), 512);
  EXPECT_EQ(shot(256, 256) & 0x00FFFFFFu, 0x00336699u);
  game::set_screenshot_services({});
  folder = fs::path();
}

}  // namespace
}  // namespace fenmoor::tallow::test
