/*
 * Runs two kinds of solid platform and makes both available to the map, to scripts and to saved
 * games. Each tick update() picks a displacement and hands it to move_platform: the moving kind
 * takes it from a direction and speed that read_track() refreshes from map tags, the falling kind
 * from a velocity that depends on has_rider(). State that must survive a save is kept in fields
 * written after the prop's own. The static objects at the top do the registering, so nothing here
 * has to be called to enable them.
 */
#include "brindle/props/platforms.hpp"

#include "brindle/game_link.hpp"
#include "brindle/props/device_names.hpp"
#include "brindle/props/track.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_classes.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::names;

const serializable_class_for<moving_platform> moving_platform_class("brindle::props::moving_platform");
const serializable_class_for<falling_platform> falling_platform_class("brindle::props::falling_platform");

quillon::value define_moving_platform() { return quillon::value(quillon::object_ptr(moving_platform::make_class())); }
quillon::value define_falling_platform() {
  return quillon::value(quillon::object_ptr(falling_platform::make_class()));
}

// The two records are members of a namespace-scope object, so they stay alive as long as the
// registrations that were made with them.
struct platform_registrations {
  script_class_record moving;
  script_class_record falling;
  platform_registrations() {
    register_script_class(moving, qstring("moving_platform"), &define_moving_platform);
    register_script_class(falling, qstring("falling_platform"), &define_falling_platform);
  }
};
platform_registrations platform_script_classes;

template <class T>
class spawn_platform : public spawn_function {
public:
  explicit spawn_platform(const char* code) : spawn_function(qstring(code)) {}
  void spawn(const map_object& object) override {
    const gc_ptr<T> p = gc_new<T>(object.layer, object.flag_id);
    // The qualified call runs the prop's version even if T overrides set_state. Sprite, bounds and
    // flags are all settled before object.place gives the platform to the map.
    p->prop::set_state(names().idle);
    p->sprites.front().sprite_id = names().platform;
    p->update_bounds();
    p->add_flags(entity_flags::obstacle);
    object.place(p);
  }
};
const spawn_platform<moving_platform> pmplatform_spawner("pmplatform");
const spawn_platform<falling_platform> pfplatform_spawner("pfplatform");

}  // namespace

// --- moving platform ---

moving_platform::moving_platform(std::int32_t layer_, std::int64_t flag_id_)
    : has_metaclass(vector<int, 2>{0, 0}, layer_, flag_id_) {}

moving_platform::moving_platform(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

moving_platform::moving_platform(deserializer& in) : has_metaclass(in) {
  in.field(names().wait_ticks, wait_ticks);
  in.field(names().speed, speed);
  in.field(names().dir, dir);
  // Keeps the index within 0 to 15 whatever was saved: 18 becomes 2, and -1 becomes 15.
  dir &= 15;
}

void moving_platform::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(names().wait_ticks, wait_ticks);
  out.field(names().speed, speed);
  out.field(names().dir, dir);
}

void moving_platform::set_attribute(const qstring& name, const quillon::value& v) {
  if (name == names().dir) {
    dir = match_direction(v.to_qstring().text()).index;
  } else if (name == names().speed) {
    speed = v.to_int();
  } else {
    prop::set_attribute(name, v);
  }
}

// Works on a copy of direction, speed and wait that every tag starting with 'r' may change in
// turn, so later tags build on the result of earlier ones. The copy goes back into the fields
// after the loop; a cell without such tags therefore changes nothing and plays no click.
void moving_platform::read_track() {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return;
  const map_cell& cell = level->get_map_cell(pos.floor_div256(), layer);
  track_state track{dir, speed, wait_ticks};
  for (const auto& tag : cell.tags) {
    const std::string& text = tag[0].text();
    if (text.empty() || text[0] != 'r') continue;
    play_sound(names().track_click);
    apply_track_tag(text, track);
  }
  dir = track.dir;
  speed = track.speed;
  wait_ticks = track.wait_ticks;
}

// The zone test precedes prop::update(), so the prop's own update stops too. A wait that reaches 0
// moves in the same tick: starting from 3, the platform stands for two updates and moves on the
// third. Negative waits other than -1 are never counted down, so they hold.
void moving_platform::update() {
  if (get_zone() != game_link::active_zone()) return;
  prop::update();
  if (wait_ticks > 0) {
    --wait_ticks;
  } else if (wait_ticks == -1) {
    // Cleared before reading because read_track() carries the current wait through its copy: tags
    // that leave the wait alone would otherwise leave it at -1, and the platform would read again
    // next tick instead of moving.
    wait_ticks = 0;
    read_track();
  }
  if (wait_ticks != 0) return;
  move_platform(*this, track_step(dir) * speed);
  // A tile is 256 units wide, and only landing exactly on its centre counts. A displacement that
  // steps over the centre, say from 126 to 130, passes the tile's tags unread. The mask also works
  // for negative positions: -128 & 255 is 128.
  if ((pos.x & 255) == 128 && (pos.y & 255) == 128) read_track();
}

gc_ptr<quillon::class_object> moving_platform::make_class() {
  auto cls = metaclass_type::make();
  prop::define_class_members(*cls);
  // These script-side defaults match the field initialisers, speed 4 and direction 0 (north);
  // change them together.
  cls->add_native_property(names().speed, quillon::value(4));
  cls->add_native_property(names().dir, quillon::value(qstring("n")));
  cls->set_attribute(qstring("obstacle"), quillon::value(true));
  cls->set_attribute(qstring("sprite_id"), quillon::value(names().platform));
  return cls;
}

// --- falling platform ---

falling_platform::falling_platform(std::int32_t layer_, std::int64_t flag_id_)
    : has_metaclass(vector<int, 2>{0, 0}, layer_, flag_id_) {}

falling_platform::falling_platform(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

falling_platform::falling_platform(deserializer& in) : has_metaclass(in) { in.field(names().descended, descended); }

void falling_platform::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(names().descended, descended);
}

// The search box reaches one unit above the platform so that an entity merely touching the top
// edge is found. The exact comparison then decides, scaling the entity's pixel bounds by 8 to
// world units: with the top at 800, feet at 560 + 8 * 30 = 800 ride, feet at 799 do not.
bool falling_platform::has_rider() const {
  const gc_ptr<level_state> level = get_level_state();
  const entity_grid* grid = level ? level->grid(layer) : nullptr;
  if (!grid) return false;
  box<int, 2> area = bounding_box();
  area.min.y -= 1;
  const std::int32_t top = bounding_box().min.y;
  for (const gc_ptr<entity>& e : grid->entities_in_box(area)) {
    if (e->pos.y + 8 * e->local_bounds(e->pos).max.y == top && e->has_flags(entity_flags::pushable)) return true;
  }
  return false;
}

void falling_platform::update() {
  prop::update();
  if (has_rider()) {
    if (velocity.y < 32) velocity.y += 1;
  } else if (descended != 0) {
    if (velocity.y > -32) velocity.y -= 1;
    // Limits the last upward step to the distance left: at descended 10 and velocity -20 it
    // becomes -10, which ends on 0. A platform just left by its rider still has a positive
    // velocity, so it goes on sinking while that runs down by 1 a tick.
    velocity.y = std::max(velocity.y, -descended);
  } else {
    velocity = {0, 0};
    return;
  }
  // Adds the movement that move_platform reports, not the one asked for, so the way back matches
  // the way actually travelled.
  descended += move_platform(*this, velocity).y;
}

gc_ptr<quillon::class_object> falling_platform::make_class() {
  auto cls = metaclass_type::make();
  prop::define_class_members(*cls);
  cls->set_attribute(qstring("sprite_id"), quillon::value(names().platform));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::props
