#pragma once
// The interned names the humanoid's files compare and send (internal to the library).

#include <boost/rational.hpp>

#include "quillon/value.hpp"
#include "util/predefined_names.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {
class entity;
}

namespace fenmoor::tallow::brindle::detail {

struct humanoid_names {
#define FENMOOR_HUMANOID_NAME(n) qstring n{#n};
#define FENMOOR_HUMANOID_NAMES(X)                                                                          \
  X(caps) X(emotion) X(interact_flag) X(substate) X(status_effects) X(carried_object) X(fighter_type)      \
  X(reaction_time) X(base_mhp) X(heart_pieces) X(xp) X(invincibility_frames) X(z) X(jump_start_y)         \
  X(camera_y_dir) X(regeneration_counter) X(infravision_active) X(damage_bonus) X(wet_items) X(cursed)    \
  X(sword_drawn) X(sleepy) X(runny) X(idle) X(jump) X(walk) X(run) X(look_up) X(duck) X(duck_defend)     \
  X(defend) X(defend_up) X(knockback) X(drop) X(retreat) X(hang) X(climb) X(ascend) X(attack)            \
  X(duck_attack) X(jump_attack) X(draw) X(sheathe) X(swim) X(hit) X(prone) X(fallen)           \
  X(dead_and_gone) X(post_jump) X(pre_jump) X(dazed) X(arise) X(bed) X(bed_get_up) X(bed_sit_up)        \
  X(bed_lie_down) X(bed_sit) X(bed_awake) X(chair_sit) X(drink) X(eat_egg) X(cheer) X(cringe) X(cast)     \
  X(start_cast) X(play_flute) X(dance) X(blink) X(ride) X(ride_slow) X(ride_canter) X(mounted)           \
  X(invisible) X(downcast) X(draw0) X(draw1) X(jump0) X(jump1) X(jump2) X(jump0_5) X(jump1_5)  \
  X(ravo) X(sword) X(axe) X(spear) X(magic_staff) X(shield) X(physical) X(fire) X(thorn) X(poison_gas)   \
  X(potion_breath) X(potion_protection) X(potion_fire_resistance) X(ring_fire_resistance)               \
  X(potion_speed) X(ring_speed) X(potion_infravision) X(potion_might) X(potion_healing) X(potion_ghoul)  \
  X(sleeping_pill) X(cursed_sword) X(holy_sword) X(magic_sword) X(zurud_sword) X(boots_of_jumping)      \
  X(take_damage) X(hit_sound) X(die) X(interrupt_casting) X(player_hit) X(player_knockback)             \
  X(player_ride) X(do_hit) X(attackee) X(body_part) X(dark) X(non_combat) X(use_lighter)                 \
  X(walk_lighter) X(fidget) X(land_sound) X(dust_whirl) X(knockdown_sound) X(do_attack) X(start_casting) \
  X(finish_casting) X(sleep) X(egg) X(musician) X(song) X(hear_flute_music_end) X(play_flute_music_end) \
  X(hear_flute_music_begin) X(play_flute_music_begin) X(pray) X(think) X(emote) X(talk_to) X(gain_status) \
  X(gain_xp) X(pick_up) X(drop_carried_object) X(pick_up_loose_object) X(mount) X(dismount) X(get_up)    \
  X(attack_override) X(cast_spell) X(collapse) X(sit_up) X(carried) X(lantern) X(player_lantern_used)    \
  X(drank_ghoul_potion)
  FENMOOR_HUMANOID_NAMES(FENMOOR_HUMANOID_NAME)
#undef FENMOOR_HUMANOID_NAME
  qstring float_{"float"};
  qstring ash{"ash"};
  qstring sizzle{"cooking_sizzle_burn_fry_02"};
  qstring branch_break{"wood_tree_branch_break_03"};
  qstring default_hit_sound{"kick_soft_jab_impact_01"};
  qstring unsheathe{"knife_unsheathe_03"};
  qstring sword_swing{"sword_swing"};
  qstring boing{"cartoon-sounds-spring-boing-01"};
  qstring chime{"chime_tinkle_wood_bell_positive_05"};
  qstring bad_end{"bad_end:default"};
  qstring caps_prefix{"caps_"};
  qstring dance_prefix{"dance_"};
};

const humanoid_names& names();

// The frames a consumed potion adds and a protection potion spends per blow: 65536 shifted right
// by the game's difficulty (held to 0..6).
std::int32_t difficulty_frames();

// The script language's truthiness: null, false, 0, 0.0, the empty string and a null object are
// false.
bool truthy(const quillon::value& v);
// Whether the property of the entity's zone in its running level is true (false outside a level).
bool zone_flag(const entity& e, const qstring& property);

// frame / (speed x n) as an exact fraction (speed a rational number of ticks per image).
inline bool reached_tick(std::int32_t frame, const boost::rational<std::int32_t>& end) {
  // A whole end tick is reached when frame equals it; any end tick is passed when frame exceeds its
  // integer part.
  if (end.denominator() == 1 && frame == end.numerator()) return true;
  return frame > boost::rational_cast<std::int32_t>(end);
}

}  // namespace fenmoor::tallow::brindle::detail
