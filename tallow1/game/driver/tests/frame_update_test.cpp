// The game loop around the frame update, the update's own steps, and the per-frame steps (fight
// record, zone step, statistics, music and ambiance), over a running level of a generated map with
// the game's real hosts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/sound.hpp"
#include "core/garbage_collector.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow::test {
namespace {

quillon::value text(const char* s) { return quillon::value(qstring(s)); }

// A player that may answer "caps_sleep", as the humanoid does; without an answer it has no such
// attribute at all.
class sleepy_character : public test_character {
public:
  using test_character::test_character;
  quillon::value get_attribute(const qstring& name) const override {
    if (caps_sleep && name == qstring("caps_sleep")) return quillon::value(*caps_sleep);
    return test_character::get_attribute(name);
  }
  std::optional<bool> caps_sleep;
};

// A game over a running level of 64 x 32 cells on two layers: the zone "arena" covers cells
// (0..31, 0..31), "yard" the rest; the player stands in the arena at cell (8, 8) of layer 0.
class frame_update_test : public game_fixture {
protected:
  void SetUp() override {
    game_fixture::SetUp();
    ui = std::make_unique<testing::ui_data>();  // settings, fonts for notices, the keyboard
    persistent_data::reset_for_testing();
    persistent_data::set_folder(fs::native_path(settings.path()));
    input_sys::reset_for_testing();
    level = make_level({64, 32}, 2);
    level->add_zone(qstring("arena"), {{0, 0}, {32, 32}}, 0, 2);
    level->add_zone(qstring("yard"), {{32, 0}, {64, 32}}, 0, 2);
    game::current_game_state = make_game_state();
    game::current_game_state->current_level_state = level;
    game::current_level = level->level;
    player = gc_new<sleepy_character>(vector<int, 2>{8 * 32 + 16, 8 * 32 + 16}, 0);
    player->enter_world(level, player->pos, 0);
    game::current_game_state->player_character = player;
    game::player = player;
    game::in_play = true;
    game::active_zone = qstring("arena");
    game::loudness = game::target_loudness = 255;
    glasswing::push_draw_context(glasswing::draw_context(canvas));
  }
  void TearDown() override {
    glasswing::pop_draw_context();
    game::player = nullptr;
    game::current_level = nullptr;
    clear_overlays();
    input_sys::reset_for_testing();
    game_fixture::TearDown();
    garbage_collector::get()->collect_full();
    persistent_data::reset_for_testing();
    ui.reset();
  }

  void set_zone_property(const char* zone, const char* name, const quillon::value& v) {
    level->level->get_zone_info(qstring(zone)).properties[qstring(name)] = expression(expression_type::constant, v);
  }
  std::int32_t frame() const { return game::current_game_state->frame; }

  std::unique_ptr<testing::ui_data> ui;
  fs::testing::temp_folder settings;
  glasswing::bitmap canvas{800, 600};  // the screen the camera and the text panel measure
  gc_ptr<test_level> level;
  gc_ptr<sleepy_character> player;
};

// ---- The loop -------------------------------------------------------------------------------

std::uint64_t fake_now = 0;
int frames_drawn = 0;
int frames_until_quit = 0;
bool window_active = true;
int haptic_pauses = 0;
int haptic_resumes = 0;

std::uint64_t fake_clock() { return fake_now; }
void slow_frame() {
  ++frames_drawn;
  fake_now += 200;
  if (--frames_until_quit < 0) throw quit_exception();
}
void no_input(interaction*) {}
void wait_for_window(interaction*) { window_active = true; }
bool probe_window() { return window_active; }
void count_pause() { ++haptic_pauses; }
void count_resume() { ++haptic_resumes; }

class game_run_test : public frame_update_test {
protected:
  void SetUp() override {
    frame_update_test::SetUp();
    saved_services = loop_services();
    previous_clock = set_time_source(&fake_clock);
    fake_now = 100000;
    frames_drawn = 0;
    window_active = true;
    haptic_pauses = haptic_resumes = 0;
    loop_services() = {&slow_frame, &no_input, &wait_for_window, &probe_window, &count_pause, &count_resume,
                       +[] { return game::recording_video; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  }
  void TearDown() override {
    loop_services() = saved_services;
    set_time_source(previous_clock);
    game::recording_video = false;
    frame_update_test::TearDown();
  }
  interaction_loop_services saved_services{};
  time_source previous_clock = nullptr;
};

TEST_F(game_run_test, frames_ticks_and_the_save_on_quit) {
  struct row {
    const char* what;
    bool recording, in_game, slot_active;
    int ticks_per_frame;
    bool saves;
  };
  const row rows[] = {
      {"a 200 ms frame runs 8 ticks, the game saves on quit", false, true, true, 8, true},
      {"recording runs one tick a frame", true, true, true, 1, true},
      {"the title saves nothing", false, false, false, 8, false},
      {"a game without a slot saves nothing", false, true, false, 8, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    game::recording_video = r.recording;
    game::in_game = r.in_game;
    game::save_slot_active = r.slot_active;
    game::current_slot.slot = 7;
    frames_drawn = 0;
    frames_until_quit = 3;
    const std::int32_t before = frame();
    game_log log;
    EXPECT_THROW(game::run(), quit_exception);
    // Three frames with ticks; the fourth draw quits.
    EXPECT_EQ(frames_drawn, 4);
    EXPECT_EQ(frame() - before, 3 * r.ticks_per_frame);
    EXPECT_EQ(tick_clock(), fake_now - 200) << "the backlog is dropped at the limit";
    EXPECT_EQ(log.matching({"Autosave"}).size(), r.saves ? 1u : 0u);
    if (r.saves && !log.matching({"Autosave"}).empty()) {
      EXPECT_EQ(log.matching({"Autosave"})[0], "Autosave into slot 7 with a thumbnail");
    }
  }
}

TEST_F(game_run_test, an_inactive_window_pauses_once_and_does_not_catch_up) {
  window_active = false;
  frames_until_quit = 1;
  const std::int32_t before = frame();
  EXPECT_THROW(game::run(), quit_exception);
  EXPECT_EQ(haptic_pauses, 1);
  EXPECT_EQ(haptic_resumes, 1);
  EXPECT_FALSE(sound_paused_by_window);
  // The wait restarts the tick clock: the first frame's first tick ran after the wait, and the
  // frame's remaining due ticks run on, never more than the limit.
  EXPECT_LE(frame() - before, 8);
}

// ---- Slow mode and the background tick --------------------------------------------------------

TEST_F(frame_update_test, slow_mode_updates_every_second_tick_and_hit_turns_it_on) {
  game::game_interaction game;
  game.tick();
  EXPECT_FALSE(game::slow_mode);
  const std::int32_t start = frame();
  player->state = qstring("hit");
  game.tick();  // the statistics hook sees "hit": slow mode from the next tick on
  EXPECT_TRUE(game::slow_mode);
  EXPECT_EQ(frame(), start + 1);
  std::vector<std::int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    game.tick();
    seen.push_back(frame() - start);
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 2, 3})) << "the next tick already skips";
  player->state = qstring("stand");
  game.tick();  // phase becomes true: skipped
  game.tick();  // updates, and the hook switches slow mode off
  EXPECT_FALSE(game::slow_mode);
  game.tick();
  EXPECT_FALSE(game::half_speed_phase);
  EXPECT_EQ(frame() - start, 5);
}

TEST_F(frame_update_test, slow_mode_collects_input_on_the_skipped_tick) {
  game::game_interaction game;
  game::slow_mode = true;
  player->state = qstring("hit");
  game::half_speed_phase = false;
  input_sys::device_states[-1].pressed[8] = true;
  game.tick();  // phase true: collect only, no clearing
  EXPECT_TRUE(input_sys::player_actions[-1][8]);
  // A tap that came and went in the skipped tick: no device holds it when the update runs, and the
  // record still does. The pair after it starts afresh.
  input_sys::device_states[-1].pressed[8] = false;
  const std::int32_t before = frame();
  game.tick();
  EXPECT_EQ(frame(), before + 1);
  EXPECT_TRUE(input_sys::player_actions[-1][8]) << "the skipped tick's tap is lost before the update";
  game.tick();
  EXPECT_FALSE(input_sys::player_actions[-1][8]);
  game.tick();
  // Slow mode ending right after a skipped tick hands that tick's tap to the next update as well.
  input_sys::device_states[-1].pressed[8] = true;
  ASSERT_FALSE(game::half_speed_phase);
  game.tick();
  ASSERT_TRUE(game::half_speed_phase);
  input_sys::device_states[-1].pressed[8] = false;
  game::slow_mode = false;
  player->state = qstring("stand");
  game.tick();
  EXPECT_TRUE(input_sys::player_actions[-1][8]);
  EXPECT_FALSE(game::half_speed_phase);
}

TEST_F(frame_update_test, background_tick_moves_the_title_and_freezes_a_game) {
  game::game_interaction game;
  game::in_game = false;
  std::int32_t before = frame();
  game.background_tick();
  EXPECT_EQ(frame(), before + 1);
  game::in_game = true;
  before = frame();
  game.background_tick();
  EXPECT_EQ(frame(), before);
}

// An action that asks the program to quit when it runs, as "Quit" in the game menu does.
class quit_request_action : public action {
public:
  gc_ptr<action> execute() override { throw quit_exception(); }
  void append(const gc_ptr<action>&) override {}
};

TEST_F(frame_update_test, a_quit_request_from_the_update_ends_the_tick_unreported) {
  game::game_interaction game;
  const game_log log;
  game::next_frame_actions.push_back(gc_new<quit_request_action>());
  EXPECT_THROW(game.tick(), quit_exception);
  EXPECT_EQ(fenmoor::testing::message_texts(log), std::vector<std::string>{});
  game::next_frame_actions.clear();
}

// ---- The update's own steps -------------------------------------------------------------------

// Appends another counter to next_frame_actions while it runs.
class requeue_action : public action {
public:
  gc_ptr<action> execute() override {
    ++runs;
    game::next_frame_actions.push_back(later);
    return nullptr;
  }
  void append(const gc_ptr<action>&) override {}
  int runs = 0;
  gc_ptr<count_action> later = gc_new<count_action>();
};

TEST_F(frame_update_test, a_continuation_queued_while_resuming_runs_next_update) {
  const gc_ptr<requeue_action> first = gc_new<requeue_action>();
  game::next_frame_actions.push_back(first);
  game::update(true);
  EXPECT_EQ(first->runs, 1);
  EXPECT_EQ(first->later->runs, 0);
  game::update(true);
  EXPECT_EQ(first->later->runs, 1);
  EXPECT_EQ(first->runs, 1);
}

TEST_F(frame_update_test, text_screen_scrolling_and_closing) {
  struct row {
    const char* what;
    std::int32_t style, content_height, scroll_pos;
    int up, down;  // held levels
    std::uint8_t buttons;
    vector<int, 2> mouse;
    int updates;
    bool closed;
    std::int32_t final_scroll;
  };
  // The panel of a 1000 high text: 496 x 400 centred in 800 x 600, from (152, 100) to (648, 500).
  const row rows[] = {
      {"automatic, height 300: still open after 599 updates", 1, 300, 0, 0, 0, 0, {0, 0}, 599, false, 299},
      {"automatic, height 300: closed by the 600th", 1, 300, 0, 0, 0, 0, {0, 0}, 600, true, 300},
      {"down scrolls 4 a tick up to height - 400", 0, 1000, 0, 0, 3, 0, {0, 0}, 200, false, 600},
      {"up stops at 0", 0, 1000, 8, 3, 0, 0, {0, 0}, 5, false, 0},
      {"up and down together do not scroll", 0, 1000, 40, 3, 3, 0, {0, 0}, 5, false, 40},
      {"a short text stays at 0", 0, 300, 0, 0, 3, 0, {0, 0}, 5, false, 0},
      {"a click left of the panel closes", 0, 1000, 0, 0, 0, 1, {151, 300}, 1, true, 0},
      {"a click inside starts dragging", 0, 1000, 0, 0, 0, 1, {152, 100}, 1, false, 0},
      {"a click below a short panel closes", 0, 300, 0, 0, 0, 1, {400, 451}, 1, true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    viewed_text& v = get_viewed_text();
    v = viewed_text{};
    const gc_ptr<count_action> chained = gc_new<count_action>();
    v.text_id = qstring("scroll_test");
    v.style = r.style;
    v.chained = chained;
    v.content_height = r.content_height;
    v.scroll_pos = r.scroll_pos;
    input_sys::device_states[-1].level[2] = r.up;
    input_sys::device_states[-1].level[3] = r.down;
    input_sys::mouse_buttons_pressed = r.buttons;
    input_sys::mouse_position = r.mouse;
    const std::int32_t before = frame();
    for (int i = 0; i < r.updates; ++i) game::update(true);
    EXPECT_EQ(v.text_id.empty(), r.closed);
    EXPECT_EQ(chained->runs, r.closed ? 1 : 0);
    if (!r.closed) {
      EXPECT_EQ(v.scroll_pos, r.final_scroll);
    }
    // A manual screen ends every update before the world; an automatic one only the closing one.
    EXPECT_EQ(frame() - before, r.style == 1 ? r.updates - (r.closed ? 1 : 0) : 0);
    input_sys::reset_for_testing();
  }
  get_viewed_text() = viewed_text{};
}

TEST_F(frame_update_test, fades_resume_their_continuation_once_both_arrive) {
  struct row {
    const char* what;
    std::int32_t brightness, target_b, delta_b, loudness, target_l, delta_l;
    int runs_after_1, runs_after_3;
  };
  const row rows[] = {
      {"brightness first, loudness later", 250, 255, 10, 200, 255, 20, 0, 1},
      {"both in the same update", 250, 255, 10, 40, 0, 50, 1, 1},
      {"down and up, clamped at the targets", 20, 0, 8, 0, 30, 10, 0, 1},
      // A saved game holds these unchecked: steps across the whole range do not overflow, steps of 0
      // or below still end the fade.
      {"steps across the whole range", INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, 0, 1},
      {"steps of nothing or backwards", 1, 3, 0, 3, 1, INT32_MIN, 0, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    game::brightness = r.brightness;
    game::target_brightness = r.target_b;
    game::delta_brightness = r.delta_b;
    game::loudness = r.loudness;
    game::target_loudness = r.target_l;
    game::delta_loudness = r.delta_l;
    const gc_ptr<count_action> done = gc_new<count_action>();
    game::fade_action = done;
    game::update(true);
    EXPECT_EQ(done->runs, r.runs_after_1);
    game::update(true);
    game::update(true);
    EXPECT_EQ(done->runs, r.runs_after_3);
    EXPECT_EQ(game::brightness, r.target_b);
    EXPECT_EQ(game::loudness, r.target_l);
  }
}

TEST_F(frame_update_test, developer_keys_are_inert_without_cheats) {
  ASSERT_FALSE(cheats_enabled());
  game::save_slot_active = true;
  for (std::uint32_t key : {0x4000003Bu, 0x4000003Cu, 0x40000043u, 0x40000045u})
    input_sys::pressed_keys.push_back(key);
  game::update(true);
  EXPECT_TRUE(input_sys::pressed_keys.empty());
  EXPECT_FALSE(game::screenshot_requested);
  EXPECT_FALSE(game::recording_video);
  EXPECT_FALSE(game::get_game_var(qstring("difficulty_name")).is_qstring());
}

TEST_F(frame_update_test, area_name_and_the_music_events_of_the_frame) {
  set_zone_property("arena", "name", quillon::value("The Arena"));
  game::update(true);
  EXPECT_EQ(game::area_name.key(), qstring("The Arena"));
  frame_music_events = {qstring("stale")};
  game::update(true);
  EXPECT_TRUE(frame_music_events.empty()) << "refilled from the (absent) stream and emptied at the end";
}

TEST_F(frame_update_test, autosave_waits_while_not_playing) {
  game::current_slot.slot = 3;
  game::autosave_requested = true;
  game::in_play = false;
  game_log log;
  game::update(true);
  EXPECT_TRUE(game::autosave_requested);
  game::in_play = true;
  game::update(true);
  EXPECT_FALSE(game::autosave_requested);
  EXPECT_EQ(game::last_autosave_frame, frame());
  EXPECT_EQ(log.matching({"Autosave"}), std::vector<std::string>{"Autosave into slot 3"});
}

// ---- Fight record -----------------------------------------------------------------------------

TEST_F(frame_update_test, combat_joins_combatants_of_the_players_zone_once) {
  // A named foe is a character (its "name" is a string object); an unnamed one a plain entity,
  // which has no "name" at all.
  auto foe = [&](vector<int, 2> pixels, const char* name) -> gc_ptr<entity> {
    gc_ptr<entity> e;
    if (name) {
      const gc_ptr<test_character> c = gc_new<test_character>(pixels, 0);
      c->name = istring(qstring(name));
      e = c;
    } else {
      e = make_entity(pixels, 0);
    }
    e->set_flags(e->flags | entity_flags::combatant);
    e->enter_world(level, e->pos, 0);
    return e;
  };
  // The player at pixel (272, 272). Across the zone line at cell 32 (pixel 1024), 64 pixels from
  // the border: near enough, but in "yard".
  const gc_ptr<entity> other_zone = foe({1040, 272}, "yard foe");
  game::update_combat();
  EXPECT_FALSE(game::current_game_state->combat_flag);
  // Straddling the chunk line at pixel 256 (chunk 8 cells = 256 pixels).
  const gc_ptr<entity> straddler = foe({256, 300}, nullptr);
  const gc_ptr<entity> named = foe({400, 300}, "Brute");
  game::update_combat();
  game_state& g = *game::current_game_state;
  EXPECT_TRUE(g.combat_flag);
  ASSERT_EQ(g.combatants.size(), 2u);
  EXPECT_EQ(g.combatants[0], straddler);
  EXPECT_EQ(g.combat_name.key(), qstring("Brute"));
  // Engaged: the whole zone counts, so a far combatant of the arena joins too.
  const gc_ptr<entity> far = foe({900, 900}, nullptr);
  game::update_combat();
  EXPECT_EQ(g.combatants, (std::vector<gc_ptr<entity>>{straddler, named, far}));
  // One who leaves goes from the record; the others keep their order.
  named->remove_from_world();
  game::update_combat();
  EXPECT_EQ(g.combatants, (std::vector<gc_ptr<entity>>{straddler, far}));
  for (const auto& e : {straddler, far}) e->remove_from_world();
  game::update_combat();
  EXPECT_FALSE(g.combat_flag);
  EXPECT_TRUE(g.combat_name.key().empty());
  // Held on by a script: the script's name stays until a combatant comes.
  g.force_combat_flag = true;
  g.combat_name = istring(qstring("Ambush"));
  game::update_combat();
  EXPECT_TRUE(g.combat_flag);
  EXPECT_EQ(g.combat_name.key(), qstring("Ambush"));
  foe({300, 300}, "Bandit");
  game::update_combat();
  EXPECT_FALSE(g.force_combat_flag);
  EXPECT_EQ(g.combat_name.key(), qstring("Bandit"));
  other_zone->remove_from_world();
}

TEST_F(frame_update_test, a_foe_given_no_name_does_not_name_the_fight) {
  // A foe made without a name holds the props' placeholder name, which the status bar must not
  // show: the fight is "Combat" (no name) until a named foe joins, and again once it has gone.
  auto foe = [&](vector<int, 2> pixels, const istring& name) {
    const gc_ptr<test_character> c = gc_new<test_character>(pixels, 0);
    c->name = name;
    c->set_flags(c->flags | entity_flags::combatant);
    c->enter_world(level, c->pos, 0);
    return c;
  };
  const gc_ptr<test_character> unnamed = foe({300, 300}, istring(qstring("Nameless Object")));
  game::update_combat();
  game_state& g = *game::current_game_state;
  EXPECT_TRUE(g.combat_flag);
  EXPECT_TRUE(g.combat_name.key().empty()) << g.combat_name.key().text();
  const gc_ptr<test_character> named = foe({400, 300}, istring(qstring("Brute")));
  game::update_combat();
  EXPECT_EQ(g.combat_name.key(), qstring("Brute"));
  named->remove_from_world();
  game::update_combat();
  EXPECT_TRUE(g.combat_flag);
  EXPECT_TRUE(g.combat_name.key().empty()) << g.combat_name.key().text();
  unnamed->remove_from_world();
}

// ---- Zone step --------------------------------------------------------------------------------

TEST_F(frame_update_test, save_group_changes_request_an_autosave_after_4095_frames) {
  struct row {
    const char* what;
    const char* arena_group;  // null: none (the name is the group)
    const char* yard_group;
    std::int32_t frame, last_autosave;
    bool requested;
  };
  const row rows[] = {
      {"same group", "outside", "outside", 10000, 0, false},
      {"other group, 4096 frames on", nullptr, nullptr, 4096, 0, true},
      {"other group, only 4095 frames on", nullptr, nullptr, 4095, 0, false},
      {"a group property against a name", "yard", nullptr, 10000, 0, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto& props_a = level->level->get_zone_info(qstring("arena")).properties;
    auto& props_y = level->level->get_zone_info(qstring("yard")).properties;
    props_a.erase(qstring("save_group"));
    props_y.erase(qstring("save_group"));
    if (r.arena_group) set_zone_property("arena", "save_group", text(r.arena_group));
    if (r.yard_group) set_zone_property("yard", "save_group", text(r.yard_group));
    game::active_zone = qstring("arena");
    player->current_zone = qstring("yard");
    player->current_cell = {40, 8, 0};
    game::current_game_state->frame = r.frame;
    game::last_autosave_frame = r.last_autosave;
    game::autosave_requested = false;
    game::check_zone_change();
    EXPECT_EQ(game::autosave_requested, r.requested);
    EXPECT_EQ(game::active_zone, qstring("yard"));
    EXPECT_EQ(game::last_player_cell, (vector<int, 2>{40, 8}));
  }
}

// The cell under the player gets the frame's "update" by its first tag's name, whatever follows it.
TEST_F(frame_update_test, the_cell_update_goes_to_the_first_tag_of_the_players_cell) {
  struct row {
    const char* tags;
    int bell_runs;
  };
  const row rows[] = {
      {"bell", 1}, {"bell:loud:2", 1}, {"bell,door", 1}, {"bell:loud,door:east", 1}, {"door,bell", 0}, {"", 0},
  };
  const gc_ptr<count_action> bell = gc_new<count_action>();
  level->level->tag_event_tables[qstring("bell")].handlers[qstring("update")].chain = bell;
  player->current_cell = {8, 8, 0};
  for (const row& r : rows) {
    SCOPED_TRACE(r.tags);
    level->set_cell({8, 8}, 0, make_cell({}, 0, r.tags));
    bell->runs = 0;
    game::update(true);
    EXPECT_EQ(bell->runs, r.bell_runs);
  }
}

// ---- Statistics hook --------------------------------------------------------------------------

TEST_F(frame_update_test, underwater_frames_riding_zoom_and_slow_mode) {
  level->set_cell({8, 8}, 0, make_cell({}, 0x80));
  for (int i = 0; i < 640; ++i) hooks::update_statistics();
  EXPECT_EQ(game::get_game_var(qstring("underwater_frame_count")).to_int(), 640);
  level->set_cell({8, 8}, 0, make_cell({}));
  hooks::update_statistics();
  EXPECT_EQ(game::get_game_var(qstring("underwater_frame_count")).to_int(), 0);
  player->state = qstring("ride_canter");
  hooks::update_statistics();
  EXPECT_EQ(game::current_game_state->camera.min_zoom_level, -1);
  EXPECT_FALSE(game::slow_mode);
  player->state = qstring("hit");
  hooks::update_statistics();
  EXPECT_EQ(game::current_game_state->camera.min_zoom_level, 0);
  EXPECT_TRUE(game::slow_mode);
}

// ---- Music and ambiance -----------------------------------------------------------------------

// An overlay with a fixed music answer.
class music_overlay : public overlay {
public:
  explicit music_overlay(std::optional<qstring> m) : wish(std::move(m)) {}
  bool update() override { return false; }
  void draw(glasswing::draw_context) override {}
  void render() override {}
  std::optional<qstring> music() override { return wish; }
  std::optional<qstring> wish;
};

class music_test : public frame_update_test {
protected:
  void SetUp() override {
    frame_update_test::SetUp();
    reset_sound_state_for_testing();
  }
  void TearDown() override {
    reset_sound_state_for_testing();
    game::cutscene_music = qstring();
    frame_update_test::TearDown();
  }
  static std::string playing() {
    if (!current_music) return "";
    return std::string(current_music->name.text()) + ":" + current_music_variant.text();
  }
};

TEST_F(music_test, precedence_of_overlays_cutscene_player_and_zone) {
  set_zone_property("arena", "music", text("guild"));
  game::fix_music();
  EXPECT_EQ(playing(), "guild:default");
  game::cutscene_music = qstring("rain:intro");
  game::fix_music();
  EXPECT_EQ(playing(), "rain:intro");
  add_overlay(gc_new<music_overlay>(std::nullopt));
  add_overlay(gc_new<music_overlay>(qstring("pexil:default")));
  game::fix_music();
  EXPECT_EQ(playing(), "pexil:default");
  add_overlay(gc_new<music_overlay>(qstring()));  // the topmost app without music
  game::fix_music();
  EXPECT_EQ(playing(), "");
}

TEST_F(music_test, each_name_is_recorded_once_per_run) {
  // What was heard is remembered for the whole process, whatever test played it: a song of its own
  // for each run of this test.
  static int runs = 0;
  const std::string song = "tunnels" + std::to_string(++runs);
  const auto unlocked = [](const std::string& key) {
    return persistent_data::get(qstring(key), quillon::value(false)).to_bool();
  };
  set_zone_property("arena", "music", text(song.c_str()));
  game::fix_music();
  EXPECT_TRUE(unlocked("music_unlock_" + song));
  EXPECT_TRUE(unlocked("music_unlock_" + song + "_default"));
  // Cleared behind its back: a second hearing in this run writes nothing.
  persistent_data::set(qstring("music_unlock_" + song), quillon::value(false));
  game::fix_music();
  EXPECT_FALSE(unlocked("music_unlock_" + song));
  // Another section is another name: both keys are written again.
  set_zone_property("arena", "music", text((song + ":deep").c_str()));
  game::fix_music();
  EXPECT_TRUE(unlocked("music_unlock_" + song));
  EXPECT_TRUE(unlocked("music_unlock_" + song + "_deep"));
}

TEST_F(music_test, music_level_follows_the_fade_and_the_sleeping_player) {
  set_zone_property("arena", "music", text("main"));
  struct row {
    const char* what;
    bool sleeps;
    const char* state;
    std::int32_t frame, loudness, level;
  };
  const row rows[] = {
      {"awake, full", true, "stand", 0, 255, 255},
      {"faded to 0: silent", true, "stand", 0, 0, 0},
      {"half fade", true, "stand", 0, 128, 128},
      {"prone at frame 0", true, "prone", 0, 255, 0},
      {"prone at frame 300 clamps", true, "prone", 300, 255, 255},
      {"fallen at frame 0", true, "fallen", 0, 255, 255},
      {"bed at frame 55", true, "bed", 55, 255, 200},
      {"prone without the attribute", false, "prone", 0, 255, 255},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    player->caps_sleep = r.sleeps ? std::optional<bool>(true) : std::nullopt;
    player->state = qstring(r.state);
    player->frame = r.frame;
    game::loudness = r.loudness;
    game::fix_music();
    EXPECT_EQ(music_level, r.level);
    EXPECT_EQ(playing(), "main:default") << "a fade never stops the music";
  }
}

TEST_F(music_test, ambiance_keeps_its_sound_and_stops_without_a_name) {
  set_zone_property("arena", "ambiance", text("wind"));
  set_zone_property("yard", "ambiance", text("wind"));
  game::fix_ambiance();
  const sound_ptr first = current_ambiance;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, sound_kind::ambiance);
  game::active_zone = qstring("yard");
  game::fix_ambiance();
  EXPECT_EQ(current_ambiance, first);
  level->level->get_zone_info(qstring("yard")).properties.erase(qstring("ambiance"));
  game::fix_ambiance();
  EXPECT_FALSE(current_ambiance);
}

// The music stream of a song that has played to its end (no device, no source).
class ended_song_stream final : public audio::stream {
public:
  ended_song_stream() : stream(nullptr) { finished = true; }
  void stop() override { finished = true; }
  void lock() override {}
  void unlock() override {}
};

TEST_F(music_test, a_finished_song_raises_music_finished_on_the_zone_every_frame) {
  set_zone_property("arena", "music", text("theme"));
  game::fix_music();  // "theme" becomes the current music; with no device it plays no stream
  music_stream = new ended_song_stream;
  const gc_ptr<count_action> finished = gc_new<count_action>();
  level->level->get_zone_info(qstring("arena")).event_table.handlers[qstring("music_finished")].chain = finished;
  for (int i = 0; i < 3; ++i) game::update(true);
  EXPECT_EQ(finished->runs, 3) << "the same song stays chosen, so it stays finished";
  music_stream->finished = false;
  game::update(true);
  EXPECT_EQ(finished->runs, 3);
}

// The music volume is an unchecked setting and the loudness comes from saved games: their products
// stay within the stream's range.
TEST_F(music_test, extreme_volumes_and_loudness_set_the_stream_without_overflow) {
  set_zone_property("arena", "music", text("theme"));
  game::fix_music();
  music_stream = new ended_song_stream;
  struct row {
    int volume;
    std::int32_t loudness;
    int level, stream_volume;
  };
  const row rows[] = {
      {INT32_MAX, 255, 255, INT32_MAX},
      {INT32_MIN, 255, 255, INT32_MIN},
      {256, INT32_MAX, 255, 256},
      {256, INT32_MIN, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.volume) + " " + std::to_string(r.loudness));
    music_volume = r.volume;
    game::loudness = r.loudness;
    game::fix_music();
    EXPECT_EQ(music_level, r.level);
    EXPECT_EQ(music_stream->left_volume, r.stream_volume);
    EXPECT_EQ(music_stream->right_volume, r.stream_volume);
  }
}

// Scene scripts ask the running game, not a stand-in, for zone properties and the music's end.
TEST_F(music_test, scene_script_builtins_read_the_active_zone_and_the_music) {
  const auto call = [](const char* name, const quillon::argument_list& args) {
    return call_expression_builtin(qstring(name), args);
  };
  const quillon::argument_list darkness(text("darkness"));
  set_zone_property("arena", "darkness", quillon::value(7));
  set_zone_property("yard", "darkness", quillon::value(3));
  EXPECT_EQ(call("get_zone_property", darkness).to_int(), 7);
  game::active_zone = qstring("yard");
  EXPECT_EQ(call("get_zone_property", darkness).to_int(), 3);
  EXPECT_EQ(call("get_zone_property", quillon::argument_list(text("unset"))).to_int(), 0);

  EXPECT_FALSE(call("music_is_finished", {}).to_bool()) << "no music";
  set_zone_property("yard", "music", text("theme"));
  game::fix_music();
  music_stream = new ended_song_stream;
  EXPECT_TRUE(call("music_is_finished", {}).to_bool());
  music_stream->finished = false;
  EXPECT_FALSE(call("music_is_finished", {}).to_bool());
}

TEST_F(music_test, no_player_in_the_world_leaves_the_music_alone) {
  set_zone_property("arena", "music", text("guild"));
  game::fix_music();
  player->remove_from_world();
  set_zone_property("arena", "music", text("rain"));
  game_log log;
  game::fix_music();
  EXPECT_EQ(playing(), "guild:default");
  EXPECT_EQ(log.matching({"fix_music failed"}),
            std::vector<std::string>{"fix_music failed: player character not in world."});
}

}  // namespace
}  // namespace fenmoor::tallow::test
