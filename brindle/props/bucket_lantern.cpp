/*
 * Turns map objects into buckets and lanterns, saves and loads them, and lets water act on them.
 * Each spawner makes its prop at the origin, gives it sprite, bounds and state, and leaves the
 * real position to the map object's place call. On every tick the portable's own update runs first
 * and the water test follows, so the test uses whatever position and state that update left. Water
 * sets a flag on the prop, and its looks or light are then derived from that flag.
 */
#include "brindle/props/bucket_lantern.hpp"

#include "brindle/props/content_names.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/movement.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::names;

const serializable_class_for<bucket> bucket_class("brindle::props::bucket");
const serializable_class_for<lantern> lantern_class("brindle::props::lantern");

void spawn_bucket(const map_object& object) {
  const gc_ptr<bucket> b = gc_new<bucket>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  b->sprites.front().sprite_id = qstring("bucket");
  b->update_bounds();
  b->set_state(names().idle);
  object.place(b);
}

void spawn_lantern(const map_object& object, const qstring& state) {
  const gc_ptr<lantern> l = gc_new<lantern>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  l->remove_flags(entity_flags::persistent);
  l->sprites.front().sprite_id = qstring("lantern");
  l->update_bounds();
  l->set_state(state);
  object.place(l);
}

const detail::spawn_code pbucket_spawner("pbucket", &spawn_bucket);
const detail::spawn_code plantern_spawner("plantern", [](const map_object& o) { spawn_lantern(o, names().idle); });
const detail::spawn_code phlantern_spawner("phlantern", [](const map_object& o) { spawn_lantern(o, names().hang); });

// Shared by the save field and the script attribute, so changing the text changes both and breaks
// existing saves.
const qstring& filled_name() {
  static const qstring name("filled");
  return name;
}

}  // namespace

// --- bucket ---

bucket::bucket(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : portable(pixels, layer_, flag_id_) {}

bucket::bucket(deserializer& in) : portable(in) { in.field(filled_name(), filled); }

void bucket::serialize(serializer& out) const {
  portable::serialize(out);
  out.field(filled_name(), filled);
}

quillon::value bucket::get_attribute(const qstring& name) const {
  if (name == filled_name()) return quillon::value(filled);
  return portable::get_attribute(name);
}

void bucket::update() {
  // Holds a reference for the whole tick, because members are still read after the base update.
  const gc_ptr<bucket> self(this);
  portable::update();
  if (in_world() && is_underwater(0)) {
    filled = true;
    // Set directly rather than through set_state, so staying under water does not enter the state
    // again each tick. In "idle" this gives "idle_full".
    animation = state + names().full_suffix;
  }
}

void bucket::set_state(const qstring& name) {
  portable::set_state(name);
  // Follows the base call so that this choice of animation is the one that stays.
  animation = filled ? name + names().full_suffix : name;
}

void bucket::on_dropped(bool pour) {
  if (pour) {
    play_sound(qstring("water_splash_small_item_01"));
    filled = false;
  }
  // Must come after filled is cleared, since set_state picks the animation from it. Without
  // pouring, the water stays and the bucket shows "idle_full".
  set_state(names().idle);
}

// --- lantern ---

lantern::lantern(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : portable(pixels, layer_, flag_id_) {}

lantern::lantern(deserializer& in) : portable(in) {
  in.optional_field(qstring("is_lit"), is_lit);
  in.optional_field(qstring("light_radius"), radius);
}

void lantern::serialize(serializer& out) const {
  portable::serialize(out);
  out.field(qstring("is_lit"), is_lit);
  out.field(qstring("light_radius"), radius);
}

std::uint32_t lantern::light_color() const {
  if (!is_lit) return 0;
  return sprites.front().sprite_id == names().lantern1 ? 0xFFEE55u : 0x00FFFFu;
}

void lantern::update() {
  const gc_ptr<lantern> self(this);
  portable::update();
  if (!in_world()) return;
  if (is_lit) {
    // Each phase lasts two frames, so the light repeats every eight: frames 0 and 1 give 95, 2 and
    // 3 give 96, 4 and 5 give 97, 6 and 7 give 96.
    const std::int32_t h = (frame / 2) % 4;
    radius = h == 0 ? 95 : h == 2 ? 97 : 96;
    if (is_underwater(0)) {
      play_sound(qstring("cooking_sizzle_burn_fry_02"));
      // Also keeps later ticks out of this branch, so the sizzle plays once.
      is_lit = false;
      variant = 1;
      radius = 0;
    }
  }
  update_bounds();
}

void lantern::on_picked_up() {
  ++game::get_game_var(names().player_lantern_used);
  portable::on_picked_up();
}

}  // namespace fenmoor::tallow::brindle::props
