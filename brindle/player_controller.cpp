#include "brindle/player_controller.hpp"

#include <algorithm>

#include "brindle/game_link.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/humanoid_names.hpp"
#include "brindle/props/portable.hpp"
#include "core/serialization/serializable_class.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/overlay.hpp"

namespace fenmoor::tallow::brindle {

namespace {

const serializable_class_for<player_controller> player_controller_class("brindle::player_controller");

// The input actions the controller reads.
namespace act {
constexpr int left = 0, right = 1, up = 2, down = 3, jump = 4, defend = 5, attack = 6, inventory = 7;
constexpr int yes = 11, no = 12;
}

struct controller_names {
  qstring attack{"attack"};
  qstring jump{"jump"};
  qstring sheathe{"sheathe"};
  qstring draw{"draw"};
  qstring shield{"shield"};
  qstring raise_shield{"raise_shield"};
  qstring duck{"duck"};
  qstring drop{"drop"};
  qstring inventory{"inventory"};
  qstring inventory_forbidden{"inventory_forbidden"};
  qstring use{"use"};
};
const controller_names& player_controller_name_table() {
  static const controller_names n;
  return n;
}

// Pressed this tick, by the record of all devices.
bool pressed(int a) {
  const auto record = input_sys::player_actions.find(-1);
  return record != input_sys::player_actions.end() && record->second[static_cast<std::size_t>(a)];
}

bool inventory_forbidden() {
  if (!get_game()) return false;
  return detail::truthy(game::get_game_var(player_controller_name_table().inventory_forbidden));
}

// Whether the controls belong to something else this tick.
bool controls_idle() {
  if (!game::in_game || game::cutscene_depth != 0 || overlay_takes_input()) return true;
  const gc_ptr<game_state> g = get_game();
  if (g && g->current_level_state) {
    for (const auto& bubble : g->current_level_state->speech_bubbles)
      if (bubble && !bubble->passive) return true;
  }
  return false;
}

bool owns(const character& c, std::size_t index) {
  const std::vector<qstring>& order = item_type_order();
  return index < order.size() && c.item_count(order[index]) != 0;
}

// From the index, stepping by d (wrapping at both ends), the first owned item type: the index
// itself when d is 0 and it is owned. -1 after one pass over the order without one.
std::int32_t find_owned(const character& c, std::int32_t from, std::int32_t d) {
  const auto size = static_cast<std::int32_t>(item_type_order().size());
  if (size == 0) return -1;
  const std::int32_t step = d == 0 ? 1 : d;
  std::int32_t i = from;
  if (d != 0) i = ((i + d) % size + size) % size;
  for (std::int32_t tries = 0; tries < size; ++tries) {
    i = (i % size + size) % size;
    if (owns(c, static_cast<std::size_t>(i))) return i;
    i += step;
  }
  return -1;
}

void use_selected_item() {
  const std::vector<qstring>& order = item_type_order();
  const std::int32_t s = game::current_inventory_item;
  if (s < 0 || static_cast<std::size_t>(s) >= order.size()) return;
  raise_item_event(get_item_type(order[static_cast<std::size_t>(s)]), player_controller_name_table().use);
}

}  // namespace

player_controller::player_controller(deserializer& in) : character_controller(in) {}
player_controller::~player_controller() = default;

gc_ptr<player_controller> player_controller::create() { return gc_new<player_controller>(); }

void player_controller::update(const gc_ptr<character>& c) {
  const controller_names& n = player_controller_name_table();
  if (!c) return;
  const gc_ptr<humanoid> h = dynamic_pointer_cast<humanoid>(c);
  // No strike is possible from the floor, and showing "attack" there would close the hint that
  // tells how to get up (only one hint bubble shows at a time) on the very next tick.
  if (h && h->is_armed() && !h->is_lying_down())
    show_hint(n.attack);
  else
    close_hint_bubbles(n.attack);
  c->input_flags = 0;

  if (controls_idle()) {
    game::current_inventory_item = -1;
    c->input_vector = {0, 0};
    return;
  }
  if (game::current_inventory_item >= 0) {
    c->input_vector = {0, 0};
    bar_step(c);
    return;
  }

  // A direction held now, or pressed since the last update: in slow mode a tap may have come and
  // gone in the tick the update skipped, and only the record keeps it.
  const auto toward = [](int a) { return input_sys::action_held(a) || pressed(a) ? 1 : 0; };
  c->input_vector = {toward(act::right) - toward(act::left), toward(act::down) - toward(act::up)};
  if (c->input_vector.y == -1 && c->item_count(n.shield) != 0) dismiss_hint(n.raise_shield);
  if (c->input_vector.y == 1) dismiss_hint(n.duck);

  if (pressed(act::jump)) {
    dismiss_hint(n.jump);
    jump_armed = true;
  }
  if (pressed(act::attack)) c->handle_signal(n.attack);

  if (pressed(act::inventory) && game::is_playing() && !inventory_forbidden() && h) {
    if (h->carried_object) {
      h->drop_carried_object(false);
      dismiss_hint(n.drop);
    } else if (h->is_armed() || h->state == n.draw) {
      h->handle_signal(n.sheathe);
      dismiss_hint(n.sheathe);
    } else if (!h->inventory.empty()) {
      dismiss_hint(n.inventory);
      game::current_inventory_item = 0;
    }
  }

  if (input_sys::action_level(act::defend) != 0) c->input_flags |= 0x1;
  if (input_sys::tap_walk &&
      std::abs(input_sys::action_level(act::right) - input_sys::action_level(act::left)) == 1)
    c->input_flags |= 0x1;

  // A tap released before this update still jumps once: its press is in the record.
  if ((input_sys::action_level(act::jump) != 0 || pressed(act::jump)) && jump_armed)
    c->handle_signal(n.jump);
  else
    jump_armed = false;
}

void player_controller::bar_step(const gc_ptr<character>& c) {
  std::int32_t& selection = game::current_inventory_item;
  if (!c || c->inventory.empty() || !game::is_playing() || inventory_forbidden()) {
    selection = -1;
    return;
  }
  const std::vector<qstring>& order = item_type_order();
  const auto size = static_cast<std::int32_t>(order.size());
  std::int32_t owned = 0, before = 0;
  for (std::int32_t i = 0; i < size; ++i) {
    if (!owns(*c, static_cast<std::size_t>(i))) continue;
    ++owned;
    if (i < selection) ++before;
  }

  const box<int, 2> clip = glasswing::current_clip_box();
  const std::int32_t x0 = clip.min.x, x1 = clip.max.x;
  const box<int, 2> bar{{x0, clip.max.y - 48}, {x1, clip.max.y}};
  const std::int32_t centre = x0 + floor_div(x1 - x0, 2);
  std::int32_t& scroll = game::inventory_scroll;

  std::int32_t d = 0;
  bool used_by_mouse = false;
  const vector<int, 2> mouse = input_sys::mouse_position;
  if (mouse.x >= bar.min.x && mouse.x < bar.max.x && mouse.y >= bar.min.y && mouse.y < bar.max.y) {
    const bool left_edge = mouse.x <= x0 + 7;
    const bool right_edge = mouse.x >= x1 - 8;
    if (left_edge) scroll += 1;
    if (right_edge) scroll -= 1;
    const bool clicked = (input_sys::mouse_buttons_pressed & 1) != 0;
    if (left_edge || right_edge || input_sys::mouse_motion != vector<int, 2>{0, 0} || clicked) {
      const std::int32_t slot = (mouse.x - scroll) / 32;
      std::int32_t k = 0;
      for (std::int32_t i = 0; i < size; ++i) {
        if (!owns(*c, static_cast<std::size_t>(i))) continue;
        if (k == std::max(slot, 0)) {
          selection = i;
          break;
        }
        ++k;
      }
    }
    if (clicked) {
      use_selected_item();
      selection = -1;
      used_by_mouse = true;
    }
  }

  if (!used_by_mouse) {
    // The searches give up after one pass: an order without an owned item closes the bar.
    selection = find_owned(*c, selection, 0);
    if (selection < 0) return;
    d = (input_sys::action_repeat(act::right) ? 1 : 0) - (input_sys::action_repeat(act::left) ? 1 : 0);
    if (d != 0) {
      selection = find_owned(*c, selection, d);
      if (selection < 0) return;
    }
    if (pressed(act::inventory) || pressed(act::no)) {
      selection = -1;
    } else if (pressed(act::yes)) {
      use_selected_item();
      selection = -1;
    }
  }

  if (32 * owned > x1 - x0) {
    const std::int32_t target = centre - 16 - 32 * before;
    if (d == -1 && target > scroll) scroll = std::min(scroll + 32, target);
    if (d == 1 && target < scroll) scroll = std::max(scroll - 32, target);
    scroll = std::max(scroll, x0 - 32 * before);
    scroll = std::min(scroll, x1 - 32 - 32 * before);
    scroll = std::min(scroll, x0);
    scroll = std::max(scroll, x1 - 32 * owned);
  } else {
    scroll = centre - 16 * owned;
  }
}

}  // namespace fenmoor::tallow::brindle
