// The prop: construction, the script class, attributes, commands and the saved form.

#include "tallow1/game/entity/prop.hpp"

#include "quillon/string_object.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using quillon::value;
using test::make_level;
using prop_test = test::world_test;

// Drives a prop mostly from outside, through its script-facing calls and its saved form, and then
// compares the native fields. Short helpers build a prop directly, make one by calling a script
// class, or send it a command, and each test starts from a new prop. Tests that need sprite data
// fill a local sprite table before the prop looks a sprite up. The later tests write props to
// streams, read them back, and feed the reader old or damaged records. Spawn coordinates are in
// pixels, while pos counts eighths of a pixel.
gc_ptr<prop> make_prop(const vector<int, 2>& pixels = {0, 0}, std::int32_t layer = 0) {
  return gc_new<prop>(pixels, layer, -1);
}

// Creates the instance the way a script would, by calling the class object itself through op_call,
// so class defaults and keyword arguments take effect. Callers check the pointer before they use
// it.
gc_ptr<prop> instantiate(const gc_ptr<quillon::class_object>& cls, quillon::argument_list args = {}) {
  return cls->call_method(nullptr, qstring("op_call"), args).to_ptr<prop>();
}

// Sends everything through the single script method "command": the command's name becomes the
// first argument and the caller's values follow in order.
quillon::value command(const gc_ptr<prop>& p, const char* name, std::vector<value> args = {}) {
  quillon::argument_list list;
  list.push_back(value(qstring(name)));
  for (const value& v : args) list.push_back(v);
  return p->call_method(nullptr, qstring("command"), list);
}

// A sprite with layers "body" (1), "hat" (2, slot "head" = "hat"), "hood" (3, slot "head" = "hood"),
// "scarf" (4, slot "neck" = "default").
sprite_info dressed_sprite() {
  sprite_info s;
  // The box is lopsided on purpose of the bounds check: 8 to the left of the origin but only 4 to
  // the right, so mirroring it gives a different box.
  s.bounds = {{-8, -16}, {4, 0}};
  s.layers = {{qstring("body"), 1, qstring(), qstring(), false},
              {qstring("hat"), 2, qstring("head"), qstring("hat"), false},
              {qstring("hood"), 3, qstring("head"), qstring("hood"), false},
              {qstring("scarf"), 4, qstring("neck"), qstring("default"), false}};
  return s;
}

TEST_F(prop_test, SpawnConstructorDefaults) {
  auto p = gc_new<prop>(vector<int, 2>{3, -2}, 1, -1);
  // Pixels become position units by a factor of 8: 3 * 8 = 24 and -2 * 8 = -16.
  EXPECT_EQ(p->pos, (vector<int, 2>{24, -16}));
  EXPECT_EQ(p->layer, 1);
  EXPECT_EQ(p->flag_id, -1);
  EXPECT_EQ(p->flags, 0xE042u);
  EXPECT_TRUE(p->state.empty());
  EXPECT_TRUE(p->dir);
  EXPECT_EQ(p->phase, 256);
  EXPECT_EQ(p->alpha, 255);
  EXPECT_EQ(p->light_color_, 0x00FFFFFFu);
  EXPECT_EQ(p->inv_animation_speed, (boost::rational<std::int32_t>(4, 1)));
  ASSERT_EQ(p->sprites.size(), 1u);
  EXPECT_TRUE(p->sprites[0].sprite_id.empty());
  EXPECT_EQ(p->sprites[0].layers, ~std::uint64_t{0});
  EXPECT_EQ(p->sprites[0].parent, 0);
  // With no sprite chosen the bounds are a one-by-one box, not an empty one.
  EXPECT_EQ(p->relative_outer_bounds, (box<int, 2>{{0, 0}, {1, 1}}));
  EXPECT_EQ(p->local_bounds(p->pos), (box<int, 2>{{0, 0}, {1, 1}}));
  EXPECT_EQ(p->angle_cos, 1.0);

  // A fresh prop emits light (white, radius 0) until its colour is set to 0.
  EXPECT_TRUE(p->emits_light());
  EXPECT_TRUE(command(p, "set_light_color", {value(0)}).is_null_object());
  EXPECT_FALSE(p->emits_light());

  // The array elements are destroyed first so that construct_sprite_entries gets raw storage, as
  // it expects. It has to build both again, because the array's own destructors run at the end of
  // the scope.
  sprite_entry raw[2];
  std::destroy_at(&raw[0]);
  std::destroy_at(&raw[1]);
  construct_sprite_entries(2, raw);
  EXPECT_EQ(raw[1].layers, ~std::uint64_t{0});
  EXPECT_TRUE(raw[1].alternatives.empty());
}

TEST_F(prop_test, DescribeUsesTheScriptId) {
  auto p = make_prop();
  EXPECT_NE(p->describe().find(" of type "), std::string::npos);
  p->script_id = qstring("gate_lever");
  EXPECT_EQ(p->describe(), "gate_lever");
}

TEST_F(prop_test, ScriptClassInstances) {
  auto cls = prop::make_class();
  ASSERT_TRUE((dynamic_cast<quillon::metaclass<prop, quillon::class_object>*>(cls.get())));
  for (const qstring& flag : flag_names())
    EXPECT_EQ(cls->find_member(flag).storage, quillon::class_member_storage_class::native_property) << flag;
  EXPECT_EQ(cls->find_member(qstring("splash_sound")).val, value(qstring("water_splash_small_item_01")));
  EXPECT_EQ(cls->find_member(qstring("spawn_offset")).storage, quillon::class_member_storage_class::class_value);

  // An instance made from the class starts differently from one made by the spawn constructor:
  // layer -1 instead of the given layer, flag id 0 instead of -1, and state "idle" instead of
  // empty. The flags are the same.
  auto p = instantiate(cls);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->flags, 0xE042u);
  EXPECT_EQ(p->layer, -1);
  EXPECT_EQ(p->flag_id, 0);
  EXPECT_EQ(p->state, qstring("idle"));
  EXPECT_TRUE(p->animation.empty());
  EXPECT_EQ(p->get_attribute(qstring("name")).to_string(), value(quillon::make_string_value(istring("Nameless Object"))).to_string());

  // A subclass keeps the native type; keyword arguments reach the native attributes.
  auto sub = cls->derive();
  // A member stored as native_property acts as a default for the native field, so instances of the
  // subclass start with animation "sway".
  sub->add_member(qstring("animation"), quillon::class_member_storage_class::native_property, value(qstring("sway")));
  quillon::argument_list args;
  args.named(qstring("variant")) = value(2);
  args.named(qstring("state")) = value(qstring("open"));
  auto q = instantiate(sub, args);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->variant, 2);
  EXPECT_EQ(q->state, qstring("open"));
  EXPECT_EQ(q->animation, qstring("sway"));
  // A keyword argument wins over the class default: "swing" replaces the subclass's "sway".
  args.named(qstring("animation")) = value(qstring("swing"));
  EXPECT_EQ(instantiate(sub, args)->animation, qstring("swing"));

  // The flag-name list is made once and shared.
  EXPECT_EQ(&flag_names(), &flag_names());
}

TEST_F(prop_test, Attributes) {
  auto p = make_prop();
  p->set_attribute(qstring("variant"), value(3));
  // The facing is an integer to scripts, 0 or 1. The bool at the end of this group is refused with
  // an error, not converted.
  p->set_attribute(qstring("dir"), value(0));
  p->set_attribute(qstring("state"), value(qstring("walk")));
  p->set_attribute(qstring("script_id"), value(qstring("guard")));
  p->set_attribute(qstring("name"), quillon::make_string_value(istring(qstring("Gate"))));
  p->set_attribute(qstring("obstacle"), value(true));
  EXPECT_EQ(p->get_attribute(qstring("variant")), value(3));
  EXPECT_EQ(p->get_attribute(qstring("dir")), value(0));
  EXPECT_FALSE(p->dir);
  EXPECT_EQ(p->get_attribute(qstring("state")), value(qstring("walk")));
  // Only the state was set, yet the animation reads "walk" as well.
  EXPECT_EQ(p->get_attribute(qstring("animation")), value(qstring("walk")));
  EXPECT_EQ(p->get_attribute(qstring("script_id")), value(qstring("guard")));
  EXPECT_EQ(p->name.key(), qstring("Gate"));
  EXPECT_TRUE(p->flags & entity_flags::obstacle);
  EXPECT_EQ(p->get_attribute(qstring("x")), value(0));
  EXPECT_FALSE(test::failure_of([&] { p->set_attribute(qstring("dir"), value(true)); }).empty());

  test::test_sprites sprites;
  sprites.sprites[qstring("crate")] = dressed_sprite();
  // Setting the sprite id also refreshes the bounds, with no separate update call, so the sprite
  // must already be in the table.
  p->set_attribute(qstring("sprite_id"), value(qstring("crate")));
  EXPECT_EQ(p->get_attribute(qstring("sprite_id")), value(qstring("crate")));
  // The bounds have to hold the sprite in either facing, so the wider side counts for both: -8..4
  // and its mirror image -4..8 together give -8..8.
  EXPECT_EQ(p->relative_outer_bounds, (box<int, 2>{{-8, -16}, {8, 0}}));
}

TEST_F(prop_test, PhaseCommands) {
  struct row {
    int phase;
    bool present;
    int expected;
  };
  // Phases up to 256 belong to appearing and those above it to vanishing. Turning round in
  // mid-fade mirrors the phase about 256, so 300 becomes 512 - 300 = 212 and 100 becomes 412. At
  // rest, 256 is fully present and 0 fully absent: asking for the same state changes nothing, and
  // asking for the other takes the first step of 4, to 4 or 260.
  for (const row& r : {row{300, true, 212}, row{100, false, 412}, row{256, true, 256}, row{0, false, 0},
                       row{0, true, 4}, row{256, false, 260}}) {
    auto p = make_prop();
    p->phase = r.phase;
    command(p, "change_phase", {value(r.present)});
    EXPECT_EQ(p->phase, r.expected) << r.phase << (r.present ? " present" : " absent");
  }

  auto p = make_prop();
  // With type 2, state true makes the prop absent and false makes it present. An inactive prop
  // jumps straight to the resting phase, 0 or 256, whereas an active one starts the fade at 260.
  p->phantasmal_type = 2;
  p->active = false;
  command(p, "set_phantasmal_state", {value(false)});
  EXPECT_EQ(p->phase, 256);
  command(p, "set_phantasmal_state", {value(true)});
  EXPECT_EQ(p->phase, 0);
  p->active = true;
  p->phase = 256;
  command(p, "set_phantasmal_state", {value(true)});
  EXPECT_EQ(p->phase, 260);
  // With type 0 the command leaves the phase alone, so 260 stays.
  p->phantasmal_type = 0;
  command(p, "set_phantasmal_state", {value(false)});
  EXPECT_EQ(p->phase, 260);
  EXPECT_EQ(test::failure_of([&] { command(p, "change_phase"); }), "not enough arguments");
}

TEST_F(prop_test, StateAndLayerCommands) {
  auto level = make_level({64, 32}, 3);
  auto p = make_prop({100, 100}, 1);
  p->enter_level(level);
  command(p, "enter_state", {value(qstring("open"))});
  EXPECT_EQ(p->state, qstring("open"));
  // Moving back raises the layer index and moving forward lowers it: 1 to 2, then twice down to 0.
  command(p, "enter_back");
  EXPECT_EQ(p->layer, 2);
  command(p, "enter_forward");
  command(p, "enter_forward");
  EXPECT_EQ(p->layer, 0);
  // The level's own listing must follow the layer change, not just the prop's field.
  EXPECT_FALSE(test::listings(level->layers[0], *p).empty());
  EXPECT_TRUE(command(p, "vanish").is_null_object());  // falls through to the entity
  EXPECT_FALSE(p->in_world());
}

TEST_F(prop_test, DamageAndInteractionBecomeEvents) {
  // Stands in for a script method: it is called through op_call with the event as its second
  // argument and notes the event's type. Other method names go to the base class.
  struct recorder : quillon::object {
    value call_method(const gc_ptr<quillon::execution_context>& context, const qstring& name,
                      const quillon::argument_list& args) override {
      if (name.text() != "op_call") return object::call_method(context, name, args);
      types.push_back(args.get(1).to_ptr<event>()->type.text());
      // Hit and interact events come through here too, so the song is asked for only when the
      // event has more than one argument.
      if (args.get(1).to_ptr<event>()->arguments.size() > 1)
        texts.push_back(args.get(1).to_ptr<event>()->get_attribute(qstring("song")).to_qstring().text());
      return value(0);
    }
    std::vector<std::string> types;
    std::vector<std::string> texts;
  };
  auto handler = gc_new<recorder>();
  auto cls = prop::make_class()->derive();
  // No handler is added for "leave", so sending that event returns false and records nothing.
  for (const char* method : {"on_hit", "on_interact", "on_play"})
    cls->add_member(qstring(method), quillon::class_member_storage_class::method, value(quillon::object_ptr(handler)));
  auto p = instantiate(cls);
  p->take_damage(qstring("fire"), 3);
  // The handler returns 0, yet the result is true.
  EXPECT_TRUE(p->interact(nullptr));
  EXPECT_TRUE(p->send_event_with_argument(qstring("play"), qstring("song"), qstring("lullaby")));
  EXPECT_FALSE(p->send_event(qstring("leave")));
  EXPECT_EQ(handler->types, (std::vector<std::string>{"hit", "interact", "play"}));
  EXPECT_EQ(handler->texts, (std::vector<std::string>{"lullaby"}));
}

TEST_F(prop_test, LightPositionFollowsTheFacing) {
  test::test_sprites sprites;
  sprite_info s;
  s.animations[qstring("idle")] = {1, 0, 1, 0};
  s.frames.resize(1);
  s.frames[0].light_point = {5, -3};
  s.frames[0].bounds = {{-4, -10}, {6, 2}};
  sprites.sprites[qstring("lamp")] = s;
  auto p = make_prop({100, 50});
  p->sprites[0].sprite_id = qstring("lamp");
  p->set_state(qstring("idle"));
  // The light point is scaled like the position: 100 * 8 + 5 * 8 = 840 and 50 * 8 - 3 * 8 = 376.
  EXPECT_EQ(p->light_position(), (vector<int, 2>{840, 376}));
  // Facing the other way mirrors only the horizontal offset: 800 - 40 = 760.
  p->set_facing(false);
  EXPECT_EQ(p->light_position(), (vector<int, 2>{760, 376}));
}

TEST_F(prop_test, SavedFormRoundTrip) {
  test::test_sprites sprites;
  sprites.sprites[qstring("knight")] = dressed_sprite();
  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto p = make_prop({12, 34}, 1);
    p->script_id = qstring("sir");
    p->state = qstring("walk");
    p->animation = qstring("walk_fast");
    // Empty modifiers sit between and after the set ones, so the comparison also proves that each
    // keeps its slot.
    p->animation_modifiers = {qstring("a"), qstring(), qstring("c"), qstring()};
    p->variant = -2;
    p->frame = 17;
    p->animation_finished = true;
    p->inv_animation_speed = boost::rational<std::int32_t>(5, 2);
    p->velocity = {3, -4};
    p->dir = false;
    p->set_angle(256);
    p->phase = 300;
    p->phantasmal_type = 1;
    p->alpha = 128;
    p->light_color_ = 0x123456;
    p->light_radius_ = 20;
    p->name = istring("Sir Knight");
    p->tile_style = 5;
    p->current_cell = {1, 2, 3};
    p->current_zone = qstring("keep");
    p->sprites[0].sprite_id = qstring("knight");
    p->sprites[0].layers = 0x12;
    sprite_entry second;
    second.sprite_id = qstring("knight");
    second.alternatives = {{qstring("head"), qstring("hood")}};
    second.parent = -1;
    second.angle = 7;
    second.attachment_point = qstring("hand");
    p->sprites.push_back(second);
    // The sprites were changed directly, so the bounds must be recomputed here before they can
    // serve as the expected value for the copy.
    p->update_bounds();

    // The sprite table must still be in scope while the stream is read, since loading resolves the
    // layers and bounds from it.
    auto copy = dynamic_pointer_cast<prop>(test::read_stream(test::write_stream(p, mode)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->script_id, p->script_id);
    EXPECT_EQ(copy->state, p->state);
    EXPECT_EQ(copy->animation, p->animation);
    EXPECT_EQ(copy->animation_modifiers, p->animation_modifiers);
    EXPECT_EQ(copy->variant, -2);
    EXPECT_EQ(copy->frame, 17);
    EXPECT_TRUE(copy->animation_finished);
    EXPECT_EQ(copy->inv_animation_speed, p->inv_animation_speed);
    EXPECT_EQ(copy->velocity, p->velocity);
    EXPECT_FALSE(copy->dir);
    EXPECT_EQ(copy->angle, 256);
    EXPECT_NEAR(copy->angle_sin, 1.0, 1e-12);  // a quarter turn
    EXPECT_NEAR(copy->angle_cos, 0.0, 1e-12);
    EXPECT_EQ(copy->phase, 300);
    EXPECT_EQ(copy->phantasmal_type, 1);
    EXPECT_EQ(copy->alpha, 128);
    EXPECT_EQ(copy->light_color_, 0x123456u);
    EXPECT_EQ(copy->light_radius_, 20);
    EXPECT_EQ(copy->name, p->name);
    EXPECT_EQ(copy->tile_style, 5);
    EXPECT_EQ(copy->current_cell, p->current_cell);
    EXPECT_EQ(copy->current_zone, p->current_zone);
    EXPECT_EQ(copy->flags, p->flags);
    ASSERT_EQ(copy->sprites.size(), 2u);
    // This sprite has no alternatives, so its mask 0x12 (layers 1 and 4) comes back as written.
    EXPECT_EQ(copy->sprites[0].layers, 0x12u);
    EXPECT_EQ(copy->sprites[1].parent, -1);
    EXPECT_EQ(copy->sprites[1].angle, 7);
    EXPECT_EQ(copy->sprites[1].attachment_point, qstring("hand"));
    // The alternatives decide the layers: body (no slot), hood (chosen), scarf (slot at default).
    EXPECT_EQ(copy->sprites[1].layers, (1u << 1) | (1u << 3) | (1u << 4));
    // after_load computed the bounds.
    EXPECT_EQ(copy->relative_outer_bounds, p->relative_outer_bounds);
  }
}

// A prop record with the required fields only; `after_frame` goes after "frame", `tail` at the end.
std::string prop_record(const std::string& after_frame = "", const std::string& tail = "") {
  // The reader expects these fields in this order. Name, light radius, animation speed and sprites
  // are left out so that their defaults show; the flags, 57410, are the usual 0xE042.
  return "['test', 142, &0 \"::fenmoor::tallow::prop\"(:class null, :variables [], :pos [0, 0], :flag_id -1,"
         " :layer 0, :chunk_bounds [[0, 0], [0, 0]], :environment null, :flags 57410, :parent null,"
         " :children [], :child_depth 0, :child_index 0, :state 'idle', :animation '', :variant 0, :frame 0," +
         after_frame + " :velocity [0, 0], :dir 3, :phase 256, :phantasmal_type 0, :alpha 255, :script_id '',"
         " :light_color 0" + tail + ")]";
}

gc_ptr<prop> read_prop(const std::string& record) { return dynamic_pointer_cast<prop>(test::read_stream(record)); }

TEST_F(prop_test, OlderSavedForms) {
  auto p = read_prop(prop_record());
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->dir);  // the lowest bit of 3
  EXPECT_EQ(p->name.key(), qstring("Nameless Object"));
  EXPECT_EQ(p->light_radius_, 0);
  EXPECT_EQ(p->inv_animation_speed, (boost::rational<std::int32_t>(4, 1)));
  ASSERT_EQ(p->sprites.size(), 1u);
  EXPECT_TRUE(p->sprites[0].sprite_id.empty());

  EXPECT_EQ(read_prop(prop_record(" :animation_speed 6,"))->inv_animation_speed, (boost::rational<std::int32_t>(6, 1)));
  // When both speeds are present the inverse one wins, and [4, 2] is reduced to 2/1. The
  // layer_flags field is accepted beside them.
  EXPECT_EQ(read_prop(prop_record(" :animation_speed 6, :inv_animation_speed [4, 2], :layer_flags 9,"))->inv_animation_speed,
            (boost::rational<std::int32_t>(2, 1)));
  EXPECT_EQ(test::failure_of([] { read_prop(prop_record(" :inv_animation_speed [1, 0],")); }),
            "bad rational: zero denominator");

  // An empty sprite list still yields one entry, so sprites[0] exists after loading.
  EXPECT_EQ(read_prop(prop_record("", ", :sprites []"))->sprites.size(), 1u);
  // 65536 is one more than an unsigned 16-bit field can hold.
  EXPECT_EQ(test::failure_of([] { read_prop(prop_record("", ", :sprites [], :tile_style 65536")); }),
            "Unsigned integer out of range for type");
  // A required field missing is the reader's error.
  std::string broken = prop_record();
  // With the phase gone, the reader meets the next field's name where it expects this one.
  broken.erase(broken.find(" :phase 256,"), std::string(" :phase 256,").size());
  EXPECT_NE(test::failure_of([&] { read_prop(broken); }).find("unexpected field name"), std::string::npos);
}

// Damaged saved games (every byte replaced a few ways, every truncation) fail with an exception or
// load; they never crash or trip the sanitizers.
TEST_F(prop_test, DamagedStreamsFailCleanly) {
  auto level = make_level();
  auto p = make_prop({12, 34}, 1);
  p->script_id = qstring("sir");
  p->inv_animation_speed = boost::rational<std::int32_t>(5, 2);
  p->light_radius_ = 9;
  p->tags = {qstring("t")};
  sprite_entry second;
  second.sprite_id = qstring("knight");
  second.alternatives = {{qstring("head"), qstring("hood")}};
  p->sprites.push_back(second);
  // A child and a second sprite with alternatives put nested objects and lists into the stream, so
  // damage reaches their readers too.
  auto child = gc_new<prop>(vector<int, 2>{13, 34}, 1, 4);
  p->add_child(child);
  p->enter_level(level);
  const std::string good = test::write_stream(p, serializer::binary_mode);

  int loaded = 0;
  // Counts the streams that give an object. Only standard exceptions are accepted as a refusal;
  // anything else ends the test.
  const auto attempt = [&](const std::string& stream) {
    try {
      if (test::read_stream(stream)) ++loaded;
    } catch (const std::exception&) {
    }
  };
  for (std::size_t i = 0; i < good.size(); ++i) {
    // A fixed value may equal the byte already there, but flipping one bit with 0x10 always
    // changes it.
    for (const int v : {0x00, 0x01, 0x7F, 0x80, 0xFF, (static_cast<unsigned char>(good[i]) ^ 0x10)}) {
      std::string damaged = good;
      damaged[i] = static_cast<char>(v);
      attempt(damaged);
    }
    // Cuts run from the empty stream to one that lacks just its last byte.
    attempt(good.substr(0, i));
  }
  attempt(good);
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace fenmoor::tallow
