/*
 * Runs a boss as a state machine whose clock is the frame counter. Each update first lets the
 * character advance that counter, then compares it with the limit of the current state and moves
 * on through set_state, which restarts it and picks the animation. Casting states fire missiles at
 * chosen frames on the way. Damage cuts into the same machine: it wakes the sleeper, is ignored
 * during the awakening, and later forces the eye shut or leads to the reward.
 */
#include "brindle/monsters/watcher.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "brindle/game_link.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/monsters/creature_steps.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/string_object.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

const serializable_class_for<watcher> watcher_class("brindle::monsters::watcher");
const script_class_row<watcher> watcher_script_class("watcher");
const sprite_declaration watcher_sprites("watcher", {qstring("lightning_ball")});

struct watcher_names {
  qstring bob_frame{"bob_frame"};
  qstring sleep{"sleep"}, awaken{"awaken"}, rise{"rise"}, blink_close{"blink_close"}, eye_closed{"eye_closed"},
      blink_open{"blink_open"}, idle{"idle"}, cast0{"cast0"}, cast1{"cast1"}, cast2{"cast2"}, cast3{"cast3"};
  qstring open_eye{"open_eye"}, cast{"cast"}, lightning_ball{"lightning_ball"}, defeated_watcher{"defeated_watcher"};
  // What a blink may open into: the first three always, the fourth from 15 hit points down, the
  // fifth from 7.
  std::array<qstring, 5> choices{idle, cast0, cast1, cast2, cast3};
};
// Built on the first call, so the names are ready even for code that runs while other static
// objects are being set up.
const watcher_names& watcher_text() {
  static const watcher_names n;
  return n;
}

// The blink states are left out on purpose: a hit during a blink then does not start the blink
// again.
bool is_cast_or_idle(const qstring& s) {
  const watcher_names& n = watcher_text();
  return s == n.idle || s == n.cast0 || s == n.cast1 || s == n.cast2 || s == n.cast3;
}

}  // namespace

watcher::watcher(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

watcher::watcher(deserializer& in) : has_metaclass(in) { in.optional_field(watcher_text().bob_frame, bob_frame); }

void watcher::serialize(serializer& out) const {
  character::serialize(out);
  out.field(watcher_text().bob_frame, bob_frame);
}

// The double remainder brings any index into 0 to 11, negative ones too: 13 gives entry 1, and -1
// gives 11, the step just before straight up. Negative y is up.
const vector<int, 2>& watcher::direction(std::int32_t i) {
  static const std::array<vector<int, 2>, 12> table{{{0, -32}, {16, -28}, {28, -16}, {32, 0}, {28, 16}, {16, 28},
                                                     {0, 32}, {-16, 28}, {-28, 16}, {-32, 0}, {-28, -16},
                                                     {-16, -28}}};
  return table[static_cast<std::size_t>(((i % 12) + 12) % 12)];
}

void watcher::set_state(const qstring& name) {
  // When the state is not entered, the animation must stay as it is. The branches below only
  // replace the animation where its name differs from the state's, so "idle" and "sleep" need
  // none.
  if (!creature::enter_state(*this, name, 4)) return;
  const watcher_names& n = watcher_text();
  if (name == n.rise) {
    animation = n.idle;
  } else if (name == n.awaken) {
    animation = n.open_eye;
    inv_animation_speed = 8;
  } else if (name == n.blink_open) {
    animation = n.open_eye;
    inv_animation_speed = 1;
  } else if (name == n.blink_close) {
    animation = n.open_eye;
    inv_animation_speed = 1;
    frame = 6;  // the seven-frame eye animation, from its last frame backwards
  } else if (name == n.eye_closed) {
    animation = n.sleep;
  } else if (name == n.cast0 || name == n.cast1 || name == n.cast2 || name == n.cast3) {
    animation = n.cast;
  }
}

// The velocity is the distance divided by the flight time: a player 320 to the right and 64 above,
// with 32 ticks, gives (10, -2). The time must not be 0.
void watcher::aimed_shot(std::int32_t ticks) {
  const gc_ptr<character> p = game_link::player();
  if (!p) return;
  const vector<int, 2> d = p->pos - pos;
  if (d == vector<int, 2>{0, 0}) return;
  fire_missile(watcher_text().lightning_ball, {floor_div(d.x, ticks), floor_div(d.y, ticks)}, 0);
}

void watcher::update() {
  character::update();
  const watcher_names& n = watcher_text();
  if (state != n.sleep && state != n.awaken && state != n.rise) {
    ++bob_frame;
    // One full swing takes 64 ticks, with steps of at most 8: frame 16 moves by 8, frame 48 by -8.
    // The cast cuts toward zero on both sides, so the two halves of a swing cancel out.
    move_y(*this, static_cast<std::int32_t>(std::sin(bob_frame * std::numbers::pi / 32.0) * 8.0));
  }
  if (state == n.awaken) {
    if (creature::past_animation_frames(*this, 7)) set_state(n.rise);
  } else if (state == n.rise) {
    move_y(*this, -4);
    // At 4 units a tick the climb comes to 2048 units.
    if (frame > 511) set_state(n.blink_close);
  } else if (state == n.blink_close) {
    // The character's update has just added 1, so taking 2 runs the animation back by one frame a
    // tick: from 6 it falls below 0 on the seventh.
    frame -= 2;
    if (frame < 0) set_state(n.eye_closed);
  } else if (state == n.eye_closed) {
    if (frame > 31) set_state(n.blink_open);
  } else if (state == n.blink_open) {
    if (creature::past_animation_frames(*this, 7)) {
      // Both conditions add up, so 32 hit points give three choices, 10 give four and 7 give five.
      // The order of the array matters, as the count only cuts off its tail.
      const std::uint32_t choices = 3 + (hp < 16 ? 1 : 0) + (hp <= 7 ? 1 : 0);
      set_state(n.choices[random(choices)]);
    }
  } else if (state == n.idle) {
    if (frame > 63) set_state(n.blink_close);
  } else if (state == n.cast0) {
    if (frame == 64) aimed_shot(32);
    if (frame > 128) set_state(n.blink_close);
  } else if (state == n.cast1) {
    // The end is tested before the shot, because 192 is also a multiple of 8 and would fire once
    // more. Frame 8 fires along direction 1, doubled to (32, -56), and frame 184 fires the 23rd
    // and last ball.
    if (frame == 192)
      set_state(n.blink_close);
    else if (frame % 8 == 0)
      fire_missile(n.lightning_ball, direction(frame / 8) * 2, 0);
  } else if (state == n.cast2) {
    if (frame == 64)
      for (std::int32_t i = 0; i < 12; ++i) fire_missile(n.lightning_ball, direction(i), 0);
    if (frame > 127) set_state(n.blink_close);
  } else if (state == n.cast3) {
    if (frame == 32 || frame == 64 || frame == 96)
      aimed_shot((128 - frame) / 2);
    else if (frame > 127)
      set_state(n.blink_close);
  }
}

void watcher::take_damage(const qstring& kind, std::int32_t amount) {
  const watcher_names& n = watcher_text();
  if (state == n.sleep) {
    add_flags(entity_flags::combatant);
    set_state(n.awaken);
    return;
  }
  if (state == n.awaken || state == n.rise) return;
  // Fatal damage can take the watcher out of the world and with it the last outside reference;
  // this one keeps the object alive for the checks and the reward below.
  const gc_ptr<watcher> self(this);
  character::take_damage(kind, amount);
  if (!in_world())
    reward();
  else if (is_cast_or_idle(state))
    set_state(n.blink_close);
}

void watcher::reward() {
  if (!get_game()) return;
  game::get_game_var(watcher_text().defeated_watcher) = quillon::value(1);
  // The player's experience: a chime, and the points at difficulty 1 to 3 only.
  if (const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game_link::player())) p->gain_xp(9);
}

gc_ptr<quillon::class_object> watcher::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  const watcher_names& n = watcher_text();
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("watcher")));
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->set_attribute(qstring("mhp"), quillon::value(32));
  cls->set_attribute(qstring("hp"), quillon::value(32));
  cls->set_attribute(qstring("state"), quillon::value(n.sleep));
  cls->set_attribute(qstring("name"), quillon::make_string_value(istring("The Watcher")));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::monsters
