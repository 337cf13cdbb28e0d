#pragma once
// The interned names the level devices (elevators, switches, platforms, the train, grates, holes,
// traps and tile slots) compare and write, made once: states, sprite sets, sounds and variables.

#include "util/qstring.hpp"

namespace fenmoor::tallow::brindle::props::detail {

struct device_names {
  // states
  qstring idle{"idle"}, on{"on"}, off{"off"};
  qstring open{"open"}, opened{"opened"}, close{"close"}, closed{"closed"};
  qstring attack{"attack"}, retract{"retract"};
  qstring move{"move"}, stop{"stop"}, bg{"bg"};
  // sprite sets and sprite layers
  qstring elevator_button{"elevator_button"}, elevator_door{"elevator_door"};
  qstring elevator_floor_display{"elevator_floor_display"}, elevator_platform{"elevator_platform"};
  qstring platform{"platform"}, wall_switch{"wall_switch"}, eye_switch{"eye_switch"};
  qstring train{"train"}, train_door{"train_door"};
  qstring hgrate{"hgrate"}, vgrate{"vgrate"}, hole{"hole"};
  qstring hspear_trap{"hspear_trap"}, vspear_trap{"vspear_trap"}, tip{"tip"};
  qstring spike_ball{"spike_ball"}, thorn_bush{"thorn_bush"}, tile_null{"tile_null"};
  // sounds
  qstring button_click{"ui_button_simple_click_01"}, bell{"elevator-bell-ding-01"};
  qstring lever_on{"switch_button_push_on_off_01"}, lever_off{"switch_button_push_on_off_02"};
  qstring track_click{"switch_button_push_on_off_01_quiet"};
  qstring grate_slide{"manhole_metal_slide_door_open_close_1"};
  qstring spear_shot{"bow_crossbow_arrow_shoot_type2_03"}, tile_click{"Backgammon Piece 21"};
  // damage, events, variables and attributes
  qstring physical{"physical"}, thorn{"thorn"}, trigger{"trigger"}, tile{"tile"};
  qstring elevator{"elevator"}, velocity{"velocity"}, train_velocity{"train_velocity"};
  qstring train_doors_open{"train_doors_open"}, dir{"dir"}, speed{"speed"}, pattern{"pattern"};
  qstring elevator_id{"elevator_id"}, floor_id{"floor_id"}, current_floor{"current_floor"};
  qstring var_id{"var_id"}, tall{"tall"}, negated{"negated"}, axis{"axis"};
  qstring wait_ticks{"wait_ticks"}, descended{"descended"}, doors{"doors"}, parts{"parts"}, length{"length"};
  qstring stop_tag{"Rs"}, jump_tag{"Rj"};
};

inline const device_names& names() {
  static const device_names n;
  return n;
}

}  // namespace fenmoor::tallow::brindle::props::detail
