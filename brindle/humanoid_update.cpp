// The humanoid's frame step: bookkeeping, locomotion (walking, running, jumping, falling, ledges,
// ducking, defending, looking up, swimming) and the exit step that runs on every way out.

#include <cstdlib>

#include "brindle/actions.hpp"
#include "brindle/game_link.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/humanoid_names.hpp"
#include "brindle/props/portable.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::brindle {

namespace {

using detail::names;

// Looks the effect up without inserting it. A missing entry and a zero count both mean inactive,
// while a negative count is active.
bool update_effect_active(const std::unordered_map<qstring, std::int32_t>& effects, const qstring& name) {
  const auto found = effects.find(name);
  return found != effects.end() && found->second != 0;
}

// Corrects the truncated quotient when the signs differ and something is left over: -7 by 2 gives
// -3, then -4.
std::int64_t update_floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Widened before multiplying, so that the squares and cubes in finish_update are formed in 64
// bits.
boost::rational<std::int64_t> wide(const boost::rational<std::int32_t>& r) {
  return {r.numerator(), r.denominator()};
}

}  // namespace

namespace detail {

// The property is evaluated as an expression with 0 as the fallback, so an unset flag is false. An
// entity outside a level also gets false.
bool zone_flag(const entity& e, const qstring& property) {
  const gc_ptr<level_state> level = e.get_level_state();
  if (!level) return false;
  return truthy(eval_property(level->get_zone_info(e.get_zone()).properties, property, quillon::value(0)));
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// support operations

vector<int, 2> humanoid::frame_extent() const {
  // Bounds are scaled by 8 to position units. An image 20 wide and 32 high gives {160, -256}
  // facing right and {-160, -256} facing left; negative y is up. The result changes with the
  // current image.
  const box<int, 2>& b = current_frame().bounds;
  const std::int32_t width = 8 * (b.max.x - b.min.x);
  return {dir ? width : -width, -8 * (b.max.y - b.min.y)};
}

// Only the sword can be put away, so its variant decides. Any other fighter type counts as armed
// all the time, and an empty one never does.
bool humanoid::is_armed() const {
  const detail::humanoid_names& n = names();
  if (fighter_type.empty()) return false;
  if (fighter_type != n.sword) return true;
  return variant == 2 || variant == 3;
}

bool humanoid::is_lying_down() const {
  const detail::humanoid_names& n = names();
  return state == n.fallen || state == n.prone || state == n.bed || state == n.dead_and_gone;
}

bool humanoid::in_combat_mode() const {
  // Carrying something or having the breathing point under water rules combat out first, even
  // during a fight or a cutscene. Those two in turn override the zone's flag.
  if (carried_object) return false;
  if (is_breathe_point_underwater()) return false;
  if (game_link::combat() || game_link::cutscene_depth() > 0) return true;
  return !detail::zone_flag(*this, names().non_combat);
}

void humanoid::drop_carried_object(bool splash) {
  if (!carried_object) return;
  // This copy keeps the object referenced until it has been placed, detached and told of the drop;
  // the member is cleared only after on_dropped. The variant then returns to the unarmed pair, 0
  // for right and 1 for left.
  const gc_ptr<props::portable> object = carried_object;
  move_by(*object, pos - object->pos);
  remove_child(object);
  object->on_dropped(splash);
  carried_object = nullptr;
  variant = dir ? 0 : 1;
  animation_finished = false;
}

void humanoid::pick_up_loose_object() {
  if (carried_object || !in_world()) return;
  // Takes the first portable found, so the order of find_overlapping decides between several.
  for (const gc_ptr<entity>& e : find_overlapping(layer)) {
    if (const gc_ptr<props::portable> p = dynamic_pointer_cast<props::portable>(e)) {
      pick_up(p);
      return;
    }
  }
}

// Shared by ascend_state and finish_update, which must agree on the length. The sprite list must
// not be empty.
std::int32_t humanoid::ascend_frame_count() const { return sprites.front().sprite_id == names().ravo ? 8 : 4; }

bool humanoid::has_sword() const {
  const detail::humanoid_names& n = names();
  for (const qstring* s : {&n.sword, &n.zurud_sword, &n.magic_sword, &n.cursed_sword, &n.holy_sword})
    if (item_count(*s) != 0) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// the frame step

void humanoid::update() {
  // Declared before the guard and therefore destroyed after it, so the reference is still held
  // while finish_update runs.
  const gc_ptr<humanoid> self(this);
  // The exit step runs on every way out; its own failure is logged so that it never replaces an
  // error of the body (or throws while one unwinds).
  struct exit_step {
    humanoid& h;
    ~exit_step() {
      try {
        h.finish_update();
      } catch (...) {
        log_current_exception();
      }
    }
  } guard{*this};

  const detail::humanoid_names& n = names();
  bool infravision = false;
  if (game_link::is_player(*this) && update_effect_active(status_effects, n.potion_infravision))
    infravision = detail::zone_flag(*this, n.dark);
  // Bounds are recomputed only when the effect switches on or off.
  if (infravision != infravision_active) {
    infravision_active = infravision;
    update_bounds();
  }
  // The counter comes last in the chain, so it runs only while the humanoid is alive and wounded.
  // Each 256 such updates restore one hit point.
  if ((caps & abilities::regenerate) && hp > 0 && hp < mhp && --regeneration_counter <= 0) {
    regeneration_counter = 256;
    ++hp;
  }
  if (caps & abilities::restrict_combat) {
    if (game_link::combat())
      add_flags(entity_flags::restrict_zone);
    else
      remove_flags(entity_flags::restrict_zone);
  }
  // Set ahead of character::update so that its step already sees the breath.
  if (update_effect_active(status_effects, n.potion_breath)) breathing = true;
  if (state != n.ride && state != n.ride_slow && state != n.ride_canter) character::update();
  // Ends the step before effects count down or the state runs; the exit step still takes place.
  if (z == 0) return;
  if (is_thinking() && input_vector != vector<int, 2>{0, 0}) dismiss_speech_bubbles();
  if (state == n.sheathe) {
    // Runs the sheathing animation backwards; timed_state waits for frame to reach zero.
    frame -= 2;
    animation_finished = false;
  }
  // Zero stays zero, and INT32_MIN is never counted down, which makes it a lasting effect. As this
  // precedes run_state, an effect at 1 is already over for the state code of this update.
  for (auto& effect : status_effects)
    if (effect.second != 0 && effect.second != INT32_MIN) --effect.second;
  run_state();
}

void humanoid::run_state() {
  switch (state.id()) {
    case pn::idle:
      // False means that a fidget handler has left idle, so locomotion must not go on with the old
      // state.
      if ((caps & abilities::fidget) && !fidget_check()) return;
      locomotion();
      return;
    case pn::jump: case pn::walk: case pn::look_up: case pn::run: case pn::duck: case pn::duck_defend:
    case pn::defend: case pn::defend_up: case pn::knockback: case pn::drop: case pn::retreat: case pn::hang:
      locomotion();
      return;
    default:
      timed_state();
      return;
  }
}

bool humanoid::fidget_check() {
  const detail::humanoid_names& n = names();
  if (game_link::cutscene_depth() > 0 || is_thinking() || is_speaking() || overlay_takes_input()) {
    // Moves past the trigger at 256, which is tested by equality, so no fidget fires the moment
    // the dialogue or cutscene ends.
    if (frame <= 256) frame = 257;
    return true;
  }
  if (frame != 256) return true;
  // Restarts the wait even when a selected item or a speech bubble holds the event back, so the
  // next chance comes 256 frames later.
  frame = 0;
  animation_finished = false;
  const gc_ptr<level_state> level = get_level_state();
  if (game_link::selected_inventory_item() < 0 && (!level || level->speech_bubbles.empty())) {
    send_event(n.fidget);
    // The event may have run a handler that changed the state.
    if (state != n.idle) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// locomotion

void humanoid::locomotion() {
  const detail::humanoid_names& n = names();
  // jump_start_y serves as the camera height. Looking up raises it by 8 per update, as far as the
  // higher of the two limits: with the zone top at 0 and pos.y at 3000 that is min(256, -1096) =
  // -1096. The sums are 64-bit so that positions near the edge of the range do not wrap.
  if (state == n.look_up) {
    const std::int64_t zone_top = zone_info().min.y;
    const std::int64_t limit = std::min<std::int64_t>(zone_top + 256, std::int64_t{pos.y} - 4096);
    jump_start_y = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{jump_start_y} - 8, limit));
  }
  const bool defending =
      (input_flags & 1) && item_count(n.shield) != 0 && fighter_type == n.sword && in_combat_mode();
  // The shield is decided afresh on each update, and swaps only within the ducking pair and the
  // standing pair.
  if (state == n.duck || state == n.duck_defend)
    set_state(defending ? n.duck_defend : n.duck);
  else if (state == n.idle || state == n.defend)
    set_state(defending ? n.defend : n.idle);

  bool lighter_lit = false;
  bool may_run = true;
  // The lighter is known by its animation, not by a state. Water puts it out and brings back the
  // state's own picture, with retreat borrowing the one for walk; while it is lit, running is off.
  if (animation == n.use_lighter || animation == n.walk_lighter) {
    if (is_underwater(0)) {
      animation = state == n.retreat ? n.walk : state;
      animation_finished = false;
    } else {
      lighter_lit = true;
      may_run = false;
    }
  }
  if (!(caps & abilities::run) || (input_flags & 1) || (carried_object && carried_object->slows_carrier()))
    may_run = false;
  // Grabbing needs free hands, and holding down lets the humanoid fall past a ledge.
  const bool may_grab_ledge =
      !is_armed() && (caps & abilities::ledge_grab) && !carried_object && input_vector.y <= 0;
  // Saved first, because landing is judged by the speed from before gravity and ground contact
  // change it.
  const std::int32_t previous_vy = velocity.y;
  switch (apply_gravity(*this, may_grab_ledge)) {
    case 2: hold_ledge(); return;
    case 0: in_the_air(previous_vy, may_run); return;
    default: on_the_ground(previous_vy, may_run, defending, lighter_lit); return;
  }
}

void humanoid::hold_ledge() {
  const detail::humanoid_names& n = names();
  const vector<int, 2> extent = frame_extent();
  // The way must be free for the full image height up and then, from there, the full width ahead,
  // since climb_state covers both in one teleport.
  const bool free_up = probe_y(*this, pos, extent.y) == extent.y;
  const bool free_ahead = free_up && probe_x(*this, pos + vector<int, 2>{0, extent.y}, extent.x) == extent.x;
  // Otherwise the leading side is lined up with a 256-unit boundary. Facing right at x 1000 with
  // side 40, 1040 rounds down to 1024 and x becomes 984. The move is made only if the way up is
  // free there.
  if (!free_up || !free_ahead) {
    const box<int, 2> local = local_bounding_box();
    const std::int32_t side = dir ? local.max.x : local.min.x;
    std::int32_t x = ((pos.x + side) & ~0xFF) - side;
    if (!dir) x += 256;
    if (probe_y(*this, {x, pos.y}, extent.y) == extent.y) move_by(*this, {x - pos.x, 0});
  }
  set_state(n.hang);
  // Both flags date from before that shift, so a climb made possible by it waits for a later
  // update.
  if (input_vector.y < 0 && free_up && free_ahead) set_state(n.climb);
}

void humanoid::in_the_air(std::int32_t previous_vy, bool may_run) {
  const detail::humanoid_names& n = names();
  // A knockback keeps its course: no turning or steering until it ends.
  if (state != n.knockback) {
    if (input_vector.x > 0) set_facing(true);
    if (input_vector.x < 0) set_facing(false);
    accelerate_x(*this, 2, std::abs(input_vector.x) * (may_run ? 24 : 12));
    if (state == n.run || state == n.walk) {
      // Ground within 128 units, the height of one step, turns walking off an edge into a short
      // drop; anything deeper becomes a jump.
      if (probe_y(*this, pos, 129) < 129) {
        move_y(*this, 32);
        set_state(n.drop);
      } else {
        set_state(n.jump);
      }
    } else if (state != n.drop) {
      set_state(n.jump);
    }
  }
  const bool breath_under = is_breathe_point_underwater();
  // Swimming begins with both tests under water, but then continues for as long as a swimming
  // picture shows, even at the surface.
  if ((is_underwater(0) && breath_under) || animation == n.swim || animation == n.float_) {
    if (state == n.knockback) set_state(n.jump);
    // Going under puts a drawn sword away by switching to the unarmed variants.
    if (breath_under && fighter_type == n.sword && (variant == 2 || variant == 3)) variant = dir ? 0 : 1;
    const qstring pose = input_vector == vector<int, 2>{0, 0} ? n.float_ : n.swim;
    if (animation != pose) {
      animation = pose;
      animation_finished = false;
    }
    if (input_vector.y != 0) accelerate_y(*this, 2, 16 * input_vector.y);
  } else if (state != n.drop) {
    if (animation == n.swim) {
      set_state(n.drop);
    } else {
      // The state stays jump and only the picture follows the vertical speed, negative while
      // rising. At -20 ravo shows jump0_5 and the others jump1.
      const std::int32_t vy = velocity.y;
      const bool ravo = sprites.front().sprite_id == n.ravo;
      if (vy < -32)
        animation = n.jump0;
      else if (vy > 32)
        animation = n.jump2;
      else if (ravo && vy < -16)
        animation = n.jump0_5;
      else if (ravo && vy > 16)
        animation = n.jump1_5;
      else
        animation = n.jump1;
    }
  }
  (void)previous_vy;
  // A knockback that can move no further has hit something and turns into a jump.
  if (move_x_at_velocity(*this) == 0 && state == n.knockback) set_state(n.jump);
}

void humanoid::stand_still(bool defending, bool lighter_lit) {
  const detail::humanoid_names& n = names();
  // A drawn sword is put away before standing idle wherever combat mode is off.
  if (fighter_type == n.sword && is_armed() && !in_combat_mode()) {
    set_state(n.sheathe);
    return;
  }
  set_state(defending ? n.defend : n.idle);
  // Set after set_state so that the state's own picture does not replace it; locomotion recognises
  // the lighter by this name.
  if (lighter_lit) animation = n.use_lighter;
}

bool humanoid::step_is_free(std::int32_t direction) const {
  const std::int32_t d = direction < 0 ? -128 : 128;
  const vector<int, 2> top{pos.x, pos.y - 128};
  // Two tests from 128 units up: the way ahead must be free for a whole step, and one unit ahead
  // there must be ground directly below. From {1000, 2000} facing right they start at {1000, 1872}
  // and {1001, 1872}.
  return probe_x(*this, top, d) == d && probe_y(*this, {pos.x + (d < 0 ? -1 : 1), pos.y - 128}, 1) == 0;
}

void humanoid::on_the_ground(std::int32_t previous_vy, bool may_run, bool defending, bool lighter_lit) {
  const detail::humanoid_names& n = names();
  // A fall of 64 or more ends in post_jump with all speed lost; a softer landing goes on as normal
  // walking or standing.
  if (state == n.jump && !is_underwater(0) && previous_vy > 63) {
    velocity = {0, 0};
    set_state(n.post_jump);
    play_configurable_sound(n.land_sound, qstring());
    // Dust rises only if the landing is lower than the recorded camera height.
    if (jump_start_y < pos.y) {
      if (const gc_ptr<level_state> level = get_level_state()) {
        const vector<int, 2> at{static_cast<int>(update_floor_div(pos.x, 8)),
                                static_cast<int>(update_floor_div(pos.y, 8)) + local_bounds(pos).max.y - 32};
        make_particle(n.dust_whirl, at, layer, {0, 0})->enter_level(level);
      }
    }
    if (game_link::is_player(*this)) game_link::add_camera_snap({0, 64}, 8);
    return;
  }
  if (state == n.knockback) {
    velocity.x = 0;
    set_state(n.dazed);
    return;
  }
  velocity.y = 0;
  if (input_vector.x == 0 && input_vector.y < 0) {
    // interact_flag lets a held key trigger an interaction once. It is cleared with no direction
    // pressed, not by walking. The search comes last, so it does not run in combat or while the
    // flag is set.
    if (!interact_flag && !game_link::combat() && find_interaction_target(false)) {
      // the use action took the press
    } else if (!is_underwater(-1) || is_armed()) {
      if (defending) {
        set_state(n.defend_up);
      } else if (state != n.look_up) {
        // Taken only on entering look_up, from the current view, so that later updates can move it
        // on: a centre of 64000 gives 2256.
        jump_start_y = camera_view().center().y / 32 + 256;
        set_state(n.look_up);
      }
    } else {
      // The slight upward speed gets the humanoid off the ground, so the next updates treat it as
      // airborne.
      velocity.y = -1;
      set_state(n.jump);
    }
    interact_flag = true;
    return;
  }
  if (input_vector.x == 0 && input_vector.y > 0) {
    if (interact_flag) {
      if (state == n.run || state == n.walk) set_state(n.idle);
    } else if (game_link::combat() || !find_interaction_target(true)) {
      // Ducking is the fallback when nothing below can be used, and it lets go of the carried
      // object.
      set_state(n.duck);
      drop_carried_object(false);
    }
    interact_flag = true;
    return;
  }
  if (input_vector.x == 0) {
    interact_flag = false;
    // Friction takes 4 per update without crossing zero, as in 10, 6, 2, 0. The state changes only
    // at a full stop.
    if (velocity.x > 0)
      velocity.x = std::max(velocity.x - 4, 0);
    else if (velocity.x < 0)
      velocity.x = std::min(velocity.x + 4, 0);
    if (velocity.x == 0) {
      // Must precede stand_still, which replaces the duck state: rising from a duck picks up what
      // lies there.
      if (state == n.duck) pick_up_loose_object();
      stand_still(defending, lighter_lit);
    }
    return;
  }

  const bool armed = is_armed();
  // An armed humanoid holding this input keeps its facing, which makes walking the other way a
  // retreat.
  if (!((input_flags & 1) && armed)) set_facing(input_vector.x > 0);
  const bool backing = (input_flags & 1) && (input_vector.x > 0) != dir && armed;
  const bool fast = !update_effect_active(status_effects, n.cursed) && !is_breathe_point_underwater() && may_run;
  const bool potion = update_effect_active(status_effects, n.potion_speed);
  const bool ring = item_count(n.ring_speed) != 0;
  std::int32_t speed = fast ? 24 : 12;
  // Potion or ring alone turns 24 into 32 and 12 into 16; both together give 33 and 17.
  if (potion || ring) speed = speed * 4 / 3;
  if (potion && ring) speed += 1;
  speed *= std::abs(input_vector.x);
  accelerate_x(*this, (potion || ring) ? 6 : 4, backing ? -speed : speed);
  // Fighters stop at each other's bodies, where both blows reach.
  const std::int32_t step = walk_room_before_foe(*this, velocity.x);
  if (step == 0 && velocity.x != 0) {
    velocity.x = 0;
    stand_still(defending, lighter_lit);
    return;
  }
  const std::int32_t moved = walk(*this, step, (input_flags & 2) != 0);
  if (moved == 0) {
    // A blocked walk first tries to step up, never while backing. Failing that, flag 4 turns it
    // into a jump signal, and without the flag the humanoid stands.
    if (!backing && step_is_free(velocity.x < 0 ? -1 : 1)) {
      set_state(n.ascend);
    } else if (!(input_flags & 4)) {
      stand_still(defending, lighter_lit);
    } else {
      handle_signal(n.jump);
    }
    return;
  }
  if (fast) {
    set_state(n.run);
  } else {
    set_state(backing ? n.retreat : n.walk);
    if (lighter_lit && detail::zone_flag(*this, n.dark)) animation = n.walk_lighter;
  }
}

// ---------------------------------------------------------------------------------------------
// the exit step

void humanoid::finish_update() {
  const detail::humanoid_names& n = names();
  const bool in_water = is_underwater(0);
  if (in_water && !inventory.empty())
    for (const auto& [item, count] : inventory)
      if (count != 0) wet_items.insert(item);
  // Items no longer held dry off one per update.
  for (auto it = wet_items.begin(); it != wet_items.end(); ++it) {
    const auto held = inventory.find(*it);
    if (held == inventory.end() || held->second == 0) {
      wet_items.erase(it);
      break;
    }
  }

  std::int64_t target = pos.y;
  if (state == n.ascend) {
    const auto q = boost::rational<std::int64_t>(std::int64_t{frame} * 128) /
                   (wide(inv_animation_speed) * ascend_frame_count());
    // p runs from 0 to 128 and the curve starts gently: 64 gives 4096 * 128 / 8192 = 64, and 128
    // gives 128, exactly the height that ascend_state then adds.
    const std::int64_t p = boost::rational_cast<std::int64_t>(q);
    target -= p * p * (192 - p) / 8192;
  } else if (state == n.climb) {
    const auto u = boost::rational<std::int64_t>(std::int64_t{frame} * 128) / (wide(inv_animation_speed) * 11);
    // The same kind of curve, kept as an exact fraction: u 64 gives w 64 and u 128 gives 128. An
    // image height of -256 is thus half covered, -128, at the midpoint.
    const auto w = u * u * (boost::rational<std::int64_t>(384) - u * 2) / 16384;
    target += update_floor_div(update_floor_div(std::int64_t{frame_extent().y} * w.numerator(), w.denominator()), 128);
  }
  const auto t = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, INT32_MIN, INT32_MAX));

  if (get_zone() != game_link::active_zone()) {
    jump_start_y = t;
    camera_y_dir = 0;
  } else if ((state == n.jump || state == n.attack) && !in_water) {
    camera_y_dir = 1;
    // Larger y is lower, so the camera ignores the rise of a jump and follows only once the
    // humanoid falls below the recorded height.
    jump_start_y = std::max(jump_start_y, t);
  } else if (state == n.look_up) {
    camera_y_dir = -1;
  } else {
    // The camera returns faster from further away, 320 / 32 + 1 = 11 units, and the added 1
    // guarantees that it arrives. The sign of camera_y_dir tells which side it comes from; on
    // reaching the target it locks on with 0.
    const std::int64_t step = std::abs(std::int64_t{t} - jump_start_y) / 32 + 1;
    if (camera_y_dir < 0) {
      const std::int64_t next = jump_start_y + step;
      if (next >= t) {
        jump_start_y = t;
        camera_y_dir = 0;
      } else {
        jump_start_y = static_cast<std::int32_t>(next);
      }
    } else if (camera_y_dir == 0) {
      jump_start_y = t;
    } else {
      const std::int64_t next = jump_start_y - step;
      if (next <= t) {
        jump_start_y = t;
        camera_y_dir = 0;
      } else {
        jump_start_y = static_cast<std::int32_t>(next);
      }
    }
    // Keeps the camera easing upwards during a climb, even if it has just caught up.
    if (state == n.climb) camera_y_dir = 1;
  }
  // Comes last, once the state code has finished moving the humanoid.
  move_carried_object();
}

}  // namespace fenmoor::tallow::brindle
