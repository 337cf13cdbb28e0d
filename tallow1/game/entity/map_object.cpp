#include "tallow1/game/entity/map_object.hpp"

#include <unordered_map>

#include "quillon/value.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/level_state.hpp"
#include "tallow1/game/script_host.hpp"
#include "tallow1/game/world_host.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

bool map_object::apply_modifier(std::string_view word) {
  if (word == "_p") {
    phantasmal_type = 1;
  } else if (word == "_a") {
    phantasmal_type = 2;
  } else if (word == "_l") {
    facing = false;
  } else if (!word.empty() && word.front() == '*') {
    name = qstring(std::string(word.substr(1)).c_str());
  } else if (!word.empty() && word.front() == '!') {
    sprite = qstring(std::string(word.substr(1)).c_str());
  } else {
    return false;
  }
  return true;
}

bool map_object::present_at_phase(std::int32_t zone_phase) const noexcept {
  if (phantasmal_type == 2) return zone_phase != 256;
  if (phantasmal_type == 1) return zone_phase != 0;
  return true;
}

void map_object::place(const gc_ptr<entity>& e, const vector<int, 2>& offset) const {
  if (!e) return;
  const gc_ptr<level_state> level = current_running_level();
  if (!level) FENMOOR_THROW(error("There is no running level to place " + e->describe() + " in."));
  place_into(level, e, offset);
}

void map_object::place_into(const gc_ptr<level_state>& level, const gc_ptr<entity>& e,
                            const vector<int, 2>& offset) const {
  if (!e) return;
  if (!level) FENMOOR_THROW(error("There is no running level to place " + e->describe() + " in."));
  e->flag_id = std::int64_t{id};
  e->set_active(true);  // takes effect once the entity is in the level (enter_world repeats it)

  if (prop* p = dynamic_cast<prop*>(e.get())) {
    p->set_facing(facing);
    p->phantasmal_type = phantasmal_type;
    if (phantasmal_type == 1) {
      p->phase = phase;
    } else if (phantasmal_type == 2) {
      p->phase = ((phase + 256) % 512 + 512) % 512;
    }
    if (!name.empty()) p->script_id = name;
    if (!p->script_id.empty()) get_game_var(p->script_id) = quillon::value(e);
    if (!sprite.empty()) {
      p->sprites.front().sprite_id = sprite;
      p->update_bounds();
    }
  }

  e->enter_world(level, e->pos + (pos + offset) * 8, layer);

  static const qstring activate("activate");
  e->handle_event(make_event(activate));
}

// ---------------------------------------------------------------------------------------------
// Spawn functions

namespace {

std::unordered_map<qstring, spawn_function*>& spawn_functions() {
  static std::unordered_map<qstring, spawn_function*> table;
  return table;
}

}  // namespace

spawn_function::spawn_function(const qstring& code) : code_(code) {
  if (!spawn_functions().emplace(code_, this).second) log(log_level::err, "Spawn code registered twice: %s", code_.text());
}

spawn_function::~spawn_function() {
  auto& table = spawn_functions();
  const auto it = table.find(code_);
  if (it != table.end() && it->second == this) table.erase(it);
}

spawn_function* find_spawn_function(const qstring& code) {
  auto& table = spawn_functions();
  const auto it = table.find(code);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace fenmoor::tallow
