/*
 * Checks how explosions and fires burn what stands in them, by counting damage records tick by
 * tick in a stepped world. The fixture registers one-frame sprites for both props and puts a
 * monster and a player on one spot, each keeping a list of the hits it takes. The burning tests
 * spawn a prop over the pair, step the world and compare those lists. The last test instead builds
 * fires from script classes and looks at their class, sprite and position.
 */
#include "brindle/monsters/tests/creature_world.hpp"
#include "brindle/props/explosion.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::explosion;
using props::fire;

// A character that only records the damage it takes.
class burn_recorder : public test_character {
public:
  using test_character::test_character;
  void take_damage(const qstring& kind, std::int32_t amount) override { burns.emplace_back(kind.text(), amount); }
  std::vector<std::pair<std::string, int>> burns;
};

class fiery_props : public creature_world {
protected:
  void SetUp() override {
    creature_world::SetUp();
    for (const char* s : {"explosion0", "fire"}) sprites.sprites[qstring(s)] = one_frame_sprite(creature_frame(), {"idle"});
  }
  void TearDown() override {
    // Entities still in the level are taken out before the base fixture is torn down; the
    // in_world() test skips those already removed, as the explosion test does at the end of each
    // case.
    for (const gc_ptr<entity>& e : placed)
      if (e->in_world()) e->remove_from_world();
    creature_world::TearDown();
  }
  // A monster and the player character, both standing at the pixel position.
  void add_monster_and_player(const vector<int, 2>& pixels) {
    monster = gc_new<test_entity>(pixels);
    monster->enter_level(level);
    player = gc_new<burn_recorder>(pixels);
    player->enter_level(level);
    game.player = player;
    game::player = player;
    the_game->player_character = player;
    // This replaces the list, so a second call forgets the earlier pair: take those out of the
    // world first, and append a test's own props only after the call.
    placed = {monster, player};
  }

  sound_recorder bangs{{"explosion-08"}};
  gc_ptr<test_entity> monster;
  gc_ptr<burn_recorder> player;
  std::vector<gc_ptr<entity>> placed;
};

TEST_F(fiery_props, an_explosion_burns_all_it_overlaps_for_five_frames_and_leaves_after_eleven) {
  struct speed_case {
    boost::rational<std::int32_t> speed;
    int last_burning_tick, gone_at_tick;
  };
  // The spawn's 4 ticks per frame, and a slower blast a script gave 9/2 (22 <= 22.5 < 23; 49.5).
  for (const speed_case& c : {speed_case{{4, 1}, 20, 44}, speed_case{{9, 2}, 22, 50}}) {
    SCOPED_TRACE(c.last_burning_tick);
    add_monster_and_player({200, 200});
    const gc_ptr<explosion> e = spawn<explosion>("fexplode", "", {200, 200});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->pos, (vector<int, 2>{1600, 1600}));
    EXPECT_EQ(e->sprites.front().sprite_id.text(), "explosion0");
    EXPECT_EQ(e->state.text(), "idle");
    EXPECT_EQ(e->variant, 0);
    EXPECT_EQ(e->inv_animation_speed, 4);
    EXPECT_TRUE(e->emits_light());
    EXPECT_EQ(e->light_color(), 0x00804000u);
    EXPECT_EQ(e->light_radius(), 64);
    e->inv_animation_speed = c.speed;
    // Cleared for each speed, so that the single bang counted below belongs to this blast alone.
    bangs.played.clear();

    int tick = 0;
    while (e->in_world() && tick < 100) {
      // Counted before the step, so after the loop it holds the tick on which the blast left. The
      // cap of 100 stops a blast that never leaves, and the comparison with 44 or 50 then fails.
      ++tick;
      const std::size_t monster_before = monster->damage.size();
      const std::size_t player_before = player->burns.size();
      world_step();
      const bool burning = tick <= c.last_burning_tick;
      EXPECT_EQ(monster->damage.size() - monster_before, burning ? 1u : 0u) << tick;
      EXPECT_EQ(player->burns.size() - player_before, burning ? 1u : 0u) << tick;
      if (tick == 1) {
        EXPECT_EQ(bangs.played, std::vector<std::string>{"explosion-08"});
      }
    }
    EXPECT_EQ(tick, c.gone_at_tick);
    EXPECT_EQ(bangs.count("explosion-08"), 1) << "one bang, on the first tick";
    EXPECT_EQ(monster->damage.front(), (std::pair<std::string, int>{"fire", 4}));
    EXPECT_EQ(player->burns.front(), (std::pair<std::string, int>{"fire", 4}));
    for (const gc_ptr<entity>& x : placed) x->remove_from_world();
  }
}

TEST_F(fiery_props, a_fire_sits_eight_pixels_low_flickers_and_burns_only_the_player) {
  add_monster_and_player({200, 200});
  const gc_ptr<fire> f = spawn<fire>("pfire", "", {200, 196});
  ASSERT_TRUE(f);
  placed.push_back(f);
  // Pixel row 196 plus the offset of 8 gives 204, stored in eighths of a pixel as 1632. The player
  // at row 200 is still within reach.
  EXPECT_EQ(f->pos, (vector<int, 2>{1600, 204 * 8}));
  EXPECT_EQ(f->sprites.front().sprite_id.text(), "fire");
  EXPECT_EQ(f->state.text(), "idle");
  EXPECT_EQ(f->variant, 1);
  EXPECT_TRUE(f->emits_light());
  EXPECT_EQ(f->light_color(), 0x00FFFF00u);

  std::vector<std::int32_t> radii;
  // No step runs here, so the radius depends on the frame set by hand: each value holds for two
  // frames, climbs from 31 to 33 and falls back, and frame 8 starts the cycle again at 31.
  for (int frame = 0; frame < 10; ++frame) {
    f->frame = frame;
    radii.push_back(f->light_radius());
  }
  EXPECT_EQ(radii, (std::vector<std::int32_t>{31, 31, 32, 32, 33, 33, 32, 32, 31, 31}));

  f->frame = 0;
  world_step(30);
  EXPECT_TRUE(f->in_world()) << "a fire lasts";
  EXPECT_EQ(player->burns.size(), 30u);
  EXPECT_EQ(player->burns.back(), (std::pair<std::string, int>{"fire", 4}));
  EXPECT_TRUE(monster->damage.empty());

  // Out of the fire's reach the player is safe.
  player->pos.x += 64 * 8;
  player->on_moved();
  world_step(5);
  EXPECT_EQ(player->burns.size(), 30u);
}

TEST_F(fiery_props, the_fire_script_class_and_its_subclasses_make_native_fires) {
  folder.put("quillon/main.quillon", "class camp_fire : fire { var logs = 3; }\nclass bonfire : camp_fire {}\n");
  env = scripting_environment::make(fs::native_path(folder.path()));
  scripts.globals = quillon::global_context::make(env);
  for (const char* name : {"fire", "camp_fire", "bonfire"}) {
    SCOPED_TRACE(name);
    const gc_ptr<fire> f = eval(std::string(name) + "()").to_ptr<fire>();
    ASSERT_TRUE(f);
    // The object carries the script class it was made from, while its native class id stays that
    // of fire, even for bonfire two levels down.
    EXPECT_EQ(f->get_class().get(), eval(name).to_ptr<quillon::class_object>().get());
    EXPECT_EQ(f->sprites.front().sprite_id.text(), "fire");
    EXPECT_EQ(f->variant, 1);
    EXPECT_EQ(get_class_id(f.get()).text(), "brindle::props::fire");
  }
  // A map's "@spawn" entry places a script fire with the class's offset, 8 pixels down.
  const gc_ptr<fire> f = spawn<fire>("@spawn", "bonfire()", {100, 100});
  ASSERT_TRUE(f);
  placed.push_back(f);
  EXPECT_EQ(f->pos, (vector<int, 2>{800, 108 * 8}));
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
