#include "tallow1/game/driver/hint.hpp"

#include <exception>
#include <unordered_set>
#include <vector>

#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "tallow1/interaction/controls_picture.hpp"
#include "tallow1/interaction/input.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {

gc_ptr<entity> player_character() { return game::get_player_character(); }

// The zone the previous step saw; process-wide.
qstring& previous_zone() {
  static qstring z;
  return z;
}

// The first bubble of the running level that shows a hint.
gc_ptr<speech_bubble> current_hint_bubble(const level_state& level) {
  for (const gc_ptr<speech_bubble_base>& base : level.speech_bubbles) {
    const gc_ptr<speech_bubble> b = dynamic_pointer_cast<speech_bubble>(base);
    if (b && !b->hint_id.empty()) return b;
  }
  return nullptr;
}

// The hints whose words were typed out in a bubble that has closed since (not completed: they come
// back). Shown again, such a hint shows its words at once: typed anew, it started over whenever
// another hint, a pause or its time running out came between two showings, and a player reading
// it at the sun tile's slot saw it begin again at each press of the inventory key. Process-wide,
// emptied with the hints' reset.
std::unordered_set<qstring>& typed_out_hints() {
  static std::unordered_set<qstring> names;
  return names;
}

// Input actions 0 to 9 can complete a hint; the derived ones above them cannot.
constexpr int hint_key_actions = 10;

}  // namespace

namespace game {
std::unordered_set<qstring> seen_hints;
std::int32_t hint_timer = 0;
}  // namespace game

void show_hint(const qstring& name) {
  if (game::seen_hints.count(name)) return;
  const gc_ptr<level_state> level = current_running_level();
  if (!level) return;
  if (const gc_ptr<speech_bubble> shown = current_hint_bubble(*level); shown && shown->hint_id == name) return;
  close_hint_bubbles(qstring());
  const hint_definition& d = find_hint(name);
  if (d.name.empty()) return;
  game::hint_timer = hint_show_ticks;

  bubble_request request;
  request.speaker = player_character();
  request.text = d.text;
  request.passive = true;
  request.style = bubble_style::hint;
  const gc_ptr<speech_bubble> b = dynamic_pointer_cast<speech_bubble>(level->open_speech_bubble(request));
  if (!b) return;
  b->hint_id = d.name;
  // Laid out before the picture came; the drawing lays it out again when it no longer fits.
  b->set_hint_keys(static_cast<std::uint32_t>(d.keys));
  if (typed_out_hints().count(d.name)) {
    b->c = 0;
    b->state = bubble_state::shown;
  }
}

void hold_hint(const qstring& name) {
  show_hint(name);
  const gc_ptr<level_state> level = current_running_level();
  if (!level) return;
  if (const gc_ptr<speech_bubble> shown = current_hint_bubble(*level); shown && shown->hint_id == name)
    game::hint_timer = hint_show_ticks;
}

void prepare_hint_pictures() {
  try {
    for (const auto& [name, d] : hint_table())
      if (d.keys != 0 && !game::seen_hints.count(name)) input_sys::controls_picture(d.keys);
  } catch (const std::exception&) {
    // A keyboard layout that cannot be read fails again where a hint shows, and is reported there.
  }
}

void close_hint_bubbles(const qstring& name) {
  const gc_ptr<level_state> level = current_running_level();
  if (!level) return;
  for (const gc_ptr<speech_bubble_base>& base : level->speech_bubbles) {
    const gc_ptr<speech_bubble> b = dynamic_pointer_cast<speech_bubble>(base);
    if (!b || b->hint_id.empty() || (!name.empty() && b->hint_id != name)) continue;
    if (b->state != bubble_state::typing) typed_out_hints().insert(b->hint_id);
    b->close(true);
    return;  // closing changed the list; only one bubble closes
  }
}

void dismiss_hint(const qstring& name) {
  close_hint_bubbles(name);
  game::seen_hints.insert(name);
}

void update_hints() {
  std::int32_t& timer = game::hint_timer;
  if (timer > 0) {
    --timer;
  } else {
    close_hint_bubbles(qstring());
  }

  const qstring zone = active_zone();
  const bool zone_changed = zone != previous_zone();
  previous_zone() = zone;

  const gc_ptr<level_state> level = current_running_level();
  if (!level) return;
  const gc_ptr<speech_bubble> b = current_hint_bubble(*level);
  if (!b) return;
  // A copy: dismissing may change the hint table's entries through scripts.
  const hint_definition d = find_hint(b->hint_id);
  if (d.name.empty()) return;

  // Steps all run, even when an earlier one closed the bubble; the later closes find nothing.
  if (d.dismiss_on_keys) {
    bool all = true;
    for (int i = 0; i < hint_key_actions; ++i)
      if ((d.keys >> i) & 1) all = all && input_sys::action_pressed(i);
    if (all) dismiss_hint(d.name);
  }
  if (!!d.clear.evaluate()) dismiss_hint(d.name);
  if (!!d.hide.evaluate() || (zone_changed && timer <= hint_zone_change_timer)) close_hint_bubbles(d.name);
}

void write_seen_hints(serializer& out) {
  out.write_field_name(qstring::predefined(pn::seen_hints));
  // In name order: the set's own order changes with the order the names went in.
  write_qstring_set(out, game::seen_hints);
  out.field(qstring::predefined(pn::hint_timer), game::hint_timer);
}

void read_seen_hints(deserializer& in) {
  game::seen_hints.clear();
  const qstring seen = qstring::predefined(pn::seen_hints);
  serialization_detail::decoder& d = in.decoder();
  if (d.next_is_field_name() && d.peek_field_name() == seen) {
    in.expect_field(seen);
    read_qstring_set(in, game::seen_hints);
  }
  in.optional_field(qstring::predefined(pn::hint_timer), game::hint_timer);
}

void reset_hints() {
  game::seen_hints.clear();
  typed_out_hints().clear();
  previous_zone() = qstring();
}

}  // namespace fenmoor::tallow
