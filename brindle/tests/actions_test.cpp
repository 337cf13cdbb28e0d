// The fight, guard and dance actions and the flame attack on the test level.

#include "brindle/actions.hpp"
#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/entity/event.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// A fighter that records the signals it gets and takes none of them, so that a decision shows as
// the input and the signals alone.
class signal_log_fighter : public fighter {
public:
  using fighter::fighter;
  // The base class is not called, so a signal such as "attack" or "jump" leaves the state as the
  // test set it, and the next update decides from the same situation again.
  bool handle_signal(const qstring& name) override {
    signals.push_back(name.text());
    return true;
  }
  std::vector<std::string> signals;
};

// Adds to the level harness what these tests share: a fighter whose decisions can be read back,
// argument lists for commands and a search for flame columns. The tests call update on an action
// or a flame themselves rather than step the level, so one call is one tick of that object alone.
class actions : public level_harness {
protected:
  // A signal-recording fighter at the pixel position standing on the ground, in the level.
  gc_ptr<signal_log_fighter> add_logger(int x_pixels, std::uint32_t caps = 0) {
    const auto f = gc_new<signal_log_fighter>(nullptr, 0, vector<int, 2>{x_pixels, 255}, -1, qstring("hero"), caps);
    // A test's action either gets this plain controller as its next or is driven by hand beside
    // it.
    f->controller = gc_new<input_controller>();
    f->enter_level(level);
    entities.push_back(f);
    return f;
  }
  static quillon::argument_list arguments(std::initializer_list<quillon::value> values) {
    quillon::argument_list a;
    for (const quillon::value& v : values) a.push_back(v);
    return a;
  }
  // Every flame column in the level.
  std::vector<gc_ptr<flame_attack>> flames() const {
    std::vector<gc_ptr<flame_attack>> out;
    // The box spans 32 by 12 tiles of 256 units, and a column outside it would not be counted. The
    // filter lets only flame_attack through, so the cast below never gives null.
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{0, 0}, {32 * 256, 12 * 256}}, [](const gc_ptr<entity>& c) {
           return dynamic_cast<flame_attack*>(c.get()) != nullptr;
         }))
      out.push_back(dynamic_pointer_cast<flame_attack>(e));
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// fight

struct fight_case {
  const char* name;
  const char* type;
  int dx;  // opponent minus fighter, world units
  // Runs after the action is built and installed and before its single update, so it can overrule
  // what the constructor set, such as jump_allowed or spell_timer.
  std::function<void(signal_log_fighter& c, fighter& o, fight_action& a)> setup;
  // The wanted movement: -1 in x goes left and 1 right, while in y the rows have 1 for ducking and
  // -1 for the high block.
  vector<int, 2> input;
  int flags;
  std::vector<std::string> signals;
  bool faces_right;
};

// Each row gets a fresh fighter and opponent and one update, then input, flags, signals and facing
// are compared. Two rows sit on either side of the sword's reach: at 256 units it attacks, at 257
// it sends {1, 0} and no signal. The weapon shifts these limits: a spear at 500 units is already
// too close and backs off, where a sword would still be out of reach.
TEST_F(actions, one_fight_decision_by_weapon_reach_and_situation) {
  const auto plain = [](signal_log_fighter&, fighter&, fight_action&) {};
  const fight_case cases[] = {
      {"sword at its reach attacks", "sword", 256, plain, {0, 0}, 2, {"attack"}, true},
      {"one unit further it walks on", "sword", 257, plain, {1, 0}, 3, {}, true},
      {"four tiles away it runs", "sword", 1024, plain, {1, 0}, 2, {}, true},
      {"too far to the left: turns and comes", "sword", -1500, plain, {-1, 0}, 2, {}, false},
      {"too close: backs off behind the shield", "sword", 40, plain, {-1, 0}, 1, {}, true},
      {"too close with jumping: ducks", "sword", 16,
       [](signal_log_fighter&, fighter&, fight_action& a) { a.jump_allowed = true; }, {0, 1}, 2, {}, true},
      {"ducking and too close: jumps", "sword", 16,
       [](signal_log_fighter& c, fighter&, fight_action& a) {
         a.jump_allowed = true;
         // Already ducking, the fighter answers the same 16 units with a jump, where the row
         // before ducked. Without this state the two rows would be the same.
         c.set_state(qstring("duck"));
       },
       {0, 1}, 2, {"jump"}, true},
      {"nearly out of reach with jumping: backs off", "sword", 40,
       [](signal_log_fighter&, fighter&, fight_action& a) { a.jump_allowed = true; }, {-1, 0}, 1, {}, true},
      {"spear too close", "spear", 500, plain, {-1, 0}, 1, {}, true},
      {"axe in reach", "axe", 300, plain, {0, 0}, 2, {"attack"}, true},
      {"an attacking opponent facing it is blocked high", "sword", 200,
       [](signal_log_fighter&, fighter& o, fight_action&) {
         // The opponent stands 200 units to the right, so it has to face left to face the fighter.
         // Its attack then takes precedence over the fighter's own, which a sword at this distance
         // would otherwise make.
         o.set_facing(false);
         o.set_state(qstring("attack"));
       },
       {0, -1}, 3, {}, true},
      {"turned away: turns and nothing more", "sword", 200,
       [](signal_log_fighter& c, fighter&, fight_action&) { c.set_facing(false); }, {0, 0}, 2, {}, true},
      {"an opponent on the floor is waited for", "sword", 200,
       [](signal_log_fighter&, fighter& o, fight_action&) { o.set_state(qstring("prone")); }, {0, 0}, 2, {}, true},
      {"out of reach in height", "sword", 200,
       [](signal_log_fighter&, fighter& o, fight_action&) { o.pos.y -= 257; }, {0, 0}, 2, {}, true},
      {"a staff without spell time casts", "magic_staff", 1000,
       [](signal_log_fighter&, fighter&, fight_action& a) { a.spell_timer = 0; }, {0, 0}, 2, {"cast_spell"}, true},
      {"jumping: keeps on forward", "sword", 200,
       [](signal_log_fighter& c, fighter&, fight_action&) { c.set_state(qstring("jump")); }, {1, 0}, 2, {}, true},
      {"lying down: gets up", "sword", 200,
       [](signal_log_fighter& c, fighter&, fight_action&) {
         c.set_state(qstring("fallen"));
         // Hit points above 0 make this a fighter that is down but not knocked out, so getting up
         // is what is left to do.
         c.hp = 3;
       },
       {0, 0}, 2, {"get_up"}, true},
  };
  for (const fight_case& t : cases) {
    SCOPED_TRACE(t.name);
    const auto c = add_logger(400);
    c->hp = c->mhp;
    const auto o = add_person({0, 255});
    // Set in world units because the pixel position given to add_person moves in steps of 8 units:
    // 3200 + 257 = 3457 is no whole pixel.
    o->pos.x = c->pos.x + t.dx;
    // Reaction time 1 makes the one update below a deciding one. Jumping starts out forbidden, and
    // the rows that need it switch it on in their setup.
    const auto a = gc_new<fight_action>(nullptr, c->controller, o, 1, qstring(t.type), false);
    c->controller = a;
    t.setup(*c, *o, *a);
    a->update(c);
    EXPECT_EQ(c->input_vector, t.input);
    EXPECT_EQ(c->input_flags, t.flags);
    EXPECT_EQ(c->signals, t.signals);
    EXPECT_EQ(c->dir, t.faces_right);
    // Both leave the level, so that the next row's pair does not share it with them.
    c->remove_from_world();
    o->remove_from_world();
  }
}

TEST_F(actions, a_jumping_fighter_pressed_against_a_wall_jumps_instead_of_retreating) {
  const auto c = add_logger(40);  // its left side touches the wall at x 0
  // Four pixels are 32 units, too close for a sword, and with the opponent on the right a retreat
  // would go left into the wall. Hence the zero input vector below where the open-ground row at 40
  // units has {-1, 0}.
  const auto o = add_person({44, 255});
  // The action is never installed as the controller: update is handed the fighter directly and
  // writes its input and signals.
  const auto a = gc_new<fight_action>(nullptr, nullptr, o, 1, qstring("sword"), true);
  a->update(c);
  EXPECT_EQ(c->signals, std::vector<std::string>{"jump"});
  EXPECT_EQ(c->input_vector, (vector<int, 2>{0, 0}));
  EXPECT_EQ(c->input_flags, 2);
}

TEST_F(actions, a_staff_fighter_casts_then_attacks_four_times) {
  const auto c = add_logger(400);
  const auto o = add_person({500, 255});
  const auto a = gc_new<fight_action>(nullptr, nullptr, o, 1, qstring("magic_staff"), false);
  // A new action begins at 8, so 0 skips the wait before the first spell.
  a->spell_timer = 0;
  // Six updates are the fewest that show the cycle come round: one cast, four attacks and the cast
  // that opens the next round. This counts on reaction time 1, with which each update is a
  // decision.
  for (int i = 0; i < 6; ++i) a->update(c);
  EXPECT_EQ(c->signals,
            (std::vector<std::string>{"cast_spell", "attack", "attack", "attack", "attack", "cast_spell"}));
}

TEST_F(actions, the_reaction_time_is_how_often_a_fighter_decides) {
  // At 1 all 320 updates decide, and each decision is an attack, since the opponent is 20 pixels
  // or 160 units away. At 16 about 320 / 16 = 20 attacks are due, and the bounds 8 and 40 leave
  // room for decisions that do not come evenly spaced.
  for (const auto& [reaction, least, most] : {std::tuple{1, 320, 320}, std::tuple{16, 8, 40}}) {
    SCOPED_TRACE(reaction);
    const auto c = add_logger(400);
    const auto o = add_person({420, 255});
    const auto a = gc_new<fight_action>(nullptr, nullptr, o, reaction, qstring("sword"), false);
    for (int i = 0; i < 320; ++i) {
      a->update(c);
      // Between decisions the stored input is written again.
      EXPECT_EQ(c->input_flags, 2);
    }
    const auto attacks = std::count(c->signals.begin(), c->signals.end(), "attack");
    EXPECT_GE(attacks, least);
    EXPECT_LE(attacks, most);
    c->remove_from_world();
    o->remove_from_world();
  }
}

// Follows one fight from the command to its end. The command answers false when it leaves an
// action at work and true when it starts none. The count_action handed to it runs once, when the
// fight is over and not when it begins.
TEST_F(actions, the_fight_command_starts_an_action_that_ends_with_its_opponent) {
  const auto c = add_person({400, 255}, abilities::jump);
  const auto o = add_person({480, 255});
  const gc_ptr<character_controller> before = c->controller;
  const auto done = gc_new<count_action>();
  // A reaction time below 1 is 1; the type comes from the third argument.
  EXPECT_FALSE(c->command(qstring("fight"), arguments({quillon::value(o), quillon::value(-5), quillon::value(qstring("axe"))}),
                          done));
  const auto a = dynamic_pointer_cast<fight_action>(c->controller);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->reaction_time, 1);
  EXPECT_EQ(a->type, qstring("axe"));
  EXPECT_TRUE(a->jump_allowed);
  EXPECT_EQ(a->spell_timer, 8);
  // The controller found in place is kept as next and put back when the fight ends, so a fight
  // only interrupts what the character did before.
  EXPECT_EQ(a->next, before);
  EXPECT_TRUE(c->has_flags(entity_flags::combatant | entity_flags::restrict_zone));

  // Lying down with no hit points left is what ends the fight. An opponent merely on the floor, as
  // in the "prone" row above, is waited for.
  o->set_state(qstring("fallen"));
  o->hp = 0;
  a->update(c);
  EXPECT_EQ(done->runs, 1);
  EXPECT_EQ(c->controller, before);
  EXPECT_FALSE(c->flags & entity_flags::combatant);

  // Nothing starts against an opponent gone from the level, or something that is no character.
  o->remove_from_world();
  EXPECT_TRUE(c->command(qstring("fight"), arguments({quillon::value(o)}), nullptr));
  EXPECT_TRUE(c->command(qstring("fight"), arguments({quillon::value(qstring("o"))}), nullptr));
  EXPECT_EQ(c->controller, before);
}

// ---------------------------------------------------------------------------------------------
// guard

TEST_F(actions, a_guard_turns_and_waits_by_its_list) {
  const auto g = add_person({400, 255});
  // Facing left at first makes the leading R a real change, so the first turn shows at update 1.
  g->set_facing(false);
  EXPECT_FALSE(g->command(qstring("guard"), arguments({quillon::value(qstring("R,60,L,60"))}), nullptr));
  const auto a = dynamic_pointer_cast<guard_action>(g->controller);
  ASSERT_TRUE(a);
  std::vector<int> turns;  // the updates after which the facing changed
  bool facing = g->dir;
  // A turn takes one update and a wait of 60 takes 60, so turns come 61 apart: 1, 62 and 123, the
  // next being due at 184. The third turn is the first R again, which shows that the list starts
  // over.
  for (int i = 1; i <= 130; ++i) {
    a->update(g);
    if (g->dir != facing) turns.push_back(i);
    facing = g->dir;
  }
  EXPECT_EQ(turns, (std::vector<int>{1, 62, 123}));
}

TEST_F(actions, a_guard_list_keeps_empty_pieces_and_skips_a_wait_that_is_no_number) {
  const auto g = add_person({400, 255});
  g->set_facing(false);
  EXPECT_FALSE(g->command(qstring("guard"), arguments({quillon::value(qstring("5x,,R"))}), nullptr));
  const auto a = dynamic_pointer_cast<guard_action>(g->controller);
  ASSERT_TRUE(a);
  // The empty piece has to stay in the list because it takes an update of its own. If it were
  // dropped, the turn to the right would come at the second update instead of the third.
  EXPECT_EQ(a->instructions, (std::vector<qstring>{qstring("5x"), qstring(), qstring("R")}));
  log_capture log;
  a->update(g);
  EXPECT_EQ(log.count(4, "instruction '5x': bad lexical cast: source type value could not be interpreted as target"), 1);
  // The failed wait leaves no count behind, so the very next update goes on to the next piece.
  EXPECT_EQ(a->wait_counter, 0);
  a->update(g);  // the empty instruction does nothing
  EXPECT_FALSE(g->dir);
  a->update(g);
  EXPECT_TRUE(g->dir);
}

TEST_F(actions, a_guard_walking_to_a_place_stays_the_controller_and_runs_the_walk) {
  const auto g = add_person({400, 255});
  const gc_ptr<character_controller> before = g->controller;
  EXPECT_FALSE(g->command(qstring("guard"), arguments({quillon::value(qstring("post"))}), nullptr));
  const auto a = dynamic_pointer_cast<guard_action>(g->controller);
  ASSERT_TRUE(a);
  a->update(g);
  EXPECT_EQ(g->controller, a);
  // The walk hangs on the guard's next_sibling, while the guard's own next goes on naming the
  // controller that follows it. The walk's next is the guard itself.
  const auto walk = dynamic_pointer_cast<action_controller>(a->next_sibling);
  ASSERT_TRUE(walk);
  EXPECT_EQ(walk->next, a);
  EXPECT_FALSE(walk->next_sibling);
  EXPECT_EQ(a->next, before);
  // While the walk lasts the guard runs it instead of its list.
  a->update(g);
  EXPECT_EQ(a->next_instruction, 1);
}

TEST_F(actions, a_guard_sees_the_player_in_front_and_when_hurt_also_behind) {
  struct sight_case {
    const char* name;
    int player_dx;  // pixels
    int player_dy;  // tiles
    bool hurt;
    bool fights;
  };
  // The guard stands at 400 pixels facing right, so a player at 464 is in front and one at 336
  // behind. The last two rows bracket the height a hurt guard still notices: 6 tiles or 1536 units
  // are seen, 7 tiles or 1792 units are not.
  const sight_case cases[] = {
      {"in front", 64, 0, false, true},
      {"behind, unhurt", -64, 0, false, false},
      {"behind, hurt", -64, 0, true, true},
      {"hurt, six tiles up", -64, -6, true, true},
      {"hurt, seven tiles up", -64, -7, true, false},
  };
  for (const sight_case& t : cases) {
    SCOPED_TRACE(t.name);
    const auto g = add_person({400, 255});
    const auto p = add_player({400 + t.player_dx, 255});
    p->pos.y += t.player_dy * 256;
    p->lit = true;
    g->mhp = 12;
    g->hp = t.hurt ? 5 : 12;
    // An empty list leaves the guard nothing to do but look out, and reaction time 1 lets a single
    // update settle it.
    g->controller = gc_new<guard_action>(nullptr, g->controller, 1, std::vector<qstring>{});
    g->controller->update(g);
    // Read again because the update may have put a fight in the guard's place. The guard is then
    // the fight's next, so that it takes up its post again afterwards.
    const auto fight = dynamic_pointer_cast<fight_action>(g->controller);
    EXPECT_EQ(fight != nullptr, t.fights);
    if (fight) {
      EXPECT_EQ(fight->opponent, p);
      EXPECT_TRUE(dynamic_cast<guard_action*>(fight->next.get()));
    }
    g->remove_from_world();
    p->remove_from_world();
  }
}

TEST_F(actions, the_guard_filter_takes_only_the_visible_standing_player) {
  const auto p = add_player({400, 255});
  p->lit = true;
  const auto other = add_person({300, 255});
  // Lit just as the player is, so that only not being the player can be the reason for refusing
  // this one.
  other->lit = true;
  EXPECT_TRUE(guard_action::is_target(p));
  EXPECT_FALSE(guard_action::is_target(other));
  p->hidden = true;
  EXPECT_FALSE(guard_action::is_target(p));
  // Taken back before the state changes, so that the last refusal comes from "fallen" alone.
  p->hidden = false;
  p->set_state(qstring("fallen"));
  EXPECT_FALSE(guard_action::is_target(p));
}

TEST_F(actions, guard_and_dance_end_when_their_character_is_knocked_out) {
  const auto g = add_person({400, 255});
  const gc_ptr<character_controller> before = g->controller;
  const auto done = gc_new<count_action>();
  g->controller = gc_new<dance_action>(done, before, std::vector<qstring>{qstring("cheer")});
  // Knocked out before its first update, the dancer ends the action there: done runs and the
  // earlier controller returns.
  g->hp = 0;
  g->controller->update(g);
  EXPECT_EQ(done->runs, 1);
  EXPECT_EQ(g->controller, before);
}

// ---------------------------------------------------------------------------------------------
// dance

TEST_F(actions, a_dance_plays_states_waits_and_facings_in_a_loop) {
  const auto d = add_person({400, 255});
  d->set_facing(false);
  const auto a = gc_new<dance_action>(nullptr, d->controller,
                                      std::vector<qstring>{qstring("cheer"), qstring("8"), qstring("R"), qstring()});
  std::vector<std::string> seen;
  // Update 1 sets "cheer", updates 2 to 10 belong to the 8, update 11 turns right, update 12 takes
  // the empty piece as a state name, and update 13 starts the list over. A guard, by contrast,
  // does nothing at an empty piece.
  for (int i = 1; i <= 13; ++i) {
    a->update(d);
    seen.push_back(d->state.text() + (d->dir ? ">" : "<"));
  }
  const std::vector<std::string> expected{"cheer<", "cheer<", "cheer<", "cheer<", "cheer<", "cheer<", "cheer<",
                                          "cheer<", "cheer<", "cheer<", "cheer>", ">",      "cheer>"};
  EXPECT_EQ(seen, expected);
}

// ---------------------------------------------------------------------------------------------
// flame attack

TEST_F(actions, a_flame_attack_stands_only_on_the_ground_a_whole_tile_on) {
  sound_recorder sounds({"rumble"});
  struct launch_case {
    const char* name;
    vector<int, 2> at;
    bool right;
    bool stays;
  };
  const launch_case cases[] = {
      {"on open ground", {200, 255}, true, true},
      {"in mid-air", {200, 100}, true, false},
      {"facing the wall within a tile", {50, 255}, false, false},
      {"over the pool", {690, 255}, true, false},
  };
  for (const launch_case& t : cases) {
    SCOPED_TRACE(t.name);
    sounds.played.clear();
    const auto c = add_person(t.at);
    c->set_facing(t.right);
    // The answer is true whether or not a column stays, so the outcome has to be read from the
    // level and the sounds.
    EXPECT_TRUE(c->command(qstring("launch_flame_attack"), arguments({}), nullptr));
    const auto columns = flames();
    ASSERT_EQ(columns.size(), t.stays ? 1u : 0u);
    EXPECT_EQ(sounds.count("rumble"), t.stays ? 1 : 0);
    if (t.stays) {
      // The rows that keep their column face right, so one tile ahead is +256 in x and the
      // direction is 2. Facing left from 50 pixels, the column would stand at 50 - 32 = 18.
      EXPECT_EQ(columns[0]->pos, c->pos + (vector<int, 2>{256, 0}));
      EXPECT_EQ(columns[0]->dir, 2);
      EXPECT_EQ(columns[0]->flags, entity_flags::persistent | entity_flags::splash);
      EXPECT_EQ(columns[0]->flag_id, -1);
      EXPECT_EQ(columns[0]->draw_depth(), 19);
      // Left standing, it would be counted by flames() in the next row.
      columns[0]->remove_from_world();
    }
    c->remove_from_world();
  }
}

TEST_F(actions, a_flame_column_rises_spreads_after_twelve_ticks_and_burns_other_alignments) {
  sound_recorder sounds({"rumble"});
  const auto column = flame_attack::launch({200, 255}, 0, 2, qstring("hostile"));
  const auto victim = make_entity({232, 250});
  victim->enter_level(level);
  // Stands on the same spot as the victim and differs in its alignment, so the missing damage can
  // only come from sharing the column's "hostile".
  struct aligned_entity : test_entity {
    using test_entity::test_entity;
    qstring get_alignment() const override { return qstring("hostile"); }
  };
  const auto ally = gc_new<aligned_entity>(vector<int, 2>{232, 250});
  ally->enter_level(level);
  std::vector<int> heights;
  for (int i = 0; i < 12; ++i) {
    column->update();
    heights.push_back(column->height);
  }
  // The height grows on the first tick and then on every second one, by one more each time: 1,
  // then +2 is 3, +3 is 6, and so on to 21 + 7 = 28 at the twelfth.
  EXPECT_EQ(heights, (std::vector<int>{1, 3, 3, 6, 6, 10, 10, 15, 15, 21, 21, 28}));
  EXPECT_EQ(victim->damage.size(), 12u);
  EXPECT_EQ(victim->damage[0], (std::pair<std::string, int>{"fire", 4}));
  EXPECT_TRUE(ally->damage.empty());
  const auto columns = flames();
  ASSERT_EQ(columns.size(), 2u);
  // One rumble from the launch and one from the column that the twelfth tick added.
  EXPECT_EQ(sounds.count("rumble"), 2);
  // At height 28 the box runs from -27 to 1, which is 28 pixels, and reaches 16 pixels to either
  // side.
  EXPECT_EQ(column->local_bounds(column->pos), (box<int, 2>{{-16, -27}, {16, 1}}));

  // The column grows to its top, falls back and goes out.
  int ticks = 12;
  // The limit keeps a column that never goes out from hanging the test; the check on ticks then
  // fails instead.
  while (column->in_world() && ticks < 400) {
    column->update();
    ++ticks;
  }
  EXPECT_FALSE(column->in_world());
  EXPECT_LT(ticks, 400);
  // Only the first column was updated to its end, so those it launched have to be removed here.
  for (const auto& f : flames()) f->remove_from_world();
  for (const gc_ptr<entity>& e : std::initializer_list<gc_ptr<entity>>{victim, ally}) e->remove_from_world();
}

TEST_F(actions, a_flame_chain_ends_at_a_wall) {
  sound_recorder sounds({"rumble"});
  // Two tiles from the right wall: the next column would stand in it.
  const auto column = flame_attack::launch({31 * 32 - 48, 255}, 0, 2, qstring("hostile"));
  // Makes sure the first column stands, so that the single column counted later means a refused
  // spread and not a failed launch.
  ASSERT_TRUE(column->in_world());
  // Twelve updates reach the tick at which a column on open ground launches its neighbour.
  for (int i = 0; i < 12; ++i) column->update();
  EXPECT_EQ(flames().size(), 1u);
  column->remove_from_world();
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test

namespace fenmoor::tallow::brindle::test {
namespace {

// ---------------------------------------------------------------------------------------------
// saved forms

// The text stream without the line of the named field.
std::string without_saved_field(std::string text, const std::string& field) {
  // The colon and the space enclose the name, so a field whose name merely begins or ends with
  // this one is not matched.
  const std::size_t at = text.find(":" + field + " ");
  if (at == std::string::npos) return text;
  // With no line break before the field, npos + 1 wraps to 0, the start of the text. The whole
  // line is erased, so the field has to stand on a line of its own.
  const std::size_t line = text.rfind('\n', at) + 1;
  text.erase(line, text.find('\n', at) + 1 - line);
  return text;
}

TEST_F(actions, saved_actions_read_back_their_defaults_for_missing_optional_fields) {
  const auto fight = gc_new<fight_action>(nullptr, nullptr, nullptr, 3, qstring("axe"), false);
  // Unlike the default of 8, so that reading back 8 shows the default at work and not a stored
  // value. In the same way jump_allowed is saved as false and comes back true.
  fight->spell_timer = 2;
  std::string text = write_stream(fight, serializer::text_mode);
  text = without_saved_field(without_saved_field(text, "spell_timer"), "jump_allowed");
  const auto f = dynamic_pointer_cast<fight_action>(read_stream(text));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->spell_timer, 8);
  EXPECT_TRUE(f->jump_allowed);
  EXPECT_EQ(f->type, qstring("axe"));
  EXPECT_EQ(f->reaction_time, 3);

  const auto guard = gc_new<guard_action>(nullptr, nullptr, 9, std::vector<qstring>{qstring("L")});
  // Both counters are set away from 0 before saving, so the zeros read back can only be defaults.
  // The reaction time and the list stay in the text and must survive.
  guard->next_instruction = 1;
  guard->wait_counter = 4;
  text = without_saved_field(without_saved_field(write_stream(guard, serializer::text_mode), "next_instruction"),
                             "wait_counter");
  const auto g = dynamic_pointer_cast<guard_action>(read_stream(text));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->reaction_time, 9);
  EXPECT_EQ(g->next_instruction, 0);
  EXPECT_EQ(g->wait_counter, 0);
  EXPECT_EQ(g->instructions, std::vector<qstring>{qstring("L")});
}

TEST_F(actions, a_saved_flame_direction_is_read_modulo_eight) {
  const auto flame = gc_new<flame_attack>(vector<int, 2>{40, 40}, 0, 6, qstring("hostile"));
  std::string text = write_stream(flame, serializer::text_mode);
  const std::size_t at = text.find(":dir 6,");
  // Without this check a changed text format would make replace throw on npos instead of failing
  // with a clear message.
  ASSERT_NE(at, std::string::npos);
  // Puts a direction outside 0 to 7 into the text, which reads back as 9 - 8 = 1.
  text.replace(at, 7, ":dir 9,");
  const auto back = dynamic_pointer_cast<flame_attack>(read_stream(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->dir, 1);
  EXPECT_EQ(back->alignment, qstring("hostile"));
  EXPECT_EQ(back->flags, entity_flags::persistent | entity_flags::splash);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
