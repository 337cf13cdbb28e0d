// Damage, state changes, the music wish, events and knockback of the humanoid.

#include "brindle/game_link.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/humanoid_names.hpp"
#include "tallow1/game/entity/event.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::brindle {

namespace {

using detail::names;

// Decides what a blow does to the humanoid and what each state looks like. Damage passes a series
// of filters, such as immunity, invincibility frames and potions, before it reaches hp, and then
// ends in a knockback, a fall or a forced dismount. These reactions go through set_state, which
// resets the animation and its speed, so velocity is set separately. The event handler lifts a
// curse and the music request reads the current state.
bool damage_effect_active(const std::unordered_map<qstring, std::int32_t>& effects, const qstring& name) {
  const auto found = effects.find(name);
  return found != effects.end() && found->second != 0;
}

}  // namespace

namespace detail {
// The clamp also keeps the shift count valid. Difficulty 1 gives 32768, 3 gives 8192, and anything
// from 6 up gives 1024.
std::int32_t difficulty_frames() { return 65536 >> std::clamp(game_link::difficulty(), 0, 6); }
}  // namespace detail

void humanoid::take_damage(const qstring& kind, std::int32_t amount) {
  const detail::humanoid_names& n = names();
  const gc_ptr<humanoid> self(this);
  // Remembered now because events sent further down may change the state before the reaction is
  // chosen.
  const bool defending = state == n.defend || state == n.defend_up || state == n.duck_defend;
  // Rounds up, so 5 becomes 3 and 1 stays 1. Amounts from 99999 up count as deadly and are not
  // reduced.
  if (defending && kind == n.physical && amount <= 99998) amount = (amount + 1) / 2;
  if (state == n.dead_and_gone) return;
  if (amount >= 99999) {
    hp = 0;
    // Clears the frames so that the invincibility test below doesn't swallow a deadly blow.
    invincibility_frames = 0;
    if (kind == n.fire) {
      play_sound(n.sizzle);
      spawn_gibs(n.ash, false);
      set_state(n.dead_and_gone);
      // The player stays in the world in the dead_and_gone state, while others are removed.
      if (!game_link::is_player(*this)) remove_from_world();
      return;
    }
  }
  if (caps & abilities::damage_immunity) return;
  if (kind == n.poison_gas && damage_effect_active(status_effects, n.potion_breath)) return;
  const gc_ptr<prop> mount = dynamic_pointer_cast<prop>(parent);
  if (state == n.hit || state == n.prone || state == n.fallen || invincibility_frames != 0) return;
  // Thorns do nothing to a rider whose mount walks, and on foot they hurt just when running or
  // jumping.
  if (kind == n.thorn) {
    if (mount) {
      if (mount->state == n.walk) return;
    } else {
      if (state != n.run && state != n.jump) return;
      play_sound(n.branch_break);
    }
  }
  send_event(n.take_damage);
  play_configurable_sound(n.hit_sound, n.default_hit_sound);
  if (game_link::is_player(*this)) {
    game_link::add_camera_snap({dir ? 256 : -256, 0}, 32);
    game_link::play_haptic(n.player_hit);
  }
  // The potion takes the whole blow and pays in remaining frames. At difficulty 2 a blow costs
  // 16384: 20000 drops to 3616, and the next blow removes the entry. Deadly amounts pass through.
  if (damage_effect_active(status_effects, n.potion_protection) && amount <= 99998) {
    const std::int32_t p = detail::difficulty_frames();
    std::int32_t& left = status_effects[n.potion_protection];
    if (left > p)
      left -= p;
    else
      status_effects.erase(n.potion_protection);
    invincibility_frames += 64;
    return;
  }
  if (kind == n.fire && (damage_effect_active(status_effects, n.potion_fire_resistance) || item_count(n.ring_fire_resistance) != 0))
    amount = (amount + 1) / 2;
  if (state == n.cast) send_event(n.interrupt_casting);
  if (hp >= 0) {
    // Worked out in 64 bits and floored at 0: hp 5 less 8 leaves 0. The die event tests the
    // unclamped result, so using up hp exactly also counts.
    const std::int64_t left = std::int64_t{hp} - amount;
    hp = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, INT32_MAX));
    if (caps & abilities::regenerate) regeneration_counter = 256;
    if (left <= 0) send_event(n.die);
  }
  if (mount) {
    // A rider who survives stays seated and gets 64 invincibility frames.
    if (hp != 0) {
      invincibility_frames = 64;
      return;
    }
    mount->remove_flags(entity_flags::persistent);
    dismount();
    // Must follow dismount, which ends in the jump state.
    set_state(n.hit);
    return;
  }
  drop_carried_object(true);
  // Axe fighters and defenders who survive are pushed back on their feet; the others go to the hit
  // state.
  if ((fighter_type == n.axe || defending) && hp != 0) {
    invincibility_frames = 64;
    set_state(n.knockback);
    velocity = {dir ? -64 : 64, -8};
  } else {
    velocity = {0, -16};
    // Has to be tested before set_state replaces the draw state.
    if (state == n.draw) {
      variant = dir ? 2 : 3;
      animation_finished = false;
    }
    set_state(n.hit);
  }
}

void humanoid::set_state(const qstring& name) {
  const detail::humanoid_names& n = names();
  // Entering the current state again changes nothing, so callers that want a restart reset frame
  // themselves.
  if (name == state) return;
  // An attack begun from a jump keeps its substate; other attacks and each new jump clear it.
  if (name == n.jump || (name == n.attack && state != n.jump)) substate = qstring();
  frame = 0;
  animation_finished = false;
  state = name;

  std::int32_t speed = 4;
  switch (name.id()) {
    case pn::idle: case pn::ride: case pn::ride_canter: case pn::arise: case pn::bed_get_up: case pn::bed_sit_up:
    case pn::drink: case pn::eat_egg: case pn::bed_sit: speed = 8; break;
    case pn::play_flute: case pn::defend: speed = 32; break;
    case pn::dance: speed = 1; break;
    case pn::run: speed = sprites.front().sprite_id == n.ravo ? 3 : 6; break;
    case pn::walk: speed = 6; break;
    case pn::retreat: speed = -6; break;
    case pn::ascend: speed = 16 / ascend_frame_count(); break;
    default: break;
  }
  // A default that the second switch may override, as it does for bed_lie_down, draw and sheathe.
  inv_animation_speed = speed;

  if (name == n.sheathe) {
    if (fighter_type != n.sword) log_error("Non-sword-fighter entering 'sheathe' state.");
    variant = dir ? 0 : 1;
  }
  if (name == n.swim)
    add_flags(entity_flags::restrict_in_water);
  else
    remove_flags(entity_flags::restrict_in_water);

  switch (name.id()) {
    case pn::dead_and_gone: animation = n.invisible; break;
    case pn::dance: animation = n.idle; inv_animation_speed = 1; break;
    case pn::jump: case pn::knockback: interact_flag = false; animation = n.jump0; break;
    case pn::drop: animation = n.drop; interact_flag = false; break;
    case pn::retreat: animation = n.walk; break;
    case pn::fallen: animation = n.prone; break;
    case pn::bed_get_up: animation = n.bed_sit_up; break;
    case pn::bed_lie_down: animation = n.bed_sit_up; inv_animation_speed = -8; break;
    case pn::dazed: animation = n.downcast; break;
    case pn::pre_jump: animation = n.post_jump; break;
    case pn::draw: case pn::sheathe: {
      const bool shield = item_count(n.shield) != 0;
      if (name == n.draw && !shield) play_sound(n.unsheathe);
      remove_flags(entity_flags::block_attacks);
      inv_animation_speed = 8;
      animation = shield ? n.draw1 : n.draw0;
      // Sheathing shares the images of drawing but starts further in: at 8 ticks per image, frame
      // 64 is 8 images along and 32 is 4. This relies on frame having been zeroed above.
      if (name == n.sheathe) frame = shield ? 64 : 32;
      break;
    }
    case pn::idle: animation = emotion.empty() ? n.idle : emotion; break;
    default: animation = name; break;
  }
  if (name == n.arise) invincibility_frames = 64;
}

// The flute song comes before the bad_end music, and an empty name is returned when neither
// applies.
qstring humanoid::requested_music() const {
  const detail::humanoid_names& n = names();
  if (state == n.play_flute) return substate;
  if (!game_link::is_playing()) return n.bad_end;
  return qstring();
}

bool humanoid::handle_event(const gc_ptr<event>& e) {
  const detail::humanoid_names& n = names();
  const gc_ptr<humanoid> self(this);
  if (e && e->type == n.do_hit) {
    const auto target = e->arguments.find(n.attackee);
    const gc_ptr<entity> attackee =
        target == e->arguments.end() ? nullptr : dynamic_pointer_cast<entity>(target->second.to_object_ptr());
    // Striking a character, or an entity tagged as a body part, while owning the cursed sword
    // lifts an active curse. The event still goes on to the base class.
    const bool body =
        attackee != nullptr && (dynamic_pointer_cast<character>(attackee) != nullptr || attackee->tags.contains(n.body_part));
    if (body && item_count(n.cursed_sword) != 0 && damage_effect_active(status_effects, n.cursed)) status_effects.erase(n.cursed);
  }
  return character::handle_event(e);
}

// If the state is already knockback, set_state does nothing, but the push away from the facing
// side is renewed.
void humanoid::knockback() {
  const detail::humanoid_names& n = names();
  set_state(n.knockback);
  velocity = {dir ? -64 : 64, -8};
  if (game_link::is_player(*this)) game_link::play_haptic(n.player_knockback);
}

}  // namespace fenmoor::tallow::brindle
