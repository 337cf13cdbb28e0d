// The states that play out on their own: attacks, drawing and sheathing the sword, drinking and
// eating, the flute, dancing, stepping up and climbing, lying, sitting, casting and landing.

#include <charconv>

#include "audio/sound.hpp"
#include "brindle/game_link.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/humanoid_names.hpp"
#include "brindle/props/portable.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle {

namespace {

using detail::names;
using detail::reached_tick;

// Rounds down for negative values too, where plain division would round toward zero: -1 gives -1,
// -8 gives -1 and -9 gives -2.
std::int32_t timed_floor_div8(std::int32_t v) { return v >= 0 ? v / 8 : -((7 - v) / 8); }

// The overlay text of a consumed item, or null.
const char* consumption_text(const qstring& item) {
  switch (item.id()) {
    case pn::potion_healing: return "Healing!";
    case pn::potion_speed: return "Speed!";
    case pn::cursed: return "Cursed!";
    case pn::potion_infravision: return "Infravision!";
    case pn::potion_breath: return "Deep Breath!";
    case pn::potion_protection: return "Protection!";
    case pn::potion_fire_resistance: return "Fire Resistance!";
    case pn::potion_might: return "Might!";
    case pn::potion_fly_repellant: return "Fly Repellant!";
    default: return nullptr;
  }
}

}  // namespace

std::vector<qstring>& frame_music_events() { return tallow::frame_music_events; }

// Reached from run_state for states that it does not send to locomotion. Each case compares frame
// with a limit and picks the follow-up state; a state without a case stays as it is.
void humanoid::timed_state() {
  const detail::humanoid_names& n = names();
  switch (state.id()) {
    case pn::blink:
      if (frame > 11) set_state(n.idle);
      return;
    case pn::drink: case pn::eat_egg:
      // The equality makes the item take effect once, at the middle of the gesture; a threshold
      // would consume again on each frame up to the end at 48.
      if (frame == 24) consume();
      if (frame > 47) set_state(n.idle);
      return;
    case pn::cheer: case pn::cringe:
      if (frame > 64) set_state(n.idle);
      return;
    case pn::bed_sit_up:
      if (frame > 31) set_state(n.bed_sit);
      return;
    case pn::bed_get_up: case pn::arise:
      if (frame > 31) set_state(n.idle);
      return;
    case pn::bed_lie_down:
      if (frame > 31) set_state(n.bed);
      return;
    case pn::bed_sit: case pn::chair_sit:
      if (input_vector.y < 0) set_state(n.idle);
      return;
    case pn::start_cast:
      if (frame > 23) {
        // The state changes before the event goes out, so a handler finds cast already in place.
        // The end of cast keeps the same order.
        set_state(n.cast);
        send_event(n.start_casting);
      }
      return;
    case pn::cast:
      if (frame > 63) {
        set_state(n.idle);
        send_event(n.finish_casting);
      }
      return;
    case pn::pre_jump:
      if (frame > 3) {
        const calendar_date today = current_date();
        // Depends on the current date alone and comes before the headroom test, so a jump that is
        // then blocked makes the sound too.
        if (today.month == 4 && today.day == 1) play_sound(n.boing);
        // probe_y gives the distance that is free, so zero means no room overhead at all and the
        // jump is called off.
        if (probe_y(*this, pos, -32) == 0) {
          velocity = {0, 0};
          set_state(n.idle);
        } else {
          set_state(n.jump);
        }
      }
      return;
    case pn::dazed: case pn::post_jump:
      // Losing the ground takes precedence over the timer. The result is 0 in the air and 1 on the
      // ground; locomotion, which may allow a ledge grab, also handles 2.
      if (apply_gravity(*this, false) == 0)
        set_state(n.jump);
      else if (frame >= (state == n.dazed ? 16 : 4))
        set_state(n.idle);
      return;
    case pn::ride: case pn::ride_canter: case pn::ride_slow:
      if (frame % 16 == 0 && game_link::is_player(*this)) game_link::play_haptic(n.player_ride);
      return;
    case pn::fallen: case pn::prone: case pn::bed: case pn::dead_and_gone:
      if (input_vector.y < 0) {
        // An up press does not raise the dead_and_gone state, or a fallen humanoid with no hit
        // points, or one without the get_up ability.
        if (state != n.dead_and_gone && !(hp == 0 && state == n.fallen) && (caps & abilities::get_up))
          set_state(state == n.bed ? n.bed_get_up : n.arise);
      } else if (frame > 255 && (caps & abilities::sleep) && !(caps & abilities::game_over) && state != n.prone) {
        // Nothing here resets frame or leaves the state, so the event repeats on each update for
        // as long as the conditions hold.
        send_event(n.sleep);
      }
      return;
    case pn::hit:
      move_x_at_velocity(*this);
      if (apply_gravity(*this, false) == 1) {
        play_configurable_sound(qstring("knockdown_sound"), qstring());
        set_state(n.fallen);
      }
      return;
    case pn::attack: case pn::duck_attack: attack_state(); return;
    case pn::draw: draw_state(); return;
    case pn::sheathe:
      // Sheathing is timed backwards: update takes 2 off frame before this check, so the end is at
      // zero or below. Losing the ground ends it early.
      if (frame <= 0 || apply_gravity(*this, false) == 0) {
        set_state(n.idle);
        // Undoes the curse that draw_state sets; a zero count reads as inactive.
        if (item_count(n.cursed_sword) != 0) status_effects[n.cursed] = 0;
      }
      return;
    case pn::ascend: ascend_state(); return;
    case pn::climb: climb_state(); return;
    case pn::play_flute: play_flute_state(); return;
    case pn::dance: dance_state(); return;
    default: return;
  }
}

// Runs on each update of attack and duck_attack: picks the picture, works out the damage, lands
// one blow at the strike frame and later leaves the state. frame is left alone when the picture
// changes in mid-swing, so the timing of the blow holds.
void humanoid::attack_state() {
  const detail::humanoid_names& n = names();
  const bool on_ground = apply_gravity(*this, false) == 1;
  if (state == n.attack) {
    animation = on_ground ? n.attack : n.jump_attack;
    animation_finished = false;  // the image's frame timer starts again
  } else if (!on_ground) {
    // A duck attack in the air goes on as an attack; the state is renamed, not entered.
    animation = n.jump_attack;
    // From here the swing also ends as an attack, in idle or jump instead of duck.
    state = n.attack;
  }
  // A sword in the inventory replaces this base, and the first match wins: holy, then cursed, then
  // magic. Holding both cursed and magic gives 3. Might and damage_bonus are added afterwards, so
  // magic with might and a bonus of 1 gives 4 + 2 + 1 = 7.
  std::int32_t damage = fighter_type == n.axe ? 4 : 2;
  if (item_count(n.holy_sword) != 0)
    damage = 5;
  else if (item_count(n.cursed_sword) != 0)
    damage = 3;
  else if (item_count(n.magic_sword) != 0)
    damage = 4;
  const auto effect = status_effects.find(n.potion_might);
  if (effect != status_effects.end() && effect->second != 0) damage += 2;
  damage += damage_bonus;

  // With inv_animation_speed 6 the blow falls at frame 12, or 24 for an axe. The product has to be
  // a whole number, as it is compared with frame for equality; 5/2 times 2 gives frame 5.
  const boost::rational<std::int32_t> strike = inv_animation_speed * (fighter_type == n.axe ? 4 : 2);
  if (strike.denominator() == 1 && strike.numerator() == frame) {
    // Keeps this object referenced while the hit and the event run other code.
    const gc_ptr<humanoid> self(this);
    const int result = attack_with_hit_zone(n.physical, damage);
    // Drawn whichever sound follows, so each blow uses the same number of random draws here.
    const std::string digit = std::to_string(1 + random(4));
    if (result == 1)
      play_sound(n.sword_swing);
    else if (result == 2)
      play_sound(qstring("sword_hit_impact_0" + digit));
    else
      play_sound(qstring("whoosh_weapon_knife_swing_0" + digit));
    send_event(n.do_attack);
    return;
  }
  const bool long_weapon = fighter_type == n.spear || fighter_type == n.magic_staff;
  // At inv_animation_speed 6 the limit is 54 frames, or 66 for the two long weapons. A duck_attack
  // that gets here is on the ground, since the branch above renames it in the air.
  if (reached_tick(frame, inv_animation_speed * (long_weapon ? 11 : 9))) {
    if (state == n.duck_attack)
      set_state(n.duck);
    else
      set_state(on_ground ? n.idle : n.jump);
  }
}

// The draw0 animation takes 32 frames, the other 64 with the sound at its midpoint. Losing the
// ground cuts either short, but the sword still counts as drawn.
void humanoid::draw_state() {
  const detail::humanoid_names& n = names();
  const bool one_handed = animation == n.draw0;
  if (!one_handed && frame == 32) {
    play_sound(n.unsheathe);
    return;
  }
  if (frame < (one_handed ? 32 : 64) && apply_gravity(*this, false) == 1) return;
  // update counts this down by one each time, and on_the_ground allows no running while it is
  // nonzero.
  if (item_count(n.cursed_sword) != 0) status_effects[n.cursed] = 4096;
  animation_finished = false;
  // Variants 2 and 3 are what is_armed takes as a drawn sword, facing right and left.
  variant = dir ? 2 : 3;
  if (!one_handed) add_flags(entity_flags::block_attacks);
  set_state(n.idle);
  send_event(n.draw);
}

// Called once from timed_state. substate names the item and selects the effect; the eat_egg state
// uses up an egg whatever substate holds.
void humanoid::consume() {
  const detail::humanoid_names& n = names();
  if (state == n.eat_egg)
    lose_item(n.egg, 1);
  else
    lose_item(substate, 1);
  switch (substate.id()) {
    case pn::sleeping_pill: caps |= abilities::sleep; break;
    case pn::potion_ghoul: update_achievement(n.drank_ghoul_potion, -1); break;
    case pn::potion_healing: hp = mhp; break;
    default: {
      // Other items become a status effect under their own name. A new entry starts at zero and a
      // repeated dose adds to what is left; the 64-bit sum stops at INT32_MAX instead of wrapping.
      std::int32_t& left = status_effects[substate];
      left = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{left} + detail::difficulty_frames(), INT32_MAX));
      break;
    }
  }
  if (const char* text = consumption_text(substate)) show_text_overlay(istring(text));
}

// The humanoid stays put while the animation plays, then moves one step of 128 units ahead and up
// at once. finish_update eases the camera over the same number of ticks, so both must use
// ascend_frame_count.
void humanoid::ascend_state() {
  const detail::humanoid_names& n = names();
  if (!reached_tick(frame, inv_animation_speed * ascend_frame_count())) return;
  const vector<int, 2> offset{dir ? 128 : -128, -128};
  teleport(*this, pos + offset, false);
  if (carried_object) teleport(*carried_object, carried_object->pos - offset, false);
  velocity = {0, 0};
  const bool toward = dir ? input_vector.x > 0 : input_vector.x < 0;
  if (toward && step_is_free(dir ? 1 : -1)) {
    // With the direction still held and another step free, the state restarts in place, which
    // makes a staircase one continuous climb.
    frame = 0;
    animation_finished = false;
  } else {
    set_state(n.idle);
  }
}

void humanoid::climb_state() {
  const detail::humanoid_names& n = names();
  if (!reached_tick(frame, inv_animation_speed * 11)) return;
  // hold_ledge found this same extent free before it entered climb. The extent comes from the
  // current image, so it is read before the state changes. finish_update relies on the same 11
  // ticks.
  teleport(*this, pos + frame_extent(), false);
  set_state(n.idle);
}

void humanoid::play_flute_state() {
  const detail::humanoid_names& n = names();
  const gc_ptr<humanoid> self(this);
  if (const gc_ptr<level_state> level = get_level_state()) {
    for (const qstring& e : frame_music_events()) {
      if (e.empty() || !find_particle_def(e)) continue;
      // Particles use one eighth of the position scale: y 800 becomes 100 - 8 = 92.
      make_particle(e, {timed_floor_div8(pos.x), timed_floor_div8(pos.y) - 8}, layer, {0, -16}, self)->enter_level(level);
    }
  }
  if (!is_music_finished()) {
    // Any input or a loss of ground breaks off the tune, and then neither of the end events below
    // is sent.
    if (apply_gravity(*this, false) == 0 || input_vector != vector<int, 2>{0, 0}) set_state(n.idle);
    return;
  }
  set_state(n.idle);
  if (const gc_ptr<level_state> level = get_level_state()) {
    const gc_ptr<event> heard = make_event(n.hear_flute_music_end);
    heard->set_argument(n.musician, quillon::value(self));
    heard->set_argument(n.song, quillon::value(substate));
    level->send_zone_event(get_zone(), this, heard);
  }
  send_event_with_argument(n.play_flute_music_end, n.song, quillon::value(substate));
}

void humanoid::dance_state() {
  const detail::humanoid_names& n = names();
  // Takes back a frame on each update, as the music events below set the pose outright. No branch
  // here ends the dance.
  --frame;
  animation_finished = false;
  const std::string& prefix = n.dance_prefix.text();
  for (const qstring& e : frame_music_events()) {
    const std::string& text = e.text();
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t last = text.rfind('_');
    std::int32_t number = 0;
    const char* first = text.data() + last + 1;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(first, end, number);
    // An event reads as prefix, pose, underscore, number: after the prefix, spin_12 shows pose
    // spin at frame 12. Rejected are an underscore inside the prefix, an empty number and trailing
    // characters as in spin_1x.
    if (last < prefix.size() || first == end || parsed.ec != std::errc() || parsed.ptr != end) {
      log_error("Dance event without a frame number: %s", text);
      continue;
    }
    // If several events match in one update, the last one decides the pose.
    animation = qstring(text.substr(prefix.size(), last - prefix.size()));
    frame = number;
  }
}

}  // namespace fenmoor::tallow::brindle
