/*
 * Turns touch into effects: items that fall, bounce and are collected, the fading copy of a
 * collected item, and scripted props that report contact. Static objects register the saved
 * classes, the spawn codes and one script class at program start. A spawn code builds its object
 * at (0, 0) and passes it to the map object's place. A collected pickup puts an indicator into its
 * own level, leaves the world and only then credits the player. The chime tick is the one value
 * the pickups share.
 */
#include "tallow1/game/entity/pickup.hpp"

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/world/camera_host_answers.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_classes.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

// These strings are the class names in the saved form, so renaming one breaks the link to existing
// saves.
const serializable_class_for<pickup> pickup_class("fenmoor::tallow::pickup");
const serializable_class_for<pickup_indicator> pickup_indicator_class("fenmoor::tallow::pickup_indicator");
const serializable_class_for<touch_prop> touch_prop_class("fenmoor::tallow::touch_prop");

struct pickup_names {
  qstring type{"type"};
  qstring idle{"idle"};
  qstring pickup{"pickup"};
  qstring touch{"touch"};
  qstring chime{"chime_tinkle_wood_bell_positive_04"};
};
// Built at the first call, so it can also be used while other static objects are still being
// constructed.
const pickup_names& pickup_name_table() {
  static const pickup_names n;
  return n;
}

// Rounds down for negative values too, where plain division would round towards zero: -1 gives
// -((7 + 1) / 8) = -1 instead of 0, and -8 also gives -1.
std::int32_t pickup_floor_div8(std::int32_t v) { return v >= 0 ? v / 8 : -((7 - v) / 8); }

class spawn_pickup : public spawn_function {
public:
  spawn_pickup() : spawn_function(qstring("ppickup")) {}
  void spawn(const map_object& object) override {
    object.place(make_pickup({0, 0}, object.layer, object.flag_id, object.parameter));
  }
};
const spawn_pickup pickup_spawner;

class spawn_touch_prop : public spawn_function {
public:
  explicit spawn_touch_prop(const char* code) : spawn_function(qstring(code)) {}
  void spawn(const map_object& object) override {
    const gc_ptr<touch_prop> p = gc_new<touch_prop>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
    p->sprites.front().sprite_id = object.parameter;
    // The bounds depend on the sprite, so they are computed after its id is set.
    p->update_bounds();
    p->script_id = object.parameter;
    p->set_state(pickup_name_table().idle);
    object.place(p);
  }
};
const spawn_touch_prop pt_spawner("pt");
const spawn_touch_prop ptouch_spawner("ptouch");

quillon::value define_touch_prop_class() { return quillon::value(quillon::object_ptr(touch_prop::make_class())); }

struct touch_prop_registration {
  script_class_record record;
  // Registers a function rather than a finished class object. The record is passed along as a
  // member of a static object and so lasts for the whole run.
  touch_prop_registration() { register_script_class(record, qstring("touch_prop"), &define_touch_prop_class); }
};
touch_prop_registration touch_prop_script_class;

}  // namespace

std::int32_t& last_pickup_chime_tick() noexcept {
  static std::int32_t tick = 0;
  return tick;
}

// ---------------------------------------------------------------------------------------------
// pickup

pickup::pickup(const vector<int, 2>& position, std::int32_t layer_, std::int64_t flag_id_, const qstring& item)
    : prop(position, layer_, flag_id_), type(item) {}

// Reads in the order serialize writes: the prop's fields, then the type.
pickup::pickup(deserializer& in) : prop(in) { in.field(pickup_name_table().type, type); }

pickup::~pickup() = default;

void pickup::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(pickup_name_table().type, type);
}

gc_ptr<pickup> make_pickup(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id, const qstring& item) {
  gc_ptr<pickup> p = gc_new<pickup>(position, layer, flag_id, item);
  p->sprites.front().sprite_id = item;
  p->update_bounds();
  p->set_state(pickup_name_table().idle);
  // This has to follow set_state, which sets the animation to the state's name and would overwrite
  // the choice. Sprites without a "pickup" animation keep the idle one.
  if (fetch_sprite(item).has_animation(pickup_name_table().pickup)) p->animation = pickup_name_table().pickup;
  return p;
}

void pickup::update() {
  // Holds a reference until the return, because members are still used after remove_from_world
  // below.
  const gc_ptr<pickup> self(this);
  prop::update();
  if (!get_level_state()) return;

  const std::int32_t dx = probe_x(*this, pos, velocity.x);
  if (dx != 0)
    move_by(*this, {dx, 0});
  else
    velocity.x = 0;

  // Gravity adds 1 per tick up to 64. An item at rest gets 1 here, is blocked by the floor and
  // falls back to 0, so it starts falling as soon as the floor is gone.
  if (velocity.y < 64) ++velocity.y;
  if (velocity.y != 0) {
    if (move_y(*this, velocity.y) == 0) {
      if (velocity.y <= 0) {
        velocity.y = 0;
      } else {
        // Rebounds with half the speed, rounded towards zero. Landing at 9 gives -4 and the slide
        // goes on; landing at 7 gives -3, which is slow enough to stop the slide as well.
        velocity.y = -(velocity.y / 2);
        if (velocity.y >= -3 && velocity.y <= 3) velocity.x = 0;
      }
    }
  }

  // The cast is needed for gain_item; a player entity that is not a character collects nothing.
  const gc_ptr<character> player = dynamic_pointer_cast<character>(host_player());
  if (!player || !overlaps(*player, true)) return;
  const gc_ptr<level_state> level = get_level_state();
  const std::int32_t now = host_frame_counter();
  log_debug("Playing chime if %s != %s", last_pickup_chime_tick(), now);
  if (now != last_pickup_chime_tick()) {
    last_pickup_chime_tick() = now;
    play_sound(pickup_name_table().chime);
  }
  const gc_ptr<pickup_indicator> indicator =
      gc_new<pickup_indicator>(vector<int, 2>{pickup_floor_div8(pos.x), pickup_floor_div8(pos.y) - 64}, layer, type);
  indicator->enter_level(level);
  remove_from_world();
  player->gain_item(type, 1);
}

// ---------------------------------------------------------------------------------------------
// pickup_indicator

pickup_indicator::pickup_indicator(const vector<int, 2>& position, std::int32_t layer_, const qstring& item)
    : prop(position, layer_, -1), type(item) {
  // Undoes flags the prop constructor set by default, so the indicator takes no part in
  // collisions.
  remove_flags(entity_flags::splash | entity_flags::collidable);
  add_flags(entity_flags::ignores_obstacles);
  sprites.front().sprite_id = item;
  update_bounds();
  set_state(pickup_name_table().idle);
  tile_style = 16;
}

pickup_indicator::pickup_indicator(deserializer& in) : prop(in) { in.field(pickup_name_table().type, type); }

pickup_indicator::~pickup_indicator() = default;

void pickup_indicator::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(pickup_name_table().type, type);
}

void pickup_indicator::update() {
  const gc_ptr<pickup_indicator> self(this);
  const std::int32_t d = probe_y(*this, pos, -1);
  if (d != 0) move_by(*this, {0, d});
  // Counts down even when the rise is blocked, so the indicator's life is bounded by its alpha
  // alone.
  --alpha;
  if (alpha <= 0) remove_from_world();
}

// ---------------------------------------------------------------------------------------------
// touch_prop

touch_prop::touch_prop(const vector<int, 2>& position, std::int32_t layer_, std::int64_t flag_id_)
    : has_metaclass(position, layer_, flag_id_) {}

touch_prop::touch_prop(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

touch_prop::touch_prop(deserializer& in) : has_metaclass(in) {}

touch_prop::~touch_prop() = default;

void touch_prop::update() {
  const gc_ptr<touch_prop> self(this);
  prop::update();
  if (!get_level_state()) return;
  const gc_ptr<entity> player = host_player();
  // No earlier contact is remembered, so the event repeats every tick and a script that wants a
  // single reaction must keep track itself.
  if (player && overlaps(*player, true)) send_event(pickup_name_table().touch);
}

gc_ptr<quillon::class_object> touch_prop::make_class() {
  // The metaclass is tied to touch_prop, while the members come from the prop's shared definition.
  auto cls = quillon::metaclass<touch_prop, quillon::class_object>::make();
  prop::define_class_members(*cls);
  return cls;
}

}  // namespace fenmoor::tallow
