// The horse: gaits, jump, rearing, thorns, the riding actions and the player riding it.

#include "brindle/actions.hpp"
#include "brindle/critters/horse.hpp"
#include "brindle/player_character.hpp"
#include "brindle/player_controller.hpp"
#include "brindle/tests/input_records.hpp"
#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/entity/particle.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using critters::horse;

// A horse sprite: one frame with a dust point at the hooves, every horse state and air pose, and the
// "rein" layer.
sprite_info horse_sprite() {
  sprite_frame_info f;
  f.bounds = {{-24, -31}, {24, 1}};
  f.missile_point = {-12, 0};
  sprite_info s = one_frame_sprite(f, {"idle", "flick_tail", "lower_head", "drink", "raise_head", "walk", "trot",
                                       "canter", "gallop", "jump", "rear", "jump0", "jump1", "jump2"});
  // The order of the layers matters: the rein is the second one, so its bit in a sprite's layer
  // mask is 2, which the rein test checks.
  s.layers.push_back({qstring("body"), 0, qstring(), qstring(), false});
  s.layers.push_back({qstring("rein"), 1, qstring(), qstring(), false});
  return s;
}

class horses : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    for (const char* coat : {"cream_horse", "deep_black_horse"}) sprites.sprites[qstring(coat)] = horse_sprite();
    sprite_frame_info dust;
    dust.bounds = {{-2, -2}, {2, 2}};
    sprites.sprites[qstring("dust_cloud")] = one_frame_sprite(dust, {"idle"});
    define_particle(qstring("dust_cloud")).frames = 20;
    // The rider's poses are added to the hero's sprite because riders take their states from the
    // horse, such as ride_jump0 while it jumps.
    for (const char* rider : {"ride", "ride_slow", "ride_canter", "ride_jump0", "ride_jump1", "ride_jump2", "mounted"})
      sprites.sprites[qstring("hero")].animations[qstring(rider)] = {1, 0, 1, 0};
  }

  // A horse standing on the ground at the pixel x, in the level, steered by a fresh input
  // controller.
  gc_ptr<horse> add_horse(int x_pixels, const char* state, const char* coat = "") {
    const gc_ptr<horse> h = gc_new<horse>(vector<int, 2>{x_pixels, 255}, 0, -1, qstring(coat), qstring(state));
    // Mounting or a riding command replaces this controller, so a test that needs it again has to
    // keep its own pointer.
    h->controller = gc_new<input_controller>();
    h->enter_level(level);
    entities.push_back(h);
    return h;
  }
  // The cast is unchecked: it holds only while the horse still has the controller from add_horse,
  // not once a rider has mounted or a ride action has taken over.
  static input_controller& reins(const gc_ptr<horse>& h) { return static_cast<input_controller&>(*h->controller); }

  // Updates the horse n times, putting it back where it started after each update (the test map
  // is shorter than a gallop).
  static void run_in_place(const gc_ptr<horse>& h, int n, const std::function<void()>& after = {}) {
    // Only x is put back. Speed, state and frame carry on from one update to the next, so gaits
    // develop as on an endless track.
    for (int i = 0; i < n; ++i) {
      const vector<int, 2> start = h->pos;
      h->update();
      h->pos.x = start.x;
      // The position was changed by hand, so the chunk bounds have to be brought back in line with
      // it before anything looks the horse up in the level.
      h->update_chunk_bounds();
      if (after) after();
    }
  }

  int dust_clouds() const {
    // The box spans 32 by 12 cells at 256 position units a cell. Any particle inside it counts,
    // whatever its kind.
    return static_cast<int>(level->entities_in_box(0, {{0, 0}, {32 * 256, 12 * 256}}, [](const gc_ptr<entity>& e) {
                                  return dynamic_cast<particle*>(e.get()) != nullptr;
                                }).size());
  }
};

TEST_F(horses, a_horse_starts_facing_left_at_the_speed_of_its_state) {
  const struct {
    const char* state;
    int vx;
    const char* coat;
    int depth;
  } cases[] = {{"", 0, "cream_horse", 22}, {"walk", -16, "cream_horse", 22}, {"trot", -32, "cream_horse", 22},
               {"canter", -48, "cream_horse", 22}, {"gallop", -64, "deep_black_horse", 23}};
  // Left is the negative direction, so each moving state starts with a negative velocity while dir
  // is false. A standing horse animates at 16, a moving one at 8.
  for (const auto& t : cases) {
    SCOPED_TRACE(t.state);
    const auto h = gc_new<horse>(vector<int, 2>{100, 255}, 0, 4, qstring(t.state[0] ? t.coat : ""), qstring(t.state));
    EXPECT_EQ(h->state.text(), t.state[0] ? t.state : "idle");
    EXPECT_EQ(h->velocity.x, t.vx);
    EXPECT_FALSE(h->dir);
    EXPECT_EQ(h->sprites.front().sprite_id.text(), t.coat);
    EXPECT_EQ(h->draw_depth(), t.depth);
    EXPECT_FALSE(h->flags & entity_flags::restrict_zone);
    EXPECT_EQ(h->inv_animation_speed, t.state[0] ? 8 : 16);
  }
}

TEST_F(horses, gaits_follow_the_speed_up_and_hold_longer_on_the_way_down) {
  const auto h = add_horse(500, "idle");
  // Pushing the way it faces: the speed at which each gait first shows.
  reins(h).input = {-1, 0};
  std::map<std::string, int> first;
  int ticks = 0;
  run_in_place(h, 450, [&] {
    ++ticks;
    // try_emplace keeps the first entry, so each gait is recorded with the speed at which it first
    // showed. At one unit of speed every six ticks, the rate the riding test measures, 64 is
    // reached after 384 of the 450 ticks.
    first.try_emplace(h->state.text(), std::abs(h->velocity.x));
  });
  EXPECT_EQ(first, (std::map<std::string, int>{{"idle", 0}, {"walk", 1}, {"trot", 32}, {"canter", 48}, {"gallop", 64}}));
  EXPECT_EQ(h->velocity.x, -64);

  // Pulling back: the lowest speed each gait keeps.
  reins(h).input = {1, 0};
  std::map<std::string, int> last;
  // Here each tick overwrites the entry, which leaves the last and so lowest speed of each gait.
  run_in_place(h, 400, [&] { last[h->state.text()] = std::abs(h->velocity.x); });
  // The limits differ from those on the way up, so a gait does not flicker around one speed: at 40
  // a horse speeding up still trots, while one slowing down still canters, until it drops below
  // 33.
  EXPECT_EQ(last, (std::map<std::string, int>{{"gallop", 49}, {"canter", 33}, {"trot", 17}, {"walk", 1}, {"idle", 0}}));
  EXPECT_FALSE(h->dir);  // never turned
}

TEST_F(horses, without_input_a_gallop_eases_to_a_steady_canter) {
  const auto h = add_horse(500, "gallop");
  std::vector<int> speeds;
  run_in_place(h, 20, [&] { speeds.push_back(std::abs(h->velocity.x)); });
  EXPECT_EQ(speeds[0], 63);
  // One unit is lost per tick: 15 updates take 64 down to 49, still a gallop. The sixteenth gives
  // 48, where the canter begins and the speed stays for the remaining ticks.
  EXPECT_EQ(speeds[14], 49);
  EXPECT_EQ(h->state.text(), "canter");
  EXPECT_EQ(speeds.back(), 48);
  // hold_gallop keeps the pace without input; it is not saved.
  const auto held = add_horse(300, "gallop");
  held->set_attribute(qstring("hold_gallop"), quillon::value(true));
  run_in_place(held, 20);
  EXPECT_EQ(held->state.text(), "gallop");
  EXPECT_EQ(held->velocity.x, -64);
  EXPECT_TRUE(held->get_attribute(qstring("hold_gallop")).to_bool());
  // The attribute was just read back as true, so the false on the copy shows that the stream
  // leaves it out and a loaded horse starts without it.
  const auto back = dynamic_pointer_cast<horse>(read_stream(write_stream(held, serializer::binary_mode)));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->hold_gallop);
}

TEST_F(horses, only_a_cantering_horse_jumps_and_its_rider_rides_the_jump) {
  const auto trotting = add_horse(500, "trot");
  EXPECT_FALSE(trotting->handle_signal(qstring("jump")));
  EXPECT_EQ(trotting->state.text(), "trot");

  const auto h = add_horse(300, "canter");
  const auto rider = add_person({300, 240});
  rider->mount(h);
  EXPECT_TRUE(h->handle_signal(qstring("jump")));
  // The signal sets the upward speed at once, before any update. The states of horse and rider are
  // looked at after the next one.
  EXPECT_EQ(h->velocity.y, -80);
  h->update();
  EXPECT_EQ(h->state.text(), "jump");
  EXPECT_EQ(h->animation.text(), "jump0");
  EXPECT_EQ(rider->state.text(), "ride_jump0");
  EXPECT_EQ(rider->frame, h->frame);
  // It lands with a burst of dust.
  for (int i = 0; i < 200 && h->state == qstring("jump"); ++i) h->update();
  // The loop gives up after 200 updates, so a horse that never lands fails here instead of hanging
  // the test.
  EXPECT_EQ(h->state.text(), "canter");
  EXPECT_GE(dust_clouds(), 8);
}

TEST_F(horses, the_rein_shows_while_ridden) {
  const auto h = add_horse(300, "idle");
  h->update();
  EXPECT_EQ(h->sprites.front().layers & 2u, 0u);
  const auto rider = add_person({300, 240});
  rider->mount(h);
  // The layers are looked at only after an update, both before and after mounting.
  h->update();
  EXPECT_NE(h->sprites.front().layers & 2u, 0u);
}

TEST_F(horses, rearing_throws_the_rider_at_frame_32_and_idles_at_144) {
  const auto h = add_horse(300, "trot");
  const auto rider = add_person({300, 240});
  rider->mount(h);
  EXPECT_EQ(h->controller, rider->controller);
  EXPECT_TRUE(h->handle_signal(qstring("rear")));
  EXPECT_EQ(h->velocity, (vector<int, 2>{0, 0}));
  // i is the number of updates since the signal, so the checks at 31 and 32 pin the throw to one
  // exact tick, as 143 and the check after the loop do for the end of the rearing.
  for (int i = 1; i <= 144; ++i) {
    h->update();
    if (i == 31) {
      EXPECT_EQ(rider->parent, h);
    }
    if (i == 32) {
      EXPECT_FALSE(rider->parent);
      EXPECT_TRUE(h->children.empty());
      EXPECT_EQ(rider->state.text(), "jump");
      // Mounting put the rider's controller in place of the horse's own. The throw takes it away
      // without bringing the old one back, so the horse is left with none.
      EXPECT_FALSE(h->controller);
    }
    if (i == 143) {
      EXPECT_EQ(h->state.text(), "rear");
    }
  }
  EXPECT_EQ(h->state.text(), "idle");
}

TEST_F(horses, thorns_hurt_a_moving_horse_and_its_rider) {
  sound_recorder sounds(humanoid_sounds());
  const auto still = add_horse(200, "idle");
  const auto calm_rider = add_person({200, 240});
  calm_rider->mount(still);
  // A standing horse ignores thorns altogether: the rider keeps its 12 points and no invincibility
  // starts.
  still->take_damage(qstring("thorn"), 2);
  EXPECT_EQ(calm_rider->hp, 12);
  EXPECT_EQ(still->invincibility_frames, 0);

  const auto h = add_horse(500, "gallop");
  const auto rider = add_person({500, 240});
  rider->mount(h);
  h->take_damage(qstring("thorn"), 2);
  EXPECT_EQ(sounds.count("wood_tree_branch_break_03"), 1);
  EXPECT_EQ(h->invincibility_frames, 64);
  // The horse passes the damage on to its rider, 12 - 2 = 10. The second hit falls within the 64
  // frames of invincibility and changes nothing.
  EXPECT_EQ(rider->hp, 10);
  h->take_damage(qstring("thorn"), 2);  // invincible now
  EXPECT_EQ(rider->hp, 10);
}

TEST_F(horses, drinking_lowers_the_head_then_drinks_and_raises_it) {
  const auto h = add_horse(300, "walk");
  EXPECT_TRUE(h->handle_signal(qstring("drink")));
  EXPECT_EQ(h->velocity, (vector<int, 2>{0, 0}));
  std::vector<std::string> states;
  for (int i = 0; i < 200; ++i) {
    h->update();
    // Only changes of state are recorded, so the list gives their order and not how long each
    // lasts.
    if (states.empty() || states.back() != h->state.text()) states.push_back(h->state.text());
  }
  EXPECT_EQ(states, (std::vector<std::string>{"lower_head", "drink", "raise_head", "idle"}));
}

TEST_F(horses, ride_to_finishes_once_on_the_tagged_cell) {
  level->set_cell({12, 7}, 0, make_cell({}, 0, "stable"));
  const auto h = add_horse(600, "trot");
  // Kept to check that the ride hands the horse back to the very controller it took it from.
  const gc_ptr<character_controller> before = h->controller;
  const auto done = gc_new<count_action>();
  quillon::argument_list a;
  a.push_back(quillon::value(qstring("stable")));
  // False means the command is still under way: the ride becomes the horse's controller and runs
  // the callback later, on arrival.
  EXPECT_FALSE(h->command(qstring("ride_to"), a, done));
  const auto ride = dynamic_pointer_cast<ride_to_action>(h->controller);
  ASSERT_TRUE(ride);
  // The command named only the tag, so this is the default velocity, slower than the trot of 32
  // the horse starts with.
  EXPECT_EQ(ride->target_velocity, -24);
  for (int i = 0; i < 300 && done->runs == 0; ++i) h->update();
  EXPECT_EQ(done->runs, 1);
  EXPECT_EQ(floor_div(h->pos.x, 256), 12);
  EXPECT_EQ(h->controller, before);
  // One more update shows that the callback does not run again while the horse is still on the
  // cell.
  h->update();
  EXPECT_EQ(done->runs, 1);

  // Standing still on the cell with a target velocity of 0: done once at the first update.
  const auto done_again = gc_new<count_action>();
  // The list already holds the tag, so the 0 becomes the second argument, the target velocity. The
  // horse still stands on cell 12 from the first ride.
  a.push_back(quillon::value(0));
  h->velocity = {0, 0};
  EXPECT_FALSE(h->command(qstring("ride_to"), a, done_again));
  h->update();
  h->update();
  EXPECT_EQ(done_again->runs, 1);
}

// On the tick it arrives the ride still pushes toward its velocity: a horse walking onto the cell
// gains its unit of speed when that tick is a speed step, and is handed back all the same.
TEST_F(horses, ride_to_pushes_on_the_tick_it_arrives) {
  level->set_cell({18, 7}, 0, make_cell({}, 0, "stable"));
  quillon::argument_list a;
  a.push_back(quillon::value(qstring("stable")));
  std::vector<int> speeds;
  // Speed changes every sixth tick by the frame count, so the starting frames 0 to 5 cover one
  // full cycle. Pixel 600 is already in cell 18 (600 / 32), so every ride arrives on its first
  // update, and just one of the six meets a speed step and goes from 16 to 17.
  for (int start_frame = 0; start_frame < 6; ++start_frame) {
    const auto h = add_horse(600, "walk");
    const gc_ptr<character_controller> before = h->controller;
    h->frame = start_frame;
    const auto done = gc_new<count_action>();
    EXPECT_FALSE(h->command(qstring("ride_to"), a, done));
    h->update();
    EXPECT_EQ(done->runs, 1);
    EXPECT_EQ(h->controller, before);
    speeds.push_back(std::abs(h->velocity.x));
  }
  EXPECT_EQ(std::count(speeds.begin(), speeds.end(), 17), 1);
  EXPECT_EQ(std::count(speeds.begin(), speeds.end(), 16), 5);
}

TEST_F(horses, ride_along_slows_for_a_jump_and_jumps_on_its_cell) {
  level->set_cell({8, 7}, 0, make_cell({}, 0, "wjump"));
  const auto h = add_horse(700, "gallop");
  quillon::argument_list a;
  a.push_back(quillon::value(gc_ptr<entity>(make_entity({0, 0}))));
  // True means the command is finished at once: a plain entity cannot be ridden along with, so no
  // action takes over the controller.
  EXPECT_TRUE(h->command(qstring("ride_along"), a, nullptr));  // no character: nothing starts
  // The action is built directly, without a companion, so the ride is governed by the jump cell
  // alone. The horse starts in cell 21 and comes to cell 8 from the right.
  h->controller = gc_new<ride_along_action>(nullptr, h->controller, nullptr, -1024);
  int jumped_at = -1;
  for (int i = 0; i < 200 && jumped_at < 0; ++i) {
    h->update();
    if (h->state == qstring("jump")) jumped_at = floor_div(h->pos.x, 256);
  }
  EXPECT_EQ(jumped_at, 8);
}

TEST_F(horses, ride_along_keeps_its_distance_to_a_companion) {
  const auto h = add_horse(800, "canter");
  const auto companion = add_person({600, 255});
  companion->velocity.x = -40;
  // The test calls the action's own update and never the horse's, so position and speed stay at
  // 6400 and -48 and the sums below hold for both steps.
  const auto ride = gc_new<ride_along_action>(nullptr, h->controller, companion, -64);
  h->controller = ride;
  // d = 6400 - (4800 - 64) = 1664: wanted -40 - 26 = -66, held to -64: faster than -48.
  ride->update(h);
  EXPECT_EQ(h->input_vector.x, -1);
  // Far behind to the left: wanted 0 at most, so it holds back.
  companion->pos.x = 9000;
  // Now d = 6400 - (9000 - 64) = -2536, about -40 when divided by 64, which cancels the
  // companion's -40. The wanted speed is near 0 and the horse runs at -48, so it is pushed to the
  // right.
  ride->update(h);
  EXPECT_EQ(h->input_vector.x, 1);
}

// ---------------------------------------------------------------------------------------------
// the player riding

class riding_player : public horses {
protected:
  void SetUp() override {
    horses::SetUp();
    // Input state is shared by the whole process, so it is cleared before and after each test, or
    // a held action would reach the next one.
    input_sys::reset_for_testing();
    input_sys::clear_action_states();
  }
  void TearDown() override {
    input_sys::reset_for_testing();
    horses::TearDown();
  }
};

TEST_F(riding_player, the_player_steers_the_horse_through_the_shared_controller) {
  const auto h = add_horse(600, "idle");
  const gc_ptr<player_character> p = player_character::create({600, 240}, 0, -1, qstring("hero"), abilities::all);
  p->enter_level(level);
  entities.push_back(p);
  make_player(p);
  // Mounting replaces the input controller from add_horse with the player's own, so from here on
  // the player's actions steer the horse.
  p->mount(h);
  ASSERT_TRUE(dynamic_cast<player_controller*>(h->controller.get()));
  EXPECT_EQ(h->controller, p->controller);

  // Holding the way it faces (left) speeds it up by one every six ticks.
  hold_action(0, true);
  std::vector<int> speeds;
  for (int i = 0; i < 24; ++i) {
    // The horse is put back as in run_in_place, but the input tick also has to advance after each
    // update.
    const vector<int, 2> start = h->pos;
    h->update();
    h->pos.x = start.x;
    h->update_chunk_bounds();
    next_input_tick();
    speeds.push_back(-h->velocity.x);
  }
  // Index 5 is the sixth update, so the speed is 1 after 6 ticks, 2 after 12 and 4 after 24. That
  // is a walk, and the rider shows ride_slow.
  EXPECT_EQ(speeds[5], 1);
  EXPECT_EQ(speeds[11], 2);
  EXPECT_EQ(speeds[23], 4);
  EXPECT_EQ(p->state.text(), "ride_slow");

  // The jump press makes it jump only while it canters.
  hold_action(4, true);
  h->update();
  next_input_tick();
  EXPECT_NE(h->state.text(), "jump");
  // The action is released for a tick so that the next hold counts as a new press.
  hold_action(4, false);
  next_input_tick();
  // State and speed are set together: the horse was at about 4, and a canter does not last below
  // 33.
  h->set_state(qstring("canter"));
  h->velocity.x = -48;
  hold_action(4, true);
  h->update();
  EXPECT_EQ(h->state.text(), "jump");
  EXPECT_EQ(p->state.text(), "ride_jump0");
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
