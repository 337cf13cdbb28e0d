/*
 * Makes jars that break and chests that open, and runs both as small state machines. A jar does
 * nothing of its own until its state becomes falling or levitating; its update then moves it, and
 * both landing and damage end in shatter, which releases what the spawn tag names. A chest is
 * opened by interact, while its update waits for the opening animation and then reports the end
 * with an event.
 */
#include "brindle/props/containers.hpp"

#include "brindle/game_link.hpp"
#include "brindle/props/content_names.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::curio_names;

const serializable_class_for<jar> jar_class("brindle::props::jar");
const serializable_class_for<chest> chest_class("brindle::props::chest");

void spawn_jar(const map_object& object) {
  const gc_ptr<jar> j = gc_new<jar>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  // The map object supplies three of the four names and the last stays empty. An empty first name
  // means that shatter spawns nothing.
  j->spawn_tag = {object.parameter, object.parameter2, object.parameter3, qstring()};
  j->sprites.front().sprite_id = qstring("jar");
  j->update_bounds();
  j->set_state(curio_names().idle);
  object.place(j);
}

void spawn_chest(const map_object& object) {
  const gc_ptr<chest> c = gc_new<chest>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  c->sprites.front().sprite_id = qstring("purple_chest");
  c->update_bounds();
  c->state = curio_names().closed;
  c->animation = curio_names().closed;
  c->remove_flags(entity_flags::pushable);
  object.place(c);
}

const detail::spawn_code pjar_spawner("pjar", &spawn_jar);
const sprite_declaration pjar_sprites("pjar", {qstring("jar_explode")});
const detail::spawn_code pchest_spawner("pchest", &spawn_chest);

}  // namespace

// --- jar ---

jar::jar(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_) : prop(pixels, layer_, flag_id_) {}

jar::jar(deserializer& in) : prop(in) {
  std::vector<qstring> words;
  in.field(qstring("spawn_tag"), words);
  // Checked before the copy because spawn_tag has a fixed size: a fifth name would be written past
  // its end.
  if (words.size() != spawn_tag.size()) FENMOOR_THROW(data_error("A jar's spawn_tag needs exactly four names"));
  std::copy(words.begin(), words.end(), spawn_tag.begin());
}

void jar::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(qstring("spawn_tag"), std::vector<qstring>(spawn_tag.begin(), spawn_tag.end()));
}

qstring jar::get_alignment() const { return hostile_alignment(); }

void jar::shatter() {
  // Keeps the jar alive to the end of the call, even if leaving the world drops the last other
  // reference.
  const gc_ptr<jar> self(this);
  const gc_ptr<level_state> level = get_level_state();
  // Positions count eighths of a pixel, so a pos.x of 804 becomes pixel 100.
  const vector<int, 2> pixels{floor_div(pos.x, 8), floor_div(pos.y, 8)};
  if (level) make_particle(curio_names().jar_explode, pixels, layer, {0, 0}, self)->enter_level(level);
  play_sound(qstring("breaking-ice-02-edited"));
  if (level && !spawn_tag[0].empty()) spawn_at(*level, pixels, layer, spawn_tag);
  if (in_world()) remove_from_world();
}

void jar::update() {
  prop::update();
  const detail::content_names& n = curio_names();
  if (state == n.fall) {
    // A nonzero result of apply_gravity is taken as the landing.
    if (apply_gravity(*this) != 0) shatter();
  } else if (state == n.levitate) {
    // Rises one pixel (8 units) per tick for the first 128 frames, while the steering below
    // already works.
    if (frame < 128) move_y(*this, -8);
    std::int32_t target = 0;
    // Until frame 240 the jar heads for the player's side at up to 16 units, two pixels, per tick.
    // After that, or with no player, the target is 0, so it sheds its sideways speed before it
    // drops at frame 257.
    if (frame < 240) {
      if (const gc_ptr<character> player = game_link::player()) target = player->pos.x > pos.x ? 16 : player->pos.x < pos.x ? -16 : 0;
    }
    accelerate_x(*this, 2, target);
    move_by(*this, {probe_x(*this, pos, velocity.x), 0});
    if (frame >= 257) set_state(n.fall);
  }
}

// The amount is ignored: apart from poison gas, even a hit of 0 breaks the jar.
void jar::take_damage(const qstring& kind, std::int32_t) {
  if (kind == curio_names().poison_gas) return;
  shatter();
}

// --- chest ---

chest::chest(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_) : prop(pixels, layer_, flag_id_) {}

chest::chest(deserializer& in) : prop(in) {}

void chest::serialize(serializer& out) const { prop::serialize(out); }

bool chest::interact(const gc_ptr<character>&) {
  const detail::content_names& n = curio_names();
  if (state == n.closed) {
    set_state(n.open);
    play_sound(qstring("door-squeak-06"));
  }
  // Sent on every interaction, also when the chest is already open; only the state change and the
  // squeak are limited to a closed one.
  send_event(n.interact);
  return true;
}

void chest::update() {
  prop::update();
  const detail::content_names& n = curio_names();
  if (state == n.open && detail::reached_animation_frames(frame, 3, inv_animation_speed)) {
    // Leaving the open state first makes the event below go out once per opening, with the chest
    // already in its final state.
    set_state(n.opened);
    send_event(n.opened);
  }
}

}  // namespace fenmoor::tallow::brindle::props
