// The curios level of the demo data: every prop and person of its map cells and "@spawn" cells
// stands in the running level after entering it, the demo map's lamp cell hangs a lantern, and the
// hall's lights (candles, a ghost light, lanterns, mushrooms, a firing gargoyle) are drawn by the
// game into a software bitmap, saved as lights.png.

#include <set>
#include <typeindex>

#include "brindle/humanoid.hpp"
#include "brindle/npcs/ghost.hpp"
#include "brindle/props/bucket_lantern.hpp"
#include "brindle/props/containers.hpp"
#include "brindle/props/hazards.hpp"
#include "brindle/props/lights.hpp"
#include "brindle/props/reading.hpp"
#include "brindle/props/scenery.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class curios_level : public demo_game {
protected:
  // Every entity of the running level's layer 0.
  static std::vector<gc_ptr<entity>> everything() {
    const gc_ptr<level_state> level = get_game()->current_level_state;
    return level->entities_in_box(0, {{-4096, -4096}, {1 << 16, 1 << 16}}, [](const gc_ptr<entity>&) { return true; });
  }
  template <class C>
  static std::vector<gc_ptr<C>> of_class() {
    std::vector<gc_ptr<C>> found;
    for (const gc_ptr<entity>& e : everything())
      if (auto c = dynamic_pointer_cast<C>(e)) found.push_back(c);
    return found;
  }
};

TEST_F(curios_level, the_demo_lamp_cell_hangs_a_lantern) {
  fenmoor::testing::recording_logger log;
  game::run_title_screen(qstring());
  ASSERT_EQ(game::get_current_level()->name, qstring("demo"));
  tick(2);
  const gc_ptr<level_state> level = get_game()->current_level_state;
  int lanterns = 0;
  for (const gc_ptr<entity>& e : level->entities_in_box(1, {{0, 0}, {1 << 16, 1 << 16}}, [](const gc_ptr<entity>&) { return true; }))
    if (const auto l = dynamic_pointer_cast<props::lantern>(e)) {
      ++lanterns;
      EXPECT_EQ(l->state.text(), "hang");
      EXPECT_TRUE(l->is_lit);
    }
  EXPECT_EQ(lanterns, 1);
  // The lamp's lantern is the level's only one: none hangs over the meadow's scripted people and
  // creatures, whose cells are "@spawn" cells as the lamp's is.
  int anywhere = 0;
  for (int layer = 0; layer < 2; ++layer)
    for (const gc_ptr<entity>& e : level->entities_in_box(layer, {{-4096, -4096}, {1 << 16, 1 << 16}},
                                                          [](const gc_ptr<entity>&) { return true; }))
      if (dynamic_pointer_cast<props::lantern>(e)) ++anywhere;
  EXPECT_EQ(anywhere, 1);
  for (const auto& [lvl, line] : log.snapshot()) EXPECT_EQ(line.find("Unable to resolve name"), std::string::npos) << line;
}

TEST_F(curios_level, the_curios_module_derives_a_green_slime_drip) {
  const gc_ptr<quillon::environment> env = get_scripting_environment();
  gc_ptr<props::slime_drip> drip;
  EXPECT_EQ(tallow::test::failure_of([&] {
              env->import_module(qstring("curios"));
              // Evaluated texts (a level's "@spawn" text among them) see the names of every module.
              drip = quillon::evaluate_string(*env, quillon::global_context::make(env), qstring("green_drip()"))
                         .to_ptr<props::slime_drip>();
            }),
            "");
  ASSERT_TRUE(drip);
  EXPECT_EQ(drip->missile_type().text(), "green_drop");
  EXPECT_EQ(drip->sprites.front().sprite_id.text(), "slime_drip");
}

TEST_F(curios_level, every_curio_stands_in_the_level_and_the_hall_is_lit) {
  glasswing::bitmap screen(1280, 720);
  screen.data()->allocate_pixels();
  glasswing::push_draw_context(glasswing::draw_context(screen));
  struct pop_at_end {
    ~pop_at_end() { glasswing::pop_draw_context(); }
  } pop;
  game::run_title_screen(qstring());
  game::enter_level(qstring("curios"), qstring("e0"));
  tick(3);
  ASSERT_EQ(game::get_current_level()->name, qstring("curios"));

  EXPECT_EQ(of_class<props::jar>().size(), 3u);
  EXPECT_EQ(of_class<props::lantern>().size(), 2u);
  EXPECT_EQ(of_class<props::glowing_mushroom>().size(), 3u);
  EXPECT_EQ(of_class<props::gargoyle>().size(), 2u);
  EXPECT_EQ(of_class<props::slime_barrier>().size(), 2u);
  EXPECT_EQ(of_class<props::book>().size(), 2u);
  EXPECT_EQ(of_class<props::sinking_sand>().size(), 2u) << "one by spawn code, one by script class";
  const std::pair<const char*, std::size_t> singles[] = {
      {"chest", of_class<props::chest>().size()},
      {"ghost", of_class<npcs::ghost>().size()},
      {"bucket", of_class<props::bucket>().size()},
      {"candle", of_class<props::candle>().size()},
      {"ghost light", of_class<props::ghost_light>().size()},
      {"summoning glow", of_class<props::summoning_glow>().size()},
      {"volcano", of_class<props::volcano>().size()},
      {"slime drip", of_class<props::slime_drip>().size()},
      {"music note source", of_class<props::music_note_source>().size()},
      {"ghost coffin", of_class<props::ghost_coffin>().size()},
      {"water wheel", of_class<props::water_wheel>().size()},
      {"balloon", of_class<props::hot_air_balloon>().size()},
      {"camera", of_class<props::camera>().size()},
      {"sign", of_class<props::sign>().size()},
  };
  for (const auto& [name, n] : singles) EXPECT_EQ(n, 1u) << name;
  ASSERT_EQ(of_class<props::slime_drip>().size(), 1u);
  EXPECT_EQ(of_class<props::slime_drip>()[0]->missile_type().text(), "slime_drop");
  ASSERT_EQ(of_class<props::lantern>().size(), 2u);
  std::set<std::uint32_t> lantern_colours;
  for (const auto& l : of_class<props::lantern>()) lantern_colours.insert(l->light_color());
  EXPECT_EQ(lantern_colours, (std::set<std::uint32_t>{0x00FFFF, 0xFFEE55}));
  ASSERT_EQ(of_class<npcs::ghost>().size(), 1u);
  EXPECT_EQ(game::get_var_entity(qstring("phantom")).get(), of_class<npcs::ghost>()[0].get());

  // The hall's lights at their brightest: the ghost light deep in its fade, the gargoyle about to
  // spit, the phantom faded in.
  for (const auto& g : of_class<props::ghost_light>()) {
    g->set_state(qstring("fade_in"));
    g->frame = 220;
  }
  for (const auto& g : of_class<props::gargoyle>()) {
    g->set_state(qstring("attack"));
    g->frame = 12;
    g->update_bounds();
  }
  for (const auto& g : of_class<npcs::ghost>()) g->alpha = 128;
  game::level_view_box = {{0, 0}, {1280, 720 - 16}};
  game::draw(0);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "lights.png"));
  int drawn = 0;
  for (int y = 0; y < 700; y += 4)
    for (int x = 0; x < 1280; x += 4) drawn += (screen.data()->pixels(x, y) & 0x00FFFFFFu) != 0 ? 1 : 0;
  EXPECT_GT(drawn, 3000);
}

// The curios stand where they look right: the books, the slime barriers, the volcano, the sign and
// the source of the music notes on the yard's grass (row 9), the jars, chests and candles
// on the hall's floor (row 9 too), the sinking sand in the grass, its top on the grass line, and the
// slime drip and the camera under the lintel of the door between the hall and the yard (its
// underside is row 6). (The green drip, a class of this game's curios module: vault_level_test.) Centred on their cells, the books floated 11 pixels above the ground, the jars 8, the
// volcano 4 (the car: vault_level_test); the notes' source, the drips and the camera hung in the sky.
TEST_F(curios_level, the_curios_lie_on_the_floor_and_hang_under_the_lintel) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("curios"), qstring("e0"));
  tick(3);
  const int grass = 9 * 256, lintel = 6 * 256;
  const auto expect_edge = [](const char* what, const std::vector<int>& edges, int at) {
    EXPECT_FALSE(edges.empty()) << what;
    for (int edge : edges) EXPECT_EQ(edge, at) << what;
  };
  const auto bottoms = [](const auto& es) {
    std::vector<int> out;
    for (const auto& e : es) out.push_back(e->world_bounds().max.y);
    return out;
  };
  const auto tops = [](const auto& es) {
    std::vector<int> out;
    for (const auto& e : es) out.push_back(e->world_bounds().min.y);
    return out;
  };
  const auto bottoms_of_sprite = [](const char* sprite) {
    std::vector<int> out;
    for (const gc_ptr<entity>& e : everything())
      if (const auto p = dynamic_pointer_cast<prop>(e); p && p->sprites.front().sprite_id.text() == sprite)
        out.push_back(e->world_bounds().max.y);
    return out;
  };
  for (const char* sprite : {"volcano", "sign", "jar", "purple_chest", "candle"}) {
    SCOPED_TRACE(sprite);
    expect_edge(sprite, bottoms_of_sprite(sprite), grass);
  }
  expect_edge("music note source", bottoms(of_class<props::music_note_source>()), grass);
  expect_edge("books", bottoms(of_class<props::book>()), grass);
  expect_edge("slime barriers", bottoms(of_class<props::slime_barrier>()), grass);
  expect_edge("sinking sand", tops(of_class<props::sinking_sand>()), grass);
  expect_edge("drips", tops(of_class<props::slime_drip>()), lintel);
  expect_edge("camera", tops(of_class<props::camera>()), lintel);
}

// "Deep Breath" (ten seconds under water) is earned in the yard's pool: walked into from the grass,
// it takes the player under, head and all; ten seconds there earn it, and a jump out of it lands on
// the grass beyond. (The pond and the other pools were one cell deep: the head stayed above water.)
TEST_F(curios_level, the_yards_pool_is_deep_enough_to_earn_deep_breath_and_to_jump_out_of) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("curios"), qstring("e0"));
  tick(3);
  const gc_ptr<character> p = game::get_player_character();
  ASSERT_TRUE(p);
  const achievement_definition& deep_breath = achievement_table::find(qstring("underwater_time"));
  ASSERT_EQ(deep_breath.goal, 10);
  constexpr int yard = 32, pool_east = yard + 7;
  teleport(*p, {(yard + 2) * 256 + 128, 9 * 256 - 8}, true);
  tick(10);
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 200 && !p->is_breathe_point_underwater(); ++t) tick();
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  ASSERT_TRUE(p->is_breathe_point_underwater()) << "the head stays above the water at " << p->pos.x / 256.0 << ","
                                                << p->pos.y / 256.0;
  int under = 0;
  for (int t = 0; t < 1200 && achievement_value(deep_breath) < deep_breath.goal; ++t) {
    tick();
    under += p->is_breathe_point_underwater() ? 1 : 0;
  }
  EXPECT_GE(achievement_value(deep_breath), deep_breath.goal) << under << " ticks under water";
  EXPECT_GT(p->hp, 0);

  // Out of it eastwards: holding Right, a jump where its bank stops the player.
  int jumps = 0;
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 600 && p->pos.x < pool_east * 256 + 128; ++t) {
    if (p->pos.x == p->prev_pos.x && t % 40 == 0) {
      ++jumps;
      input_sys::testing::press(SDL_SCANCODE_Z);
    }
    if (t % 40 == 20) input_sys::testing::release(SDL_SCANCODE_Z);
    tick();
  }
  input_sys::testing::release(SDL_SCANCODE_Z);
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  tick(30);
  EXPECT_GE(p->pos.x, pool_east * 256) << "still in the pool after " << jumps << " jumps";
  EXPECT_EQ(p->pos.y, 9 * 256 - 8) << "on the grass";
  EXPECT_LE(jumps, 3);
}

// The phantom rests among its jars at the player's height: walking east through the hall passes it,
// and <up> beside it talks to it, which starts its fight (it hovered two cells above the floor,
// where no <up> reached it, so its jars never flew).
TEST_F(curios_level, up_beside_the_phantom_starts_its_fight_and_the_walk_east_passes_it) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("curios"), qstring("e0"));
  tick(3);
  const gc_ptr<character> p = game::get_player_character();
  ASSERT_TRUE(p);
  ASSERT_EQ(of_class<npcs::ghost>().size(), 1u);
  const gc_ptr<npcs::ghost> phantom = of_class<npcs::ghost>()[0];
  tick(130);  // faded in
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 240 && p->pos.x < 20 * 256; ++t) tick();
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  EXPECT_GE(p->pos.x, 20 * 256) << "walked past the phantom";
  EXPECT_EQ(phantom->state, qstring("idle"));

  teleport(*p, {phantom->pos.x - 64, 9 * 256 - 8}, true);
  tick(5);
  input_sys::testing::press(SDL_SCANCODE_UP);
  tick(2);
  input_sys::testing::release(SDL_SCANCODE_UP);
  tick(10);
  EXPECT_EQ(phantom->state, qstring("float")) << "the fight began";
  EXPECT_EQ(phantom->get_alignment(), qstring("hostile"));
}

// In the phantom's fight its jars rise four cells above the floor, drift over the player and drop:
// the view shows each one all the way (the fight's close view cut them off as they rose, and they
// fell on the player out of sight).
TEST_F(curios_level, the_phantoms_flying_jars_stay_in_view) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("curios"), qstring("e0"));
  tick(3);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  p->caps |= abilities::damage_immunity;
  const gc_ptr<npcs::ghost> phantom = of_class<npcs::ghost>()[0];
  tick(130);
  teleport(*p, {phantom->pos.x - 64, 9 * 256 - 8}, true);
  phantom->command(qstring("fight"), {}, nullptr);
  int flying = 0;
  for (int t = 0; t < 700; ++t) {
    tick();
    ASSERT_TRUE(get_game()->combat_flag) << "tick " << t;
    const camera::view v = get_game()->camera.get_view();
    for (const auto& jar : of_class<props::jar>()) {
      if (jar->state == qstring("idle")) continue;
      ++flying;
      const box<int, 2> b = jar->world_bounds();  // 256 a cell; drawing units are 32 times finer
      // Seen whole, a cell below the view's top edge: at the edge a jar shows as a sliver, or
      // not at all on a taller screen whose view sits lower.
      ASSERT_GE(b.min.y * 32, v.view_min.y + 256 * 32) << "at the top edge of the view, tick " << t;
      ASSERT_GE(b.min.x * 32, v.view_min.x) << "left of the view, tick " << t;
      ASSERT_LE(b.max.x * 32, v.view_max.x) << "right of the view, tick " << t;
    }
  }
  EXPECT_GT(flying, 200) << "a jar flew";
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
