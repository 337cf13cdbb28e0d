// The entity's script interface: attributes, commands, signals, events, sounds and bubbles.

#include "quillon/class.hpp"
#include "quillon/list.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using quillon::value;
using test::make_entity;
using test::make_level;
using entity_script_test = test::world_test;
using storage = quillon::class_member_storage_class;

// Drives an entity the way a script would, by attribute name, by the command method and by events,
// and compares the values, failures and side effects. Names are looked up at run time, so a wrong
// one shows as a failure text, a null result or false rather than as a build error. Handlers and
// sounds come from a class object attached with set_class, and several checks run without one to
// pin down the fallback. Attributes and commands that depend on the surroundings need the entity
// to be in a level first.
value get(const gc_ptr<test::test_entity>& e, const char* name) { return e->get_attribute(qstring(name)); }

// A native callable standing in for a script method: records the arguments of its calls.
class recorder : public quillon::object {
public:
  // Only op_call, the name used for calling the object itself, is recorded; other names keep the
  // base class's behaviour.
  value call_method(const gc_ptr<quillon::execution_context>& context, const qstring& name,
                    const quillon::argument_list& args) override {
    if (name.text() != "op_call") return object::call_method(context, name, args);
    calls.push_back(args);
    return value(0);
  }
  // One argument list for each call, in call order, so its size is also the number of calls.
  std::vector<quillon::argument_list> calls;
};

// Positions are read in world units: pixel (10, 4) becomes (80, 32), and the sides lie 128 units
// away. Outside a level, zone and level_id are empty strings rather than failures, and a missing
// parent is a null object.
TEST_F(entity_script_test, ReadsItsAttributes) {
  auto level = make_level({64, 32}, 2, "meadow");
  level->add_zone(qstring("field"), {{0, 0}, {8, 8}}, 0, 1);
  auto e = make_entity({10, 4});
  EXPECT_EQ(get(e, "x"), value(80));
  EXPECT_EQ(get(e, "y"), value(32));
  EXPECT_EQ(get(e, "left"), value(80 - 128));
  EXPECT_EQ(get(e, "top"), value(32 - 128));
  EXPECT_EQ(get(e, "right"), value(80 + 128));
  EXPECT_TRUE(get(e, "parent").is_null_object());
  EXPECT_EQ(get(e, "zone"), value(qstring()));
  EXPECT_EQ(get(e, "level_id"), value(qstring()));
  EXPECT_EQ(get(e, "collidable"), value(true));
  EXPECT_EQ(get(e, "obstacle"), value(false));
  EXPECT_EQ(get(e, "underwater"), value(false));
  EXPECT_EQ(test::failure_of([&] { get(e, "bottom"); }), "attribute not found: bottom");

  // Tiles are found by rounding down: -1 lies in tile -1, where plain integer division would give
  // 0, and 300 lies in tile 1.
  e->pos = {-1, 300};
  EXPECT_EQ((get(e, "tile_pos").extract<vector<int, 2>>()), (vector<int, 2>{-1, 1}));

  auto parent = make_entity({0, 0});
  parent->add_child(e);
  EXPECT_EQ(get(e, "parent").object_pointer(), parent.get());
  // Both names below depend on being in the level; (80, 32) is inside the field zone, which covers
  // tiles 0 to 8 on both axes.
  e->enter_world(level, {80, 32}, 0);
  EXPECT_EQ(get(e, "zone"), value(qstring("field")));
  EXPECT_EQ(get(e, "level_id"), value(qstring("meadow")));
}

// Writing the attribute must also move the entity between the cell lists, from list 0 to list 1
// for a collidable one. A flag changed without that would leave grid searches looking in the wrong
// list.
TEST_F(entity_script_test, WritesFlagsButNotPositions) {
  auto level = make_level();
  auto e = make_entity({100, 100}, 0, 0);
  e->enter_level(level);
  ASSERT_EQ(test::listings(level->layers[0], *e).front().second, 0);
  e->set_attribute(qstring("collidable"), value(true));
  EXPECT_EQ(e->flags, entity_flags::collidable);
  EXPECT_EQ(test::listings(level->layers[0], *e).front().second, 1);
  // The number 0 is accepted as false, while the string below is refused with a failure.
  e->set_attribute(qstring("collidable"), value(0));
  EXPECT_EQ(e->flags, 0u);
  EXPECT_FALSE(test::failure_of([&] { e->set_attribute(qstring("collidable"), value(qstring("yes"))); }).empty());

  // x is no attribute to write: the class-instance behaviour refuses it and nothing moves.
  EXPECT_NE(test::failure_of([&] { e->set_attribute(qstring("x"), value(5)); }).find("writable attribute not found: x"),
            std::string::npos);
  EXPECT_EQ(e->pos, (vector<int, 2>{800, 800}));
}

// The command's name is itself the first argument, so an empty call already lacks one. An unknown
// command such as dance is no failure: it returns null and leaves the entity in the world.
TEST_F(entity_script_test, CommandMethodRunsCommandsAndSignals) {
  auto level = make_level();
  auto e = make_entity({100, 100});
  e->enter_level(level);
  const auto call = [&](std::vector<value> args) {
    quillon::argument_list list;
    for (const value& v : args) list.push_back(v);
    return e->call_method(nullptr, qstring("command"), list);
  };
  EXPECT_TRUE(call({value(qstring("dance"))}).is_null_object());
  EXPECT_TRUE(e->in_world());

  EXPECT_TRUE(call({value(qstring("shift_pos")), value(vector<int, 2>{8, -8})}).is_null_object());
  EXPECT_EQ(e->pos, (vector<int, 2>{808, 792}));
  // The previous position is shifted along with the current one, so the jump from (800, 800) to
  // (808, 792) does not count as movement.
  EXPECT_EQ(e->prev_pos, e->pos);

  EXPECT_EQ(test::failure_of([&] { call({}); }), "not enough arguments");
  EXPECT_EQ(test::failure_of([&] { call({value(qstring("shift_pos"))}); }), "not enough arguments");
  EXPECT_EQ(test::failure_of([&] { call({value(qstring("play_sound"))}); }), "not enough arguments");

  EXPECT_TRUE(call({value(qstring("vanish"))}).is_null_object());
  EXPECT_FALSE(e->in_world());
  EXPECT_FALSE(e->handle_signal(qstring("explode")));
}

// An event runs the class member named on_ plus the event's name, but only if it is stored as a
// method. The result tells whether one was run.
TEST_F(entity_script_test, EventsRunTheClassMethodOnly) {
  auto method = gc_new<recorder>();
  auto cls = quillon::class_object::make();
  cls->add_member(qstring("on_hit"), storage::method, value(quillon::object_ptr(method)));
  // Holds the same callable under a different storage class, so only the kind of member can
  // explain why the interact event goes unanswered.
  cls->add_member(qstring("on_interact"), storage::instance_variable, value(quillon::object_ptr(method)));
  auto e = make_entity({0, 0});
  e->set_class(cls);

  test::log_capture log;
  auto hit = make_event(qstring("hit"));
  EXPECT_TRUE(e->handle_event(hit));
  ASSERT_EQ(method->calls.size(), 1u);
  // The method gets the entity first and the event object second, as a script method with a self
  // parameter would expect.
  ASSERT_EQ(method->calls[0].size(), 2u);
  EXPECT_EQ(method->calls[0].positional()[0].object_pointer(), e.get());
  EXPECT_EQ(method->calls[0].positional()[1].object_pointer(), hit.get());
  EXPECT_EQ(log.count(log_level::nfo, "received event hit"), 1);

  EXPECT_FALSE(e->handle_event(make_event(qstring("interact"))));  // a variable, not a method
  EXPECT_FALSE(e->handle_event(make_event(qstring("enter"))));
  EXPECT_FALSE(make_entity({0, 0})->handle_event(hit));  // no class
  // None of the three refused events reached the recorder.
  EXPECT_EQ(method->calls.size(), 1u);
}

// The pair is left and right volume. Each ear is at full volume in its own half of the view,
// pixels 0 to 319 or 320 to 639, and falls to 0 over the fade distance. At x = 100 the right half
// is 220 pixels away, which leaves 255 * 100 / 320 = 79 in whole numbers.
TEST_F(entity_script_test, EarVolumesFollowTheView) {
  // A view of 640 x 360 pixels from (0, 0): fade = min(360, 320) = 320 pixels.
  const box<int, 2> view{{0, 0}, {640 * 256, 360 * 256}};
  EXPECT_EQ(sound_ear_volumes({320, 180}, view), (std::pair<int, int>{255 * 319 / 320, 255}));
  EXPECT_EQ(sound_ear_volumes({100, 100}, view), (std::pair<int, int>{255, 255 * (320 - 220) / 320}));
  EXPECT_EQ(sound_ear_volumes({-400, 180}, view), (std::pair<int, int>{0, 0}));
  // Beyond the right edge both ears fade: the right one is 100 pixels from its half and gets 175,
  // the left one is 420 away and gets nothing.
  EXPECT_EQ(sound_ear_volumes({639 + 100, 180}, view), (std::pair<int, int>{0, 255 * 220 / 320}));
  // A view smaller than a pixel fades over one pixel.
  const box<int, 2> tiny{{0, 0}, {256, 256}};
  EXPECT_EQ(sound_ear_volumes({0, 0}, tiny), (std::pair<int, int>{255, 255}));
  EXPECT_EQ(sound_ear_volumes({1, 0}, tiny), (std::pair<int, int>{0, 0}));
}

// A string is used as it is and a list supplies one of its elements. An empty list or a value of
// another type gives the fallback.
TEST_F(entity_script_test, ConfigurableSoundsComeFromTheClass) {
  auto cls = quillon::class_object::make();
  cls->add_class_value(qstring("hit_sound"), value(qstring("thud")));
  cls->add_class_value(qstring("no_sound"), value(quillon::object_ptr(quillon::list_object::make())));
  // With a single element the result is fixed, however an element is picked.
  cls->add_class_value(qstring("one_sound"), value(quillon::object_ptr(quillon::list_object::make({value(qstring("ping"))}))));
  cls->add_class_value(qstring("odd_sound"), value(3));
  auto e = make_entity({0, 0});
  const qstring fallback("default_sound");
  EXPECT_EQ(e->configurable_sound(qstring("hit_sound"), fallback), fallback);  // no class yet
  e->set_class(cls);
  EXPECT_EQ(e->configurable_sound(qstring("hit_sound"), fallback), qstring("thud"));
  EXPECT_EQ(e->configurable_sound(qstring("no_sound"), fallback), fallback);
  EXPECT_EQ(e->configurable_sound(qstring("one_sound"), fallback), qstring("ping"));
  EXPECT_EQ(e->configurable_sound(qstring("odd_sound"), fallback), fallback);
  // With a class set, a name it lacks is a failure and does not quietly become the fallback; only
  // an entity without a class skips the lookup.
  EXPECT_EQ(test::failure_of([&] { e->configurable_sound(qstring("missing"), fallback); }),
            "attribute not found: missing");
}

// Only the entity's own bubbles count, and the style tells speaking from thinking. Dismissing
// closes both styles but leaves the other entity's bubble open.
TEST_F(entity_script_test, SpeechBubbleChecks) {
  auto level = make_level();
  auto e = make_entity({0, 0});
  auto other = make_entity({0, 0});
  EXPECT_FALSE(e->is_speaking());
  e->dismiss_speech_bubbles();  // nothing outside a level
  e->enter_level(level);
  const auto others = test::add_bubble(level, other, bubble_style::speech);
  const auto thought = test::add_bubble(level, e, bubble_style::thought);
  EXPECT_FALSE(e->is_speaking());
  EXPECT_TRUE(e->is_thinking());
  const auto spoken = test::add_bubble(level, e, bubble_style::speech);
  EXPECT_TRUE(e->is_speaking());
  e->dismiss_speech_bubbles();
  EXPECT_EQ(thought->closes, std::vector<bool>{true});
  EXPECT_EQ(spoken->closes, std::vector<bool>{true});
  EXPECT_TRUE(others->closes.empty());
  // The dismissed bubbles have left the level's list by the time the call returns.
  ASSERT_EQ(level->speech_bubbles.size(), 1u);
  EXPECT_EQ(level->speech_bubbles[0], others);
}

// run_actions changes the variable passed to it, and a finished chain leaves it null. Without a
// context there is nothing to wait for, so a single run is enough.
TEST_F(entity_script_test, QuillonActionWithoutContextFinishesAtOnce) {
  gc_ptr<action> chain = quillon_action::create(nullptr);
  run_actions(chain);
  EXPECT_FALSE(chain);
}

}  // namespace
}  // namespace fenmoor::tallow
