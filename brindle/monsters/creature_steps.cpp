/*
 * Small steps that creature updates combine. State changes go through enter_state, which restarts
 * the frame clock, and the two animation tests measure time on that clock. Nothing is kept here
 * between calls.
 */
#include "brindle/monsters/creature_steps.hpp"

#include "brindle/game_link.hpp"
#include "brindle/registry/filters.hpp"
#include "util/i18n/istring.hpp"

namespace fenmoor::tallow::brindle::creature {

bool enter_state(prop& p, const qstring& name, boost::rational<std::int32_t> ticks_per_frame) {
  if (name == p.state) return false;
  p.frame = 0;
  p.state = name;
  p.animation = name;
  p.inv_animation_speed = ticks_per_frame;
  return true;
}

void turn_about(prop& p) {
  p.set_facing(!p.dir);
  p.velocity[0] = -p.velocity[0];
}

// Multiplies instead of dividing, so fractional speeds stay exact. At 5/2 ticks per frame, k = 2
// matches frame 5, while k = 1 matches no whole frame; use the past test where a step must not be
// missed.
bool at_animation_frames(const prop& p, std::int32_t k) {
  return boost::rational<std::int32_t>(p.frame) == p.inv_animation_speed * k;
}

bool past_animation_frames(const prop& p, std::int32_t k) {
  return boost::rational<std::int32_t>(p.frame) >= p.inv_animation_speed * k;
}

gc_ptr<entity> friendly_near(const prop& p, std::int32_t width, std::int32_t height) {
  // The second half takes the remainder, so an odd size keeps its full extent: width 5 gives -2 to
  // 3.
  const box<int, 2> area{{-width / 2, -height / 2}, {width - width / 2, height - height / 2}};
  return p.for_each_in_relative_box(area, &is_friendly);
}

quillon::value class_member(const prop& p, const qstring& name, const quillon::value& fallback) {
  const gc_ptr<quillon::class_object>& cls = p.get_class();
  return cls ? cls->get_attribute(name) : fallback;
}

std::int32_t class_int(const prop& p, const qstring& name, std::int32_t fallback) {
  const gc_ptr<quillon::class_object>& cls = p.get_class();
  return cls ? cls->get_attribute(name).to_int() : fallback;
}

qstring class_name(const prop& p, const qstring& name, const char* fallback) {
  // The fallback is used only without a class.
  const quillon::value v = class_member(p, name, quillon::value(qstring(fallback)));
  return v.is_qstring() ? v.to_qstring() : v.to_istring().key();
}

gc_ptr<character> player() { return game_link::player(); }

bool player_in_my_zone(const entity& self, const character& player) {
  return player.layer == self.layer && player.get_zone() == self.get_zone();
}

void face_player(character& c) {
  if (const gc_ptr<character> p = player()) c.face_toward(p);
}

}  // namespace fenmoor::tallow::brindle::creature
