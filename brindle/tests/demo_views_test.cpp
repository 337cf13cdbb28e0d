// What the demo shows and says around the player, drawn as the game draws it: the title's picture
// beside the figure on the stage, the meadow's sky and far hills behind it and its bushes in front,
// its people standing on the grass, the crypt's floor and walls around the player, a trap and a
// lever as the player sees them, and the help that tells what the current place asks. Each picture is saved for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brindle/humanoid.hpp"
#include "brindle/monsters/scorpion.hpp"
#include "brindle/monsters/spider.hpp"
#include "brindle/props/traps.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "glasswing/display_config.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using demo_talks = demo_game_with_bubbles;

constexpr std::uint32_t rgb_mask = 0x00FFFFFFu;

// One frame of the game screen, as a copy of the screen's pixels (the screen is the current draw
// context; its last 16 rows are the status bar's).
glasswing::pixel_array frame(glasswing::bitmap& screen) {
  game::level_view_box = {{0, 0}, {screen.width(), screen.height() - 16}};
  game::draw(0);
  return screen.data()->pixels;
}

// The pixels in which two frames differ.
std::vector<vector<int, 2>> differing(const glasswing::pixel_array& a, const glasswing::pixel_array& b) {
  std::vector<vector<int, 2>> out;
  const box<int, 2> r = a.bounds();
  for (int y = r.min.y; y < r.max.y; ++y)
    for (int x = r.min.x; x < r.max.x; ++x)
      if ((a(x, y) & rgb_mask) != (b(x, y) & rgb_mask)) out.push_back({x, y});
  return out;
}

// Draws a frame with an entity (and what it carries along) fully transparent.
glasswing::pixel_array frame_without(glasswing::bitmap& screen, const gc_ptr<entity>& p) {
  std::vector<gc_ptr<entity>> drawn{p};
  for (const auto& child : p->children) drawn.push_back(child);
  std::vector<std::int32_t> kept;
  for (const auto& e : drawn) {
    auto* shown = dynamic_cast<prop*>(e.get());
    kept.push_back(shown ? shown->alpha : 0);
    if (shown) shown->alpha = 0;
  }
  glasswing::pixel_array out = frame(screen);
  for (std::size_t i = 0; i < drawn.size(); ++i)
    if (auto* shown = dynamic_cast<prop*>(drawn[i].get())) shown->alpha = kept[i];
  return out;
}

// Draws a frame with the player character (and what it carries along) fully transparent.
glasswing::pixel_array frame_without_player(glasswing::bitmap& screen) {
  return frame_without(screen, game::get_player_character());
}

class demo_views : public demo_game {
protected:
  // How many of the screen's pixels the player stands for at a column, its feet on a floor row:
  // those that differ from the same frame with the player left out.
  std::size_t player_pixels_at(int column, int floor) {
    teleport(*game::get_player_character(), {column * 256 + 128, floor * 256 - 8}, true);
    tick(3);
    return differing(frame(screen), frame_without_player(screen)).size();
  }
};

// The screen row of a level row (pixels of the level) in the frame just drawn.
int screen_row(int level_y) {
  const camera::view v = get_game()->camera.get_view();
  return static_cast<int>((std::int64_t{level_y} * 256 - v.view_min.y) * v.zoom_factor / 1024 / 256);
}

// The title screen shows the game's name in the sky of its stage: the figure standing there is not
// under it, and the sky shows around the letters (no picture hangs there).
TEST_F(demo_views, the_title_picture_stands_clear_of_the_figure_and_lets_the_sky_show) {
  game::run_title_screen(qstring("title"));
  tick(40);  // the stage is entered and has faded in
  ASSERT_EQ(game::get_current_level()->name, qstring("title"));
  const glasswing::pixel_array whole = frame(screen);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "demo_title_stage.png"));
  // The same frame without the title picture (the version text stays).
  const std::vector<gc_ptr<overlay>> shown = overlays();
  std::erase_if(overlays(), [](const gc_ptr<overlay>& o) {
    const auto* picture = dynamic_cast<const image_overlay*>(o.get());
    return picture && picture->name == qstring("title.2");
  });
  ASSERT_EQ(overlays().size() + 1, shown.size());
  const glasswing::pixel_array stage = frame(screen);
  const glasswing::pixel_array empty_stage = frame_without_player(screen);
  overlays() = shown;

  const std::vector<vector<int, 2>> picture = differing(whole, stage);
  const std::vector<vector<int, 2>> figure = differing(stage, empty_stage);
  ASSERT_GT(picture.size(), 2000u);
  ASSERT_GT(figure.size(), 200u);
  box<int, 2> picture_box{picture.front(), picture.front() + vector<int, 2>{1, 1}};
  for (const auto& at : picture)
    for (std::size_t i = 0; i < 2; ++i) {
      picture_box.min[i] = std::min(picture_box.min[i], at[i]);
      picture_box.max[i] = std::max(picture_box.max[i], at[i] + 1);
    }
  int covered = 0;
  for (const auto& at : figure) covered += picture_box.contains(at) ? 1 : 0;
  EXPECT_EQ(covered, 0) << "of " << figure.size() << " pixels of the figure lie in the picture's box";
  // Most of the picture's box is the stage behind it.
  EXPECT_LT(picture.size() * 2, static_cast<std::size_t>(picture_box.width()) * picture_box.height());
}

// The meadow's sky is its background layer, the far hills on its horizon: no map tile hides it, and
// nothing of it is black. Its foreground layer puts bushes on the grass in front of everyone, and
// nothing above the grass line.
TEST_F(demo_views, the_meadows_sky_and_hills_are_behind_it_and_its_bushes_in_front) {
  game::run_title_screen(qstring());
  tick(60);  // faded in, everyone on the ground
  ASSERT_EQ(game::get_current_level()->name, qstring("demo"));
  overlays().clear();  // the achievement's announcement is not the meadow
  zone_info& meadow = get_game()->current_level_state->get_zone_info(qstring("outside"));
  ASSERT_FALSE(meadow.backgrounds.empty());
  ASSERT_FALSE(meadow.foregrounds.empty());
  const glasswing::pixel_array whole = frame(screen);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "demo_meadow_sky.png"));
  const camera::view v = get_game()->camera.get_view();
  const int zoom = v.zoom_factor;
  const int left = static_cast<int>((std::int64_t{v.visible.min.x} - v.view_min.x) * zoom / 1024 / 256);
  const int right = static_cast<int>((std::int64_t{v.visible.max.x} - v.view_min.x) * zoom / 1024 / 256);
  const int top = static_cast<int>((std::int64_t{v.visible.min.y} - v.view_min.y) * zoom / 1024 / 256);
  const int grass = screen_row(8 * 32);  // the top of the grass row
  const int bushes = screen_row(7 * 32);  // the row on the grass
  ASSERT_LT(top, bushes);
  ASSERT_LT(left + 100, right);

  const auto backgrounds = meadow.backgrounds;
  meadow.backgrounds.clear();
  const glasswing::pixel_array without_background = frame(screen);
  meadow.backgrounds = backgrounds;
  const auto foregrounds = meadow.foregrounds;
  meadow.foregrounds.clear();
  const glasswing::pixel_array without_foreground = frame(screen);
  meadow.foregrounds = foregrounds;

  // Above the bushes' row: the background shows nearly everywhere (people and critters stand in
  // front of it here and there), and no pixel is black.
  int sky = 0, background = 0, black = 0;
  for (int y = top; y < bushes; ++y)
    for (int x = left; x < right; ++x) {
      ++sky;
      background += (whole(x, y) & rgb_mask) != (without_background(x, y) & rgb_mask) ? 1 : 0;
      black += (whole(x, y) & rgb_mask) == 0 ? 1 : 0;
    }
  EXPECT_GT(background * 10, sky * 9) << background << " of " << sky << " sky pixels show the background";
  EXPECT_EQ(black, 0);
  // The far hills: the background is not one flat sky colour from top to bottom.
  EXPECT_NE(whole(left + 8, top + 8) & rgb_mask, whole(left + 8, bushes - 8) & rgb_mask);

  const std::vector<vector<int, 2>> front = differing(whole, without_foreground);
  EXPECT_GT(front.size(), 100u);
  int above = 0;
  for (const auto& at : front) above += at.y < bushes ? 1 : 0;
  EXPECT_EQ(above, 0) << "of " << front.size() << " foreground pixels lie above the bushes' row (grass at "
                      << grass << ")";
}

// Everyone on the meadow stands on the grass after the game's first second, the player too.
TEST_F(demo_views, the_meadows_people_stand_on_the_grass) {
  game::run_title_screen(qstring());
  tick(90);
  const gc_ptr<level_state> level = get_game()->current_level_state;
  ASSERT_TRUE(level);
  int people = 0;
  for (int layer = 0; layer < 2; ++layer) {
    const auto standing = level->entities_in_box(layer, {{0, 0}, {32 * 256, 20 * 256}}, [](const gc_ptr<entity>& e) {
      return dynamic_cast<humanoid*>(e.get()) != nullptr;
    });
    for (const auto& e : standing) {
      ++people;
      // Standing rests the feet within a pixel (8 units) above the grass.
      EXPECT_LE(e->pos.y, 8 * 256) << "someone at " << e->pos.x / 256.0 << ", " << e->pos.y / 256.0;
      EXPECT_GE(e->pos.y, 8 * 256 - 8) << "someone at " << e->pos.x / 256.0 << ", " << e->pos.y / 256.0;
    }
  }
  EXPECT_GE(people, 5);
}

// No area shows black beside or below it: every zone a player enters is at least as large as the
// game's view on the screens the game opens on (full screen at 1280 x 800, drawn at 1:1, and at
// 1920 x 1080, drawn at twice the size), so that wherever the player stands in it, at its west
// end, its middle or its east end, the view shows the zone and nothing beyond it. The default
// window (1280 x 640) shows the world at 1:1, 40 x 19.5 cells: the zones as wide as that (the
// depths and the station, the title's stage) fill it too.
TEST_F(demo_views, no_zone_is_smaller_than_the_view) {
  struct area {
    const char* level;
    std::vector<const char*> zones;
    bool fills_the_window;  // the first zone of the list
  };
  const area areas[] = {
      {"title", {"title"}, true},
      {"demo", {"outside", "cave"}, false},
      {"depths", {"depths", "arena"}, true},
      {"curios", {"hall", "yard"}, false},
      {"station", {"station"}, true},
      {"crypt", {"crypt_hall", "serpent_pit", "mage_nave", "watcher_vault"}, false},
      {"arena", {"arena"}, false},
      {"vault0", {"phases"}, false},
      {"vault1", {"dark_room"}, false},
      {"vault2", {"den"}, false},
  };
  struct display {
    int width, height, scale;
    bool window;
  };
  game::run_title_screen(qstring());
  // The crypt's knight has called out already, and Zuruv has spoken: their scenes, which start as
  // the player arrives in the crypt and in the nave, would take the camera to them.
  game::get_game_var(qstring("knight_done")) = quillon::value(1);
  game::get_game_var(qstring("zuruv_met")) = quillon::value(1);
  const boost::rational<int> kept_scale = draw_scale;
  for (const display d : {display{1280, 800, 1, false}, display{1920, 1080, 2, false}, display{1280, 640, 1, true}}) {
    SCOPED_TRACE(std::to_string(d.width) + "x" + std::to_string(d.height));
    // The game's screen as the display sets it up: drawn at the draw scale.
    glasswing::bitmap shown(d.width, d.height);
    glasswing::draw_context root(shown);
    draw_scale = d.scale;
    root.scale(draw_scale);
    glasswing::push_draw_context(root);
    for (const area& a : areas) {
      if (d.window && !a.fills_the_window) continue;
      game::enter_level(qstring(a.level), qstring("e0"));
      tick(2);
      ASSERT_EQ(game::get_current_level()->name, qstring(a.level));
      const gc_ptr<entity> p = game::get_player_character();
      ASSERT_TRUE(p);
      for (const char* zone : a.zones) {
        if (d.window && zone != a.zones.front()) continue;
        const box<int, 3> cells = get_game()->current_level_state->get_zone_info(qstring(zone)).bounds;
        ASSERT_FALSE(cells.empty()) << a.level << " has no zone " << zone;
        for (const int column : {cells.min.x, (cells.min.x + cells.max.x) / 2, cells.max.x - 1}) {
          SCOPED_TRACE(std::string(a.level) + " " + zone + " column " + std::to_string(column));
          // The zone's cell in the column nearest the middle of its box (the crypt's rooms have the
          // pit's zone under their floors).
          const gc_ptr<level_state> running = get_game()->current_level_state;
          int row = (cells.min.y + cells.max.y) / 2;
          for (int d = 0; d < cells.max.y - cells.min.y; ++d) {
            if (running->get_map_cell({column, row + d}, 0).zone == qstring(zone)) {
              row += d;
              break;
            }
            if (running->get_map_cell({column, row - d}, 0).zone == qstring(zone)) {
              row -= d;
              break;
            }
          }
          teleport(*p, {column * 256 + 128, row * 256}, true);
          get_game()->camera.focus_points.clear();  // the view goes to the player at once
          tick();
          ASSERT_EQ(game::active_zone, qstring(zone));
          const camera::view v = get_game()->camera.get_view();
          const box<int, 2> whole{v.view_min, v.view_max};
          EXPECT_EQ(v.visible, whole) << "the view is " << whole.width() / 8192.0 << " x " << whole.height() / 8192.0
                                      << " cells, the zone " << cells.max.x - cells.min.x << " x "
                                      << cells.max.y - cells.min.y;
        }
      }
    }
    glasswing::pop_draw_context();
  }
  draw_scale = kept_scale;
}

// The dark places show their walls, floor and the player: the depths (the rock's wall behind the
// corridor), the curios' hall (its stone wall, in a dim light), the cave and the three vaults (whose
// rooms were black with no wall behind them), each on a full screen
// of 1280 x 800 after the view has faded in: next to nothing of the level's view is black, and the
// player stands out from what is behind.
TEST_F(demo_views, the_dark_places_show_their_walls_floor_and_player) {
  game::run_title_screen(qstring());
  glasswing::bitmap shown(1280, 800);
  shown.data()->allocate_pixels();
  glasswing::push_draw_context(glasswing::draw_context(shown));
  struct place {
    const char* level;
    const char* entry;
    int column;  // where the player stands, or -1 for the entry
  };
  for (const place at : {place{"depths", "e0", -1}, place{"curios", "e0", -1}, place{"demo", "e0", 34},
                         place{"vault0", "e0", -1}, place{"vault1", "e0", -1}, place{"vault2", "e0", -1}}) {
    SCOPED_TRACE(at.level);
    game::enter_level(qstring(at.level), qstring(at.entry));
    tick(2);
    const gc_ptr<entity> p = game::get_player_character();
    ASSERT_TRUE(p);
    if (at.column >= 0) teleport(*p, {at.column * 256 + 128, 8 * 256 - 8}, true);
    tick(90);  // faded in
    overlays().clear();  // an achievement's announcement is not the place
    const glasswing::pixel_array whole = frame(shown);
    EXPECT_TRUE(::fenmoor::tallow::testing::write_png(shown, std::string("demo_dark_") + at.level + ".png"));
    const glasswing::pixel_array hidden = frame_without_player(shown);
    int black = 0, pixels = 0;
    for (int y = 0; y < 800 - 16; ++y)
      for (int x = 0; x < 1280; ++x) {
        ++pixels;
        black += (whole(x, y) & rgb_mask) == 0 ? 1 : 0;
      }
    EXPECT_LT(black * 50, pixels) << black << " of " << pixels << " pixels are black";
    EXPECT_GT(differing(whole, hidden).size(), 300u) << "the player is hardly seen";
  }
  glasswing::pop_draw_context();
}

// The crypt entered as the depths' hole enters it, then each of its rooms (the hall, the serpent's
// pit, the mage's nave, the watcher's vault) with the player on the floor: the camera shows the
// floor under the player's feet, and in the end rooms the end wall, and the game draws them (not
// black). The camera never shows a map's outermost cells nor its two bottom rows.
TEST_F(demo_views, the_crypts_floor_and_end_walls_are_in_view) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("crypt"), qstring("e0"));
  tick(40);  // faded in
  ASSERT_EQ(game::get_current_level()->name, qstring("crypt"));
  const gc_ptr<entity> p = game::get_player_character();
  ASSERT_TRUE(p);
  const int hall = p->pos.x / 256 - 3;  // the hall's outer wall: the entry is 3 columns in
  const struct {
    const char* zone;
    int column;  // where the player stands, from the hall's outer wall
    int wall;    // the end wall's column, or 0
    int floor;   // the row under the player's feet: the pit lies in a band of its own below
  } rooms[] = {{"crypt_hall", 3, 1, 12}, {"serpent_pit", 40, 0, 30}, {"mage_nave", 75, 0, 12}, {"watcher_vault", 110, 124, 12}};
  for (const auto& room : rooms) {
    SCOPED_TRACE(room.zone);
    if (room.column != 3) {
      teleport(*p, {(hall + room.column) * 256 + 128, room.floor * 256 - 8}, true);
      tick(180);  // the camera has followed (in the nave, to Zuruv as he speaks and back)
    }
    EXPECT_EQ(p->get_zone(), qstring(room.zone));
    const int column = p->pos.x / 256;
    const int floor = (p->pos.y + 8) / 256;  // the row the feet stand on
    const glasswing::pixel_array shown = frame(screen);
    EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "demo_crypt_" + std::string(room.zone) + ".png"));
    const camera::view v = get_game()->camera.get_view();
    const auto check_cell = [&](int x, int y, const char* what) {
      const vector<int, 2> centre{(x * 256 + 128) * 32, (y * 256 + 128) * 32};  // drawing units
      ASSERT_TRUE(v.visible.contains(centre))
          << what << " at cell " << x << "," << y << " is outside the visible cells " << v.visible.min.x / 8192 << ","
          << v.visible.min.y / 8192 << " - " << v.visible.max.x / 8192 << "," << v.visible.max.y / 8192;
      const auto on_screen = [&](int i) {
        return static_cast<int>((std::int64_t{centre[i]} - v.view_min[i]) * v.zoom_factor / 1024 / 256);
      };
      EXPECT_NE(shown(on_screen(0), on_screen(1)) & rgb_mask, 0u) << what << " is drawn black";
    };
    check_cell(column, floor, "the floor under the player");
    if (room.wall != 0) check_cell(hall + room.wall, floor - 1, "the end wall");
  }
}

// A fight zooms the camera in by the zone's "combat_zoom", one step when the zone says nothing: in
// the crypt's serpent pit it does, while the arena, all one fight, keeps the whole view of its sand
// and stands (the game read no zone's setting, and the arena showed a third of its sand and
// neither stand).
TEST_F(demo_views, a_fight_zooms_in_as_far_as_its_zone_says) {
  game::run_title_screen(qstring());
  const struct {
    const char* level;
    int column;  // where the player stands, from the entry's column
    int floor;   // the row under the player's feet
    std::int32_t zoom;
  } places[] = {{"crypt", 37, 30, 1}, {"arena", 0, 9, 0}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.level);
    game::enter_level(qstring(place.level), qstring("e0"));
    tick(3);
    const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
    ASSERT_TRUE(p);
    p->caps |= abilities::damage_immunity;
    teleport(*p, {(p->pos.x / 256 + place.column) * 256 + 128, place.floor * 256 - 8}, true);
    tick(60);
    ASSERT_TRUE(get_game()->combat_flag) << "a fight";
    EXPECT_EQ(get_game()->camera.zoom_level, place.zoom);
  }
}

// In the spider's den the player walks in front of the hole in the back wall, through which the
// alcove and its chest are seen: the alcove's brick sides and the hole are drawn behind the player,
// who shows as whole there as anywhere else in the room (its sides covered a player walking past).
TEST_F(demo_views, the_dens_alcove_is_drawn_behind_a_player_walking_past_it) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("vault2"), qstring("e0"));
  tick(40);
  const gc_ptr<entity> p = game::get_player_character();
  ASSERT_TRUE(p);
  ASSERT_EQ(p->layer, 0);
  const auto player_pixels = [&](int column) { return player_pixels_at(column, 9); };
  const std::size_t in_the_room = player_pixels(8);
  ASSERT_GT(in_the_room, 100u);
  // From the den the alcove's chest is seen through the hole (in a zone of its own the alcove was
  // not drawn from the den, and the hole showed an empty wall).
  const gc_ptr<entity> chest = game::get_game_var(qstring("alcove_chest")).to_ptr<entity>();
  ASSERT_TRUE(chest);
  EXPECT_GT(differing(frame(screen), frame_without(screen, chest)).size(), 100u) << "the chest is seen from the den";
  // Lamps light the player a little differently along the wall: a few of its pixels may match.
  for (const int column : {11, 12, 14}) EXPECT_GE(player_pixels(column), in_the_room * 19 / 20) << "at column " << column;
  frame(screen);  // the player at column 14, for a person to look at
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "demo_den_alcove.png"));
  // Inside, the alcove is drawn with the player in it.
  teleport(*p, {12 * 256 + 128, 9 * 256 - 8}, true);
  p->set_layer(1);
  tick(3);
  EXPECT_GE(differing(frame(screen), frame_without_player(screen)).size(), in_the_room * 19 / 20) << "in the alcove";
}

// A player walking east through the cave is drawn whole all the way to the elevator's door at its
// end: the elevator's cabin and doors are on the layer in front of the player's, and in the middle of
// the cave's room a player walking past went behind its cage.
TEST_F(demo_views, the_walk_through_the_cave_passes_no_cage) {
  game::run_title_screen(qstring());
  tick(20);
  const gc_ptr<entity> p = game::get_player_character();
  ASSERT_TRUE(p);
  const auto player_pixels = [&](int column) { return player_pixels_at(column, 8); };
  const std::size_t at_the_mouth = player_pixels(33);
  ASSERT_GT(at_the_mouth, 100u);
  // Lamps light the player a little differently along the wall: a few of its pixels may match.
  for (int column = 34; column < 59; ++column) EXPECT_GE(player_pixels(column), at_the_mouth * 19 / 20) << "at column " << column;
}

// The screen pixels of a box of the level (world units, 8 a pixel) in the frame just drawn.
box<int, 2> on_screen(const box<int, 2>& world) {
  const camera::view v = get_game()->camera.get_view();
  const box<int, 2> clip = game::level_view_box;
  const auto at = [&](vector<int, 2> w) {  // the view's units are 256 a pixel
    return vector<int, 2>{
        clip.min.x + static_cast<int>((std::int64_t{w.x} * 32 - v.view_min.x) * (clip.max.x - clip.min.x) / (v.view_max.x - v.view_min.x)),
        clip.min.y + static_cast<int>((std::int64_t{w.y} * 32 - v.view_min.y) * (clip.max.y - clip.min.y) / (v.view_max.y - v.view_min.y))};
  };
  return {at(world.min), at(world.max)};
}

// Pixels of a frame within a screen box whose colour is strong (its channels far apart): a warning's
// yellow, a knob's red or green, where rock and walls are greys and browns.
int strong_colours(const glasswing::pixel_array& frame, const box<int, 2>& area) {
  int n = 0;
  const box<int, 2> r = area & frame.bounds();
  for (int y = r.min.y; y < r.max.y; ++y)
    for (int x = r.min.x; x < r.max.x; ++x) {
      const std::uint32_t c = frame(x, y);
      const int red = (c >> 16) & 255, green = (c >> 8) & 255, blue = c & 255;
      if (std::max({red, green, blue}) - std::min({red, green, blue}) > 60) ++n;
    }
  return n;
}

// A spear trap waits in the floor under a plate that shows it before it strikes, in the cave and
// in the depths' gallery: spear points and yellow and black warning stripes on the floor cell it
// waits in. (Hidden in plain rock, the cave's trap showed only a speck of its wooden shaft, and it
// knocked a newcomer down three times unseen.) The cave's is saved as demo_trap_waiting.png.
TEST_F(demo_views, a_waiting_spear_trap_shows_on_the_floor_before_it_strikes) {
  game::run_title_screen(qstring());
  for (const char* name : {"demo", "depths"}) {
    SCOPED_TRACE(name);
    game::enter_level(qstring(name), qstring("e0"));
    tick(2);
    const auto traps = all_in_level<props::spear_trap>();
    ASSERT_EQ(traps.size(), 1u);
    const gc_ptr<props::spear_trap> trap = traps.front();
    // The player a few steps west of it, on the floor of the corridor or the cave, out of its reach.
    const vector<int, 2> cell = trap->pos.floor_div256();
    teleport(*game::get_player_character(), {(cell.x - 3) * 256 + 128, 8 * 256 - 8}, true);
    tick(60);
    ASSERT_EQ(trap->state, qstring("idle")) << "it struck";
    const glasswing::pixel_array shown = frame(screen);
    const box<int, 2> floor = on_screen({{cell.x * 256, cell.y * 256}, {cell.x * 256 + 256, cell.y * 256 + 256}});
    ASSERT_TRUE(intersects(floor, shown.bounds())) << "the trap is out of view";
    EXPECT_GT(strong_colours(shown, floor), (floor.max.x - floor.min.x) * (floor.max.y - floor.min.y) / 20)
        << "the floor the trap waits in looks like any other";
    if (qstring(name) == qstring("demo")) {
      EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "demo_trap_waiting.png"));
    }
  }
}

// A pulled lever shows it to the player who pulled it, standing in front of it: its handle reaches
// above the player's head, its knob red before and green after. (Its picture stood behind the
// player, and a newcomer pulling the spider den's lever again and again saw nothing change.) Only
// what the player does not cover counts.
TEST_F(demo_views, a_pulled_lever_shows_it_over_the_player_in_front_of_it) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("e0"));
  tick(2);
  const gc_ptr<entity> lever = game::get_var_entity(qstring("depths_lever"));
  ASSERT_TRUE(lever);
  teleport(*game::get_player_character(), {lever->pos.x, 8 * 256 - 8}, true);
  tick(60);
  const glasswing::pixel_array off = frame(screen);
  const std::vector<vector<int, 2>> player_off = differing(off, frame_without_player(screen));
  input_sys::testing::press(SDL_SCANCODE_UP);
  tick(2);
  input_sys::testing::release(SDL_SCANCODE_UP);
  tick(60);
  ASSERT_TRUE(game::get_game_var(qstring("depths_gate")).to_bool()) << "Up did not pull the lever";
  const glasswing::pixel_array on = frame(screen);
  const std::vector<vector<int, 2>> player_on = differing(on, frame_without_player(screen));
  const box<int, 2> drawn = on_screen(lever->world_bounds());
  int seen = 0;
  for (int y = drawn.min.y; y < drawn.max.y; ++y)
    for (int x = drawn.min.x; x < drawn.max.x; ++x) {
      const vector<int, 2> at{x, y};
      if (std::count(player_off.begin(), player_off.end(), at) || std::count(player_on.begin(), player_on.end(), at))
        continue;
      if ((off(x, y) & rgb_mask) != (on(x, y) & rgb_mask)) ++seen;
    }
  EXPECT_GT(seen, 20) << "the lever changed behind the player only";
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "depths_lever_pulled.png"));
}

// The part of a body's box that a speech bubble covers on the screen, in hundredths, as the frame
// just drawn placed it.
std::int64_t bubble_covers(const speech_bubble& bubble, const entity& body) {
  int width = std::max(bubble.picture.width(), bubble.laid_text.size().x);
  if (!bubble.option_menu.items.empty()) width = std::max(width, bubble.option_menu.size.x);
  const box<int, 2> drawn{bubble.position, bubble.position + vector<int, 2>{width, bubble.content_height()}};
  const camera::view v = get_game()->camera.get_view();
  const box<int, 2> clip = game::level_view_box;
  const auto to_screen = [&](vector<int, 2> w) {  // world units, 8 a pixel; the view's are 256 a pixel
    return vector<int, 2>{
        clip.min.x + static_cast<int>((std::int64_t{w.x} * 32 - v.view_min.x) * (clip.max.x - clip.min.x) / (v.view_max.x - v.view_min.x)),
        clip.min.y + static_cast<int>((std::int64_t{w.y} * 32 - v.view_min.y) * (clip.max.y - clip.min.y) / (v.view_max.y - v.view_min.y))};
  };
  const auto area = [](const box<int, 2>& r) {
    return r.max.x > r.min.x && r.max.y > r.min.y ? std::int64_t{r.max.x - r.min.x} * (r.max.y - r.min.y) : 0;
  };
  const box<int, 2> b{to_screen(body.world_bounds().min), to_screen(body.world_bounds().max)};
  return area(b) > 0 ? area(b & drawn) * 100 / area(b) : 100;
}

// A speech bubble sits above its speaker's head, clear of the speaker and of the player who talks
// to it beside it, and a hint above the player's: the elder in the meadow, the phantom among its jars and the oracle's stone (their
// bubbles, anchored at a mouth or at the middle of a body, covered the player's head and their own).
TEST_F(demo_talks, a_speech_bubble_leaves_the_speaker_and_the_player_in_sight) {
  game::run_title_screen(qstring());
  const struct {
    const char* level;
    const char* speaker;
  } talks[] = {{"demo", "elder"}, {"curios", "phantom"}, {"vault0", "oracle"}};
  for (const auto& talk : talks) {
    SCOPED_TRACE(talk.speaker);
    if (game::get_current_level()->name != qstring(talk.level)) game::enter_level(qstring(talk.level), qstring("e0"));
    tick(130);  // the phantom fades in
    const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
    const gc_ptr<entity> speaker = game::get_game_var(qstring(talk.speaker)).to_ptr<entity>();
    ASSERT_TRUE(p && speaker);
    p->caps |= abilities::damage_immunity;
    p->pos = p->prev_pos = {speaker->pos.x - 96, speaker->world_bounds().max.y - 8};
    p->set_facing(true);
    tick(5);
    input_sys::testing::press(SDL_SCANCODE_UP);
    tick(2);
    input_sys::testing::release(SDL_SCANCODE_UP);
    tick(240);  // the camera has come close and the words are typed
    const gc_ptr<level_state> level = get_game()->current_level_state;
    ASSERT_FALSE(level->speech_bubbles.empty()) << "the speaker speaks";
    const gc_ptr<speech_bubble> bubble = dynamic_pointer_cast<speech_bubble>(level->speech_bubbles.front());
    ASSERT_TRUE(bubble && bubble->speaker == speaker);
    frame(screen);  // places the bubble, which glides there from the screen's corner
    frame(screen);
    EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, std::string("demo_bubble_") + talk.speaker + ".png"));
    EXPECT_LE(bubble_covers(*bubble, *p), 2) << "the bubble covers the player";
    EXPECT_LE(bubble_covers(*bubble, *speaker), 2) << "the bubble covers the speaker";
    // Read on to the end of the words.
    for (int i = 0; i < 12 && !level->speech_bubbles.empty(); ++i) {
      input_sys::testing::press(SDL_SCANCODE_Z);
      tick(2);
      input_sys::testing::release(SDL_SCANCODE_Z);
      tick(40);
    }
  }
  // A hint speaks from above the player's head too: close up, as on a large screen, it covered
  // the top of the head.
  get_game()->camera.set_override_zoom(2);
  show_hint(qstring("inventory"));
  tick(120);
  const gc_ptr<level_state> level = get_game()->current_level_state;
  ASSERT_FALSE(level->speech_bubbles.empty());
  const gc_ptr<speech_bubble> hint = dynamic_pointer_cast<speech_bubble>(level->speech_bubbles.back());
  ASSERT_TRUE(hint && !hint->hint_id.empty());
  frame(screen);
  frame(screen);
  EXPECT_LE(bubble_covers(*hint, *game::get_player_character()), 2) << "the hint covers the player";
}

// Once its jars are gone the phantom yields as it fades away, and its last words stay on the screen
// until the player reads on: spoken by the phantom, they closed as it left, within two seconds.
TEST_F(demo_talks, the_phantoms_last_words_stay_until_read) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("curios"), qstring("e0"));
  tick(130);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  const gc_ptr<entity> phantom = game::get_game_var(qstring("phantom")).to_ptr<entity>();
  ASSERT_TRUE(p && phantom);
  p->caps |= abilities::damage_immunity;
  p->pos = p->prev_pos = {phantom->pos.x - 96, phantom->world_bounds().max.y - 8};
  tick(5);
  for (const SDL_Scancode key : {SDL_SCANCODE_UP, SDL_SCANCODE_Z}) {  // talk, then read on
    input_sys::testing::press(key);
    tick(2);
    input_sys::testing::release(key);
    tick(200);
  }
  const gc_ptr<level_state> level = get_game()->current_level_state;
  for (int t = 0; t < 3000 && phantom->get_level_state(); ++t) tick();
  ASSERT_FALSE(phantom->get_level_state()) << "the phantom yielded and left";
  tick(600);
  ASSERT_EQ(level->speech_bubbles.size(), 1u);
  const auto words = dynamic_pointer_cast<speech_bubble>(level->speech_bubbles.front());
  ASSERT_TRUE(words);
  EXPECT_NE(words->text.key().text().find("I yield"), std::string::npos);
  input_sys::testing::press(SDL_SCANCODE_Z);
  tick(2);
  input_sys::testing::release(SDL_SCANCODE_Z);
  tick(2);
  EXPECT_TRUE(level->speech_bubbles.empty()) << "read";
  EXPECT_EQ(game::get_game_var(qstring("phantom_beaten")).to_int(), 1);
}

// The text of the book screen, its paragraphs joined.
std::string book_shown() {
  std::string out;
  for (const auto& [top, panel] : get_viewed_text().panels) out += panel.text.text.key().text() + "\n";
  return out;
}

// The help key opens the help, which has a paragraph on the place the player is in, under the name
// the status bar shows: in the meadow and in the cave.
TEST_F(demo_views, the_help_key_shows_what_the_current_place_asks) {
  game::run_title_screen(qstring());
  tick(20);
  const gc_ptr<player_character> p = dynamic_pointer_cast<player_character>(game::get_player_character());
  ASSERT_TRUE(p);
  for (const vector<int, 2> at : {vector<int, 2>{3 * 256, 8 * 256}, vector<int, 2>{36 * 256, 8 * 256}}) {
    p->pos = p->prev_pos = at;
    tick(5);
    const std::string place = game::area_name.key().text();
    ASSERT_FALSE(place.empty());
    input_sys::testing::press(SDL_SCANCODE_F1);
    tick();
    input_sys::testing::release(SDL_SCANCODE_F1);
    tick();
    ASSERT_EQ(get_viewed_text().text_id, qstring("help")) << place;
    EXPECT_NE(book_shown().find("\n" + place + ": "), std::string::npos) << place << " has no paragraph:\n"
                                                                          << book_shown();
    close_book();
    tick();
  }
}


// Walking from one area into the next (the meadow into the cave, the curios' hall into its yard,
// and back) and being jolted at the meadow's west end (a hit, by the slime there) or at its top (a
// landing), on the screens of no_zone_is_smaller_than_the_view: no frame shows black beside the
// view. Crossing, the view pans from one area to the next and shows both; it showed the area entered
// alone, the rest black.
TEST_F(demo_views, crossing_into_the_next_area_or_a_jolt_at_an_edge_shows_no_black) {
  game::run_title_screen(qstring());
  const boost::rational<int> kept_scale = draw_scale;
  struct display {
    int width, height, scale;
  };
  struct motion {
    const char* level;
    int from, to, floor;  // columns: where the player stands, then where the player goes
    vector<int, 2> jolt;  // or, with from == to, the jolt there
  };
  for (const display d : {display{1280, 800, 1}, display{1920, 1080, 2}}) {
    glasswing::bitmap shown(d.width, d.height);
    glasswing::draw_context root(shown);
    draw_scale = d.scale;
    root.scale(draw_scale);
    glasswing::push_draw_context(root);
    for (const motion m : {motion{"demo", 30, 34, 8, {}}, motion{"demo", 34, 29, 8, {}},
                           motion{"curios", 30, 34, 10, {}}, motion{"curios", 34, 30, 10, {}},
                           motion{"demo", 2, 2, 8, {256, 0}}, motion{"demo", 10, 10, 8, {0, 64}}}) {
      SCOPED_TRACE(std::to_string(d.width) + "x" + std::to_string(d.height) + " " + m.level + " " +
                   std::to_string(m.from) + " to " + std::to_string(m.to));
      game::enter_level(qstring(m.level), qstring("e0"));
      tick(2);
      const gc_ptr<entity> p = game::get_player_character();
      ASSERT_TRUE(p);
      teleport(*p, {m.from * 256 + 128, m.floor * 256 - 8}, true);
      get_game()->camera.focus_points.clear();  // the view goes to the player at once
      tick(3);
      const qstring first_zone = game::active_zone;
      if (m.from != m.to)
        teleport(*p, {m.to * 256 + 128, m.floor * 256 - 8}, true);
      else
        get_game()->camera.add_snap_effect(m.jolt, 32);
      int short_frames = 0;
      for (int t = 0; t < 120; ++t) {
        tick();
        const camera::view v = get_game()->camera.get_view();
        short_frames += v.visible == box<int, 2>{v.view_min, v.view_max} ? 0 : 1;
      }
      EXPECT_EQ(game::active_zone == first_zone, m.from == m.to);
      EXPECT_EQ(short_frames, 0) << "of 120 frames show black beside the view";
    }
    glasswing::pop_draw_context();
  }
  draw_scale = kept_scale;
}

// The first of the level's creatures of a class, or nothing.
template <typename C>
gc_ptr<prop> first_in_level() {
  const std::vector<gc_ptr<C>> found = all_in_level<C>();
  return found.empty() ? gc_ptr<prop>() : gc_ptr<prop>(found.front());
}

// The small many-legged creatures show their legs as they move about: the cave's spider crawling
// along the ceiling, the scorpion walking in the depths' gallery and the rock crab sitting there (it
// creeps only up on a player on its own layer). In the lowest rows each covers on screen its legs stand
// apart, and they leave most of the box around it bare. (Their legs were drawn 3 pixels wide and
// too close, so that they merged: the spider crawled as a legless lump, and the scorpion and the
// crab stood on a comb.) Saved as demo_<creature>_legs.png.
TEST_F(demo_views, the_small_creatures_show_their_legs_apart_as_they_move) {
  struct creature {
    const char* name;
    const char* level;
    gc_ptr<prop> (*find)();
    int column;          // where the player watches from, looking away; negative: columns left of it
    const char* moving;  // the animation it shows there
  };
  game::run_title_screen(qstring());
  for (const creature c : {creature{"cave_spider", "demo", first_in_level<monsters::spider>, -3, "crawl"},
                           creature{"scorpion", "depths", first_in_level<monsters::scorpion>, 25, "walk"},
                           creature{"rock_crab", "depths", first_in_level<monsters::rock_crab>, 31, "idle"}}) {
    SCOPED_TRACE(c.name);
    game::enter_level(qstring(c.level), qstring("e0"));
    tick(2);
    const gc_ptr<prop> e = c.find();
    ASSERT_TRUE(e);
    const gc_ptr<character> player = game::get_player_character();
    const int x = c.column < 0 ? e->pos.x + c.column * 256 : c.column * 256 + 128;
    teleport(*player, {x, 8 * 256 - 8}, true);
    player->set_facing(x > e->pos.x);
    get_game()->camera.focus_points.clear();
    int moving = 0;
    for (int t = 0; t < 300 && moving < 20; ++t) {
      tick();
      if (e->effective_animation() != qstring(c.moving)) continue;
      ++moving;
      const std::vector<vector<int, 2>> drawn = differing(frame(screen), frame_without(screen, e));
      ASSERT_FALSE(drawn.empty()) << "out of view at tick " << t;
      int lowest = drawn.front().y;
      for (const auto& at : drawn) lowest = std::max(lowest, at.y);
      const auto row_xs = [&drawn](int row) {
        std::vector<int> xs;
        for (const auto& at : drawn)
          if (at.y == row) xs.push_back(at.x);
        std::sort(xs.begin(), xs.end());
        return xs;
      };
      for (const int row : {lowest, lowest - 1, lowest - 2}) {
        const std::vector<int> xs = row_xs(row);
        int runs = 0;
        for (std::size_t n = 0; n < xs.size(); ++n) runs += n == 0 || xs[n] != xs[n - 1] + 1;
        EXPECT_GE(runs, 2) << "at tick " << t << ", " << lowest - row << " rows above its lowest";
      }
      // The feet stand apart: the gaps between them are wider than they are (a comb of wide legs
      // a pixel apart is not).
      const std::vector<int> feet = row_xs(lowest);
      EXPECT_LT(feet.size() * 2, static_cast<std::size_t>(feet.back() - feet.front() + 1)) << "at tick " << t;
      // Thin legs leave most of the box around them bare; the lump covered nine tenths of its box.
      box<int, 2> around{drawn.front(), drawn.front() + vector<int, 2>{1, 1}};
      for (const auto& at : drawn)
        around = {component_min(around.min, at), component_max(around.max, at + vector<int, 2>{1, 1})};
      const vector<int, 2> size = around.max - around.min;
      EXPECT_LT(drawn.size() * 10, static_cast<std::size_t>(size.x * size.y) * 6) << "at tick " << t << ": a lump";
    }
    EXPECT_EQ(moving, 20) << "it did not show " << c.moving;
    frame(screen);
    EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, std::string("demo_") + c.name + "_legs.png"));
  }
}

// A running jump over the cave's thorn bush hurts only where the player's feet come down on the bush
// as it is drawn: a jump whose feet pass above its picture passes unhurt. (Its harm reached five
// pixels of bare air above its thorns, and a jump that a newcomer saw clear the bush knocked them
// down.) Takes off from a row of places before it, from too early to too late.
TEST_F(demo_views, a_jump_that_clears_the_thorn_bushs_picture_clears_its_thorns) {
  game::run_title_screen(qstring());
  tick(10);
  const gc_ptr<character> p = game::get_player_character();
  game::get_game_var(qstring("sun_gate")) = quillon::value(1);
  game::get_game_var(qstring("cave_gate")) = quillon::value(1);
  const auto bushes = all_in_level<props::thorn_bush>();
  ASSERT_EQ(bushes.size(), 1u);
  const gc_ptr<props::thorn_bush> bush = bushes.front();
  const box<int, 2> harm = bush->world_bounds();
  // The run-up passes the spear trap, no business here.
  for (const auto& trap : all_in_level<props::spear_trap>()) trap->remove_from_world();

  // The bush's picture, in world units: what it adds to the frame, seen with the player a few steps
  // west of it.
  teleport(*p, {harm.min.x - 3 * 256, 8 * 256 - 8}, true);
  get_game()->camera.focus_points.clear();
  tick(10);
  const std::vector<vector<int, 2>> drawn = differing(frame(screen), frame_without(screen, bush));
  ASSERT_FALSE(drawn.empty()) << "the bush is out of view";
  const camera::view v = get_game()->camera.get_view();
  const auto world = [&](int screen_at, int view_min) {
    return static_cast<int>((std::int64_t{screen_at} * 1024 * 256 / v.zoom_factor + view_min) / 32);
  };
  box<int, 2> picture{{1 << 30, 1 << 30}, {-(1 << 30), -(1 << 30)}};
  for (const auto& at : drawn) {
    picture.min = component_min(picture.min, vector<int, 2>{world(at.x, v.view_min.x), world(at.y, v.view_min.y)});
    picture.max =
        component_max(picture.max, vector<int, 2>{world(at.x + 1, v.view_min.x), world(at.y + 1, v.view_min.y)});
  }

  int cleared = 0;
  for (int take_off = harm.min.x - 768; take_off < harm.min.x; take_off += 16) {
    SCOPED_TRACE("took off " + std::to_string(harm.min.x - take_off) + " units before the bush");
    teleport(*p, {harm.min.x - 6 * 256, 8 * 256 - 8}, true);
    p->hp = p->mhp;
    p->set_state(qstring("idle"));
    tick(20);
    int over_it = 1 << 30;  // the least height of the feet above the picture while over it
    bool jumped = false;
    input_sys::testing::press(SDL_SCANCODE_RIGHT);
    for (int t = 0; t < 240 && p->pos.x < harm.max.x + 512 && p->hp == p->mhp; ++t) {
      if (!jumped && p->pos.x >= take_off) {
        input_sys::testing::press(SDL_SCANCODE_Z);
        jumped = true;
      }
      tick();
      const box<int, 2> feet = p->world_bounds();
      if (feet.max.x > picture.min.x && feet.min.x < picture.max.x)
        over_it = std::min(over_it, picture.min.y - feet.max.y);
    }
    input_sys::testing::release(SDL_SCANCODE_Z);
    input_sys::testing::release(SDL_SCANCODE_RIGHT);
    tick(2);
    if (over_it < 0) continue;  // came down on it, or ran into it
    ++cleared;
    EXPECT_EQ(p->hp, p->mhp) << "hurt by a jump " << over_it << " units above its picture";
  }
  EXPECT_GE(cleared, 10) << "too few of the jumps cleared it";
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
