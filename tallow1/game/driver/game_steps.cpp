// The per-frame steps of the frame update that keep game-wide state in step with the world: the
// fight record, the zone step, and this game's statistics hook.

#include <algorithm>
#include <unordered_set>

#include "audio/sound.hpp"
#include "quillon/error.hpp"
#include "quillon/string_object.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "util/i18n/istring.hpp"

namespace fenmoor::tallow {

namespace game {

namespace {

box<int, 2> intersect(const box<int, 2>& a, const box<int, 2>& b) {
  box<int, 2> r;
  r.min = {std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)};
  r.max = {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)};
  return r;
}

// The zone's save group: its "save_group" property, else its name.
qstring save_group(level_state& level, const qstring& zone) {
  static const qstring save_group_name("save_group");
  const property_table& properties = level.get_zone_info(zone).properties;
  if (!properties.contains(save_group_name)) return zone;
  return eval_property(properties, save_group_name, quillon::value()).to_qstring();
}

// The name a prop has when it was given none (the default of the prop class's "name"): no name to
// show a player.
const qstring& nameless_prop_name() {
  static const qstring text("Nameless Object");
  return text;
}

}  // namespace

void update_combat() {
  static const qstring name_attribute("name");
  const gc_ptr<game_state> g = get_game();
  if (!g || !g->current_level_state || !g->player_character) return;
  game_state& game = *g;
  level_state& level = *g->current_level_state;
  const entity& pc = *g->player_character;

  const box<int, 3> zone = level.get_zone_info(active_zone).bounds;
  box<int, 2> search{{zone.min.x * 256, zone.min.y * 256}, {zone.max.x * 256, zone.max.y * 256}};
  if (!game.combat_flag)
    search = intersect(search, box<int, 2>::from_position_size(pc.pos - vector<int, 2>{2048, 1024},
                                                                vector<int, 2>{4096, 2048}));
  if (const entity_grid* grid = level.grid(pc.layer))
    search = intersect(search, box<int, 2>{{0, 0}, grid->dim * 2048});

  std::vector<gc_ptr<entity>> candidates;
  if (search.min.x < search.max.x && search.min.y < search.max.y) {
    candidates = level.entities_in_box(pc.layer, search, [](const gc_ptr<entity>& e) {
      return e->in_world() && (e->flags & entity_flags::combatant) && e->get_zone() == active_zone;
    });
  }

  bool engaged = !candidates.empty();
  if (game.force_combat_flag) {
    engaged = true;
    if (!candidates.empty()) {
      game.force_combat_flag = false;
      game.combat_name = istring();
    }
  }
  // Those gone leave the record and those new join it at its end, looked up in sets: in a zone full
  // of foes, searching the lists for each other grew with the square of their number every tick.
  std::unordered_set<const entity*> now(candidates.size());
  for (const gc_ptr<entity>& c : candidates) now.insert(c.get());
  std::erase_if(game.combatants, [&](const gc_ptr<entity>& e) { return !now.contains(e.get()); });
  std::unordered_set<const entity*> recorded(game.combatants.size());
  for (const gc_ptr<entity>& e : game.combatants) recorded.insert(e.get());
  for (const gc_ptr<entity>& c : candidates)
    if (recorded.insert(c.get()).second) game.combatants.push_back(c);
  if (game.combat_flag != engaged) {
    game.combat_flag = engaged;
    if (!engaged) game.combat_name = istring();
  }
  if (!game.combat_flag) return;
  bool nameless = false;
  for (const gc_ptr<entity>& c : game.combatants) {
    quillon::value name;
    try {
      name = c->get_attribute(name_attribute);
    } catch (const quillon::error&) {
      continue;  // a combatant whose class has no "name"
    }
    if (name.is_object() && !name.is_null_object() && name.to_ptr<quillon::string_object>()) {
      // A foe given no name names no fight: the status bar says "Combat" unless another has one.
      const istring text = quillon::to_istring(name);
      if (text.key().empty() || text.key() == nameless_prop_name()) {
        nameless = true;
        continue;
      }
      game.combat_name = text;
      return;
    }
  }
  if (nameless) game.combat_name = istring();
}

void check_zone_change() {
  static const qstring update_type("update");
  static const qstring music_finished("music_finished");
  const gc_ptr<event> update_event = make_event(update_type);
  const gc_ptr<game_state> g = get_game();
  if (!g) return;
  const gc_ptr<level> current = get_current_level();
  if (g->player_character && g->current_level_state) {
    level_state& level = *g->current_level_state;
    const prop& pc = *g->player_character;
    if (pc.current_zone != active_zone &&
        save_group(level, pc.current_zone) != save_group(level, active_zone) &&
        g->frame > last_autosave_frame + 4095)
      autosave_requested = true;
    active_zone = pc.current_zone;
    last_player_cell = {pc.current_cell.x, pc.current_cell.y};
    last_player_layer = pc.current_cell.z;
    level.get_zone_info(active_zone).event_table.handle(update_event);
    if (current) {
      // By the cell's first tag's name, as a prop's enter and leave events are: the whole tag string
      // names no table once the cell has a second tag or its tag has arguments.
      const map_cell& cell = current->get_map_cell_at(last_player_cell, last_player_layer);
      current->get_tag_event_table(cell.tags[0][0]).handle(update_event);
    }
    if (is_music_finished())
      level.get_zone_info(active_zone).event_table.handle(make_event(music_finished));
  }
  if (current) current->event_table.handle(update_event);
}

}  // namespace game

namespace hooks {

void update_statistics() {
  static const qstring count_name("underwater_frame_count");
  static const qstring achievement("underwater_time");
  static const std::array<qstring, 6> riding{qstring("ride"),       qstring("ride_slow"),  qstring("ride_canter"),
                                             qstring("ride_jump0"), qstring("ride_jump1"), qstring("ride_jump2")};
  static const qstring hit("hit");
  const gc_ptr<character> p = game::player;
  if (!p) return;
  if (p->is_breathe_point_underwater()) {
    quillon::value& count = game::get_game_var(count_name);
    count = quillon::value(count.to_int() + 1);
    update_achievement(achievement, count.to_int() / 64);
  } else {
    game::get_game_var(count_name) = quillon::value(0);
  }
  if (const gc_ptr<game_state> g = get_game())
    g->camera.min_zoom_level = std::find(riding.begin(), riding.end(), p->state) != riding.end() ? -1 : 0;
  game::slow_mode = p->state == hit;
}

}  // namespace hooks

}  // namespace fenmoor::tallow
