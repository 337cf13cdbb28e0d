/*
 * Drives a person through the two entry points for actions, command and handle_signal, and checks
 * the state machine behind them. A command takes arguments and reports true even when the person's
 * state refuses it, while a signal's result says more about what happened. Two tables cover the
 * reactions by state, each row on a new person. The other tests follow values that build up over
 * several calls: status counts, emotion, mounting, jump speeds and attack timing.
 */
#include <functional>

#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/script/expression.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// A portable prop that slows its carrier (a full bucket).
class heavy_portable : public props::portable {
public:
  using portable::portable;
  // The jump reads this: the carrier leaves the ground at 51 instead of 68, three quarters of the
  // speed.
  bool slows_carrier() const override { return true; }
};

class humanoid_commands : public level_harness {
protected:
  static quillon::argument_list args(std::initializer_list<quillon::value> values) {
    quillon::argument_list a;
    for (const quillon::value& v : values) a.push_back(v);
    return a;
  }
};

// One row of the command table. The state and the animation are checked separately because they
// can differ: praying keeps the state duck but shows pray, and dancing shows idle.
struct command_case {
  const char* name;
  const char* state;  // entered before the command
  std::vector<quillon::value> arguments;
  // Runs before the state is entered, so abilities and items are in place by then.
  std::function<void(fighter&)> setup;
  const char* command;
  const char* after;      // the state afterwards
  const char* animation;  // the animation afterwards, or null
};

TEST_F(humanoid_commands, commands_by_state) {
  // Rows without preparation still need a callable, since calling an empty std::function throws.
  const auto none = [](fighter&) {};
  // Gives both the fighter type and a sword to own. A person with neither stays idle on draw.
  const auto sword = [](fighter& f) {
    f.fighter_type = qstring("sword");
    f.gain_item(qstring("sword"), 1);
  };
  // The refused flute row passes no argument, although play_flute fails without one from idle. A
  // refusal by state therefore has to come before the arguments are read.
  const command_case cases[] = {
      {"blink while walking does nothing", "walk", {}, none, "blink", "walk", "walk"},
      {"blink while idle", "idle", {}, none, "blink", "blink", "blink"},
      {"drink while idle", "idle", {quillon::value(qstring("potion_speed"))}, none, "drink", "drink", "drink"},
      {"eat while running", "run", {quillon::value(qstring("egg"))}, none, "eat_egg", "eat_egg", "eat_egg"},
      {"no drinking in the air", "jump", {}, none, "drink", "jump", "jump0"},
      {"no flute while swimming", "swim", {}, none, "play_flute", "swim", "swim"},
      {"flute while idle", "idle", {quillon::value(qstring("lullaby"))}, none, "play_flute", "play_flute", "play_flute"},
      {"dance", "walk", {}, none, "dance", "dance", "idle"},
      {"pray while ducking", "duck", {}, none, "pray", "duck", "pray"},
      {"no praying standing", "idle", {}, none, "pray", "idle", "idle"},
      {"draw with a sword", "idle", {}, sword, "draw", "draw", "draw0"},
      {"no draw without a sword", "idle", {}, none, "draw", "idle", "idle"},
      {"no draw in the air", "jump", {}, sword, "draw", "jump", "jump0"},
      {"emote while walking keeps the walk", "walk", {quillon::value(qstring("happy"))}, none, "emote", "walk", "walk"},
      {"emote while idle", "idle", {quillon::value(qstring("happy"))}, none, "emote", "idle", "happy"},
      {"a jump command reaches the signal", "idle", {}, [](fighter& f) { f.caps |= abilities::jump; }, "jump",
       "pre_jump", "post_jump"},
      {"a refused jump command is still done", "hit", {}, none, "jump", "hit", "hit"},
  };
  for (const command_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new person for each row keeps items, abilities and emotion from leaking into the next.
    const gc_ptr<fighter> f = add_person({96, 255});
    c.setup(*f);
    f->set_state(qstring(c.state));
    quillon::argument_list a;
    for (const quillon::value& v : c.arguments) a.push_back(v);
    // True means that the command was recognised, not that it had an effect, so the refused rows
    // expect it too.
    EXPECT_TRUE(f->command(qstring(c.command), a, nullptr));
    EXPECT_EQ(f->state.text(), c.after);
    if (c.animation) {
      EXPECT_EQ(f->animation.text(), c.animation);
    }
  }
}

// Arguments are read with a bounds check and converted before anything is stored. The calls with
// one good argument show it: gain_status has a name but no amount, and emote a name but a bad
// speed, yet neither name is kept.
TEST_F(humanoid_commands, missing_and_wrong_arguments_fail_before_anything_changes) {
  const gc_ptr<fighter> f = add_person({96, 255});
  EXPECT_EQ(failure_of([&] { f->command(qstring("play_flute"), {}, nullptr); }), "vector::at out of range");
  EXPECT_EQ(failure_of([&] { f->command(qstring("gain_status"), args({quillon::value(qstring("x"))}), nullptr); }),
            "vector::at out of range");
  // Looks for the key itself, because an entry with a count of 0 would also be a change.
  EXPECT_FALSE(f->status_effects.contains(qstring("x")));
  EXPECT_EQ(failure_of([&] { f->command(qstring("pick_up"), {}, nullptr); }), "vector::at out of range");
  EXPECT_EQ(failure_of([&] { f->command(qstring("mount"), {}, nullptr); }), "vector::at out of range");
  EXPECT_EQ(failure_of([&] { f->command(qstring("drink"), args({quillon::value(3)}), nullptr); }),
            "type error: not a qstring");
  EXPECT_EQ(failure_of([&] { f->command(qstring("emote"), args({quillon::value(qstring("sad")), quillon::value(qstring("x"))}), nullptr); }),
            "type error: not an integer");
  EXPECT_TRUE(f->emotion.empty());
  EXPECT_EQ(f->state.text(), "idle");
}

TEST_F(humanoid_commands, status_emotion_experience_and_mounting) {
  game::difficulty = 2;
  const gc_ptr<fighter> f = add_person({96, 255});
  // Amounts are added to the running count and may be negative: 300, then -100, leaves 200.
  f->command(qstring("gain_status"), args({quillon::value(qstring("potion_speed")), quillon::value(300)}), nullptr);
  EXPECT_EQ(f->status_effects[qstring("potion_speed")], 300);
  f->command(qstring("gain_status"), args({quillon::value(qstring("potion_speed")), quillon::value(-100)}), nullptr);
  EXPECT_EQ(f->status_effects[qstring("potion_speed")], 200);

  // While walking, emote stores the emotion and its speed but leaves the walk animation alone. The
  // emotion shows once idle is entered, and clearing it in idle restores the plain animation at
  // once.
  f->set_state(qstring("walk"));
  f->command(qstring("emote"), args({quillon::value(qstring("happy")), quillon::value(3)}), nullptr);
  EXPECT_EQ(f->emotion.text(), "happy");
  EXPECT_EQ(f->inv_animation_speed, 3);
  f->set_state(qstring("idle"));
  EXPECT_EQ(f->animation.text(), "happy");
  f->command(qstring("emote"), {}, nullptr);
  EXPECT_TRUE(f->emotion.empty());
  EXPECT_EQ(f->animation.text(), "idle");

  // Without an argument the gain is 1, so the two calls make 1 + 2 = 3.
  f->command(qstring("gain_xp"), {}, nullptr);
  f->command(qstring("gain_xp"), args({quillon::value(2)}), nullptr);
  EXPECT_EQ(f->xp, 3);

  // An argument that is no object is ignored without an error, and dismounting without a mount
  // changes nothing.
  f->command(qstring("mount"), args({quillon::value(5)}), nullptr);
  EXPECT_FALSE(f->parent);
  f->command(qstring("dismount"), {}, nullptr);
  EXPECT_EQ(f->state.text(), "idle");
  const gc_ptr<fighter> horse = add_person({200, 255});
  // The mount shares the rider's controller while ridden. Dismounting has to take it away again,
  // or one controller would go on moving both. The rider leaves the mount in the state jump.
  f->command(qstring("mount"), args({quillon::value(horse)}), nullptr);
  EXPECT_EQ(f->parent.get(), horse.get());
  EXPECT_EQ(f->state.text(), "ride");
  EXPECT_EQ(horse->controller.get(), f->controller.get());
  f->command(qstring("dismount"), {}, nullptr);
  EXPECT_FALSE(f->parent);
  EXPECT_FALSE(horse->controller);
  EXPECT_EQ(f->state.text(), "jump");
}

// The person is idle here, not swimming, so it is the water at this place that stops the flute.
// The song is still stored in substate, though play_flute is not entered.
TEST_F(humanoid_commands, flute_under_water_plays_nothing) {
  const gc_ptr<fighter> f = add_person({24 * 32, 9 * 32});
  // Without water at this spot the checks below would prove nothing, so the test stops here.
  ASSERT_TRUE(f->is_underwater(0));
  EXPECT_TRUE(f->command(qstring("play_flute"), args({quillon::value(qstring("lullaby"))}), nullptr));
  EXPECT_EQ(f->substate.text(), "lullaby");
  EXPECT_EQ(f->state.text(), "idle");
}

// One row of the signal table. The result and the state after are independent: cast_spell returns
// false although it moves a walker to start_cast, and attack without a sword returns true although
// the person stays idle.
struct signal_case {
  const char* name;
  const char* state;
  std::function<void(level_harness&, fighter&)> setup;
  const char* signal;
  bool result;
  const char* after;
};

TEST_F(humanoid_commands, signals_by_state) {
  const auto none = [](level_harness&, fighter&) {};
  // An axe needs no drawing, so this person can attack at once.
  const auto armed = [](level_harness&, fighter& f) { f.fighter_type = qstring("axe"); };
  // In variant, 2 marks the drawn sword. The facing bit is clear, so the person looks right.
  const auto drawn = [](level_harness&, fighter& f) {
    f.fighter_type = qstring("sword");
    f.variant = 2;
  };
  // The row for jumping while hit grants the ability, so that the state alone is the reason for
  // the refusal. The row that draws a sword owns only a magic_sword, which shows that it serves as
  // well as a plain one.
  const signal_case cases[] = {
      {"no jump without the ability", "idle", none, "jump", false, "idle"},
      {"no jump while hit", "hit", [](auto&, fighter& f) { f.caps |= abilities::jump; }, "jump", false, "hit"},
      {"get up from bed", "bed", none, "get_up", true, "bed_get_up"},
      {"get up from the floor", "fallen", none, "get_up", true, "arise"},
      {"no getting up standing", "idle", none, "get_up", false, "idle"},
      {"sit up in bed", "bed_awake", none, "sit_up", true, "bed_sit_up"},
      {"no sitting up standing", "walk", none, "sit_up", false, "walk"},
      {"armed attack", "walk", armed, "attack", true, "attack"},
      {"unarmed attack draws the sword", "idle",
       [](auto&, fighter& f) {
         f.fighter_type = qstring("sword");
         f.gain_item(qstring("magic_sword"), 1);
       },
       "attack", true, "draw"},
      {"unarmed attack without a sword", "idle", none, "attack", true, "idle"},
      {"duck attack", "duck", armed, "attack", true, "duck_attack"},
      {"unarmed duck attack", "duck", none, "attack", false, "duck"},
      {"no attack while hanging", "hang", armed, "attack_override", false, "hang"},
      {"cast from a walk", "walk", none, "cast_spell", false, "start_cast"},
      {"no cast while swimming", "swim", none, "cast_spell", false, "swim"},
      {"sheathe a drawn sword", "idle", drawn, "sheathe", true, "sheathe"},
      {"no sheathing of a sheathed sword", "idle",
       [](auto&, fighter& f) { f.fighter_type = qstring("sword"); }, "sheathe", false, "idle"},
      {"cheer", "walk", none, "cheer", true, "cheer"},
      {"collapse", "walk", none, "collapse", true, "hit"},
      {"unknown signal", "walk", none, "wave", false, "walk"},
  };
  for (const signal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const gc_ptr<fighter> f = add_person({96, 255});
    c.setup(*this, *f);
    f->set_state(qstring(c.state));
    // Getting up, from a bed or from the floor, turns the person round, so the facing is kept for
    // comparison.
    const bool was_right = f->dir;
    EXPECT_EQ(f->handle_signal(qstring(c.signal)), c.result);
    EXPECT_EQ(f->state.text(), c.after);
    if (std::string(c.signal) == "get_up" && c.result) {
      EXPECT_NE(f->dir, was_right);
    }
  }
}

// Upward speed is negative. A plain jump starts at -68, the boots raise it to -96, and a slowing
// load cuts it to -51.
TEST_F(humanoid_commands, jump_impulses) {
  const auto jumper = [this](const vector<int, 2>& pixels) {
    const gc_ptr<fighter> f = add_person(pixels, abilities::jump);
    return f;
  };
  const gc_ptr<fighter> a = jumper({96, 255});
  EXPECT_TRUE(a->handle_signal(qstring("jump")));
  EXPECT_EQ(a->state.text(), "pre_jump");
  EXPECT_EQ(a->velocity.y, -68);

  const gc_ptr<fighter> b = jumper({120, 255});
  b->gain_item(qstring("boots_of_jumping"), 1);
  b->handle_signal(qstring("jump"));
  EXPECT_EQ(b->velocity.y, -96);

  const gc_ptr<fighter> c = add_player({140, 255}, abilities::jump);
  const gc_ptr<heavy_portable> bucket = gc_new<heavy_portable>(vector<int, 2>{140, 255}, 0, -1);
  bucket->enter_level(level);
  ASSERT_TRUE(c->pick_up(bucket));
  // Puts the carrier back in idle, so that the jump starts from a known state whatever picking up
  // did.
  c->set_state(qstring("idle"));
  c->handle_signal(qstring("jump"));
  EXPECT_EQ(c->velocity.y, -51);

  // Down held on land: a hop back against the facing.
  const gc_ptr<fighter> d = jumper({160, 255});
  d->input_vector = {0, 1};
  d->handle_signal(qstring("jump"));
  EXPECT_EQ(d->state.text(), "knockback");
  // The person faces right, so back is negative x. The upward speed is twice the 8 of an ordinary
  // knockback.
  EXPECT_EQ(d->velocity, (vector<int, 2>{-64, -16}));
  // The same under water jumps.
  const gc_ptr<fighter> e = jumper({24 * 32, 9 * 32});
  e->input_vector = {0, 1};
  e->handle_signal(qstring("jump"));
  EXPECT_EQ(e->state.text(), "pre_jump");
}

// A plain attack plays at 4. Potion and ring together bring that to 3 and start the animation at
// frame 2, while the curse raises it to 5 and starts at 0.
TEST_F(humanoid_commands, attack_speed_steps_and_combat_zones) {
  const gc_ptr<fighter> f = add_person({96, 255});
  f->fighter_type = qstring("axe");
  f->status_effects[qstring("potion_speed")] = 100;
  f->gain_item(qstring("ring_speed"), 1);
  f->handle_signal(qstring("attack"));
  EXPECT_EQ(f->inv_animation_speed, 3);
  EXPECT_EQ(f->frame, 2);

  const gc_ptr<fighter> g = add_person({120, 255});
  g->fighter_type = qstring("axe");
  g->status_effects[qstring("cursed")] = 100;
  g->handle_signal(qstring("attack"));
  EXPECT_EQ(g->inv_animation_speed, 5);
  EXPECT_EQ(g->frame, 0);

  // Set after the first two attacks, which would otherwise be refused as well.
  level->get_zone_info(qstring()).properties[qstring("non_combat")] = expression::make_constant(quillon::value(1));
  const gc_ptr<fighter> h = add_person({140, 255});
  h->fighter_type = qstring("axe");
  EXPECT_FALSE(h->handle_signal(qstring("attack")));
  EXPECT_EQ(h->state.text(), "idle");
  // Combat lifts the zone's ban on attack. It is switched off again before attack_override, which
  // must get through on its own.
  set_combat(true);
  EXPECT_TRUE(h->handle_signal(qstring("attack")));
  set_combat(false);
  // The person is still in attack from the last signal, so idle is restored before the next one.
  h->set_state(qstring("idle"));
  EXPECT_TRUE(h->handle_signal(qstring("attack_override")));
  EXPECT_EQ(h->state.text(), "attack");
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
