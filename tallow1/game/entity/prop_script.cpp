// The prop's events as the level sees them: level handlers bound to its script id, and the "leave"
// and "enter" events of the map cells and zones it crosses.

#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {

// Handlers may move the prop again from every "enter"; a prop bounced back and forth between cells
// by its handlers would otherwise hang the game.
constexpr int max_zone_changes_per_check = 64;

const qstring& entity_name() {
  static const qstring n = qstring::predefined(pn::entity);
  return n;
}

// The definition behind a running level, or null (the title screen's has none).
gc_ptr<level> definition_of(const level_state& running) { return running.level; }

vector<int, 3> cell_of(const prop& p) {
  return {floor_div(p.pos.x, 256), floor_div(p.pos.y, 256), p.layer};
}

}  // namespace

bool prop::handle_event(const gc_ptr<event>& e) {
  const bool result = entity::handle_event(e);
  if (!e || script_id.empty()) return result;
  const gc_ptr<level_state> running = get_level_state();
  if (!running) return result;
  const gc_ptr<level> definition = definition_of(*running);
  if (!definition) return result;
  const qstring key(e->type.text() + "_" + script_id.text());
  if (!definition->event_table.find(key)) return result;

  const gc_ptr<prop> self(this);
  get_game_var(qstring::predefined(pn::this_)) = quillon::value(self);
  const gc_ptr<event> copy = make_event(e->type);
  copy->arguments = e->arguments;
  copy->set_argument(qstring::predefined(pn::type), quillon::value(key));
  copy->set_argument(entity_name(), quillon::value(self));
  definition->event_table.handle(copy);
  return true;
}

void prop::check_zone_change() {
  gc_ptr<level_state> running = get_level_state();
  if (!running) return;
  vector<int, 3> cell = cell_of(*this);
  if (cell == current_cell) return;

  const gc_ptr<prop> self(this);
  const auto post = [&](event_table* table, const char* type) {
    if (table) table->handle(make_event(qstring(type), entity_name(), quillon::value(self)));
  };
  gc_ptr<level> definition = definition_of(*running);
  // The table of the cell being left, by its first tag (the empty tag's table for an untagged cell).
  const auto tag_table = [&](const map_cell& c) -> event_table* {
    return definition ? &definition->get_tag_event_table(c.tags[0][0]) : nullptr;
  };
  const auto zone_table = [&](const qstring& zone) -> event_table* {
    return definition ? &definition->get_zone_info(zone).event_table : nullptr;
  };

  event_table* cell_events = tag_table(running->get_map_cell({current_cell.x, current_cell.y}, current_cell.z));
  for (int changes = 0; running && cell != current_cell; ++changes) {
    if (changes == max_zone_changes_per_check) {
      log_warning("Entity %s keeps changing cells; zone events stopped at cell (%s, %s, %s)", describe(),
                  current_cell.x, current_cell.y, current_cell.z);
      return;
    }
    post(cell_events, "leave");
    current_cell = cell;
    // Copied: handlers may change what the running level holds.
    const map_cell entered = running->get_map_cell({cell.x, cell.y}, cell.z);
    cell_events = tag_table(entered);
    if (!entered.tag_string.empty()) post(cell_events, "enter");
    if (entered.zone != current_zone) {
      post(zone_table(current_zone), "leave");
      current_zone = entered.zone;
      post(zone_table(current_zone), "enter");
    }
    // Handlers may have moved the prop, or taken it out of its level.
    running = get_level_state();
    if (running) definition = definition_of(*running);
    cell = cell_of(*this);
  }
}

}  // namespace fenmoor::tallow
