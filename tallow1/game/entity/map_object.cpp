/*
 * Turns a four-word spawn request into an entity standing in a level, and keeps the process-wide
 * tables that this depends on. Control runs from run_spawn_code, which tests the zone phase, to a
 * script or a registered spawn function, and from there through place to place_into, which
 * finishes the entity. The constructor has already stripped modifier words by then, so spawn code
 * sees only real arguments. Static objects fill the tables for spawn functions and sprites as they
 * are constructed, and a spawn function must be registered before its code is requested.
 */
#include "tallow1/game/entity/map_object.hpp"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

#include "quillon/class.hpp"
#include "quillon/value.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

map_object::map_object(const std::array<qstring, 4>& words, const vector<int, 2>& position_, std::int32_t layer_,
                       std::int32_t flag_id_, std::int32_t phase_, bool phase_only_)
    : code(words[0]),
      parameter(words[1]),
      parameter2(words[2]),
      parameter3(words[3]),
      position(position_),
      layer(layer_),
      flag_id(flag_id_),
      phase(phase_),
      phase_only(phase_only_) {
  // Emptied words are not closed up: with "_p" in word 1 and "x" in word 2, parameter is empty and
  // "x" stays in parameter2. When two modifiers set the same field, the later word wins, so "_p"
  // then "_a" leaves phase mode 2.
  for (int i = 1; i < 4; ++i) {
    qstring& w = word(i);
    if (apply_modifier(w.text())) w = qstring();
  }
}

qstring& map_object::word(int i) {
  switch (i) {
    case 0: return code;
    case 1: return parameter;
    case 2: return parameter2;
    case 3: return parameter3;
    default: throw std::out_of_range("map_object::word");
  }
}

// The cast is sound because the other overload only selects a member and writes nothing; the
// result is const again on return.
const qstring& map_object::word(int i) const { return const_cast<map_object*>(this)->word(i); }

// A bare "*" or "!" still counts as a modifier: it stores an empty string, which place_into treats
// as not given.
bool map_object::apply_modifier(std::string_view word) {
  if (word == "_p") {
    phase_mode = 1;
  } else if (word == "_a") {
    phase_mode = 2;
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

// The phase mode is tested before phase_only, so a request with mode 1 or 2 ignores that flag. In
// mode 1, phase 0 gives false and phase 1 gives true.
bool map_object::present_at_phase(std::int32_t zone_phase) const noexcept {
  if (phase_mode == 2) return zone_phase != 256;
  if (phase_mode == 1) return zone_phase != 0;
  return !phase_only;
}

void map_object::run_spawn_code() const {
  if (!present_at_phase(phase)) return;
  static const qstring script_code("@spawn");
  if (code == script_code) {
    quillon::value result;
    // Only the evaluation is guarded; errors from converting the result or reading its class
    // attribute below reach the caller.
    try {
      result = get_builtin_host().evaluate_script(parameter);
    } catch (const error& e) {
      log(log_level::err, "Exception while evaluating spawn code:\n%s", parameter.text());
      log(log_level::err, "  (at %s)", position.floor_div256());
      log_error_diagnostics(e);
      return;
    }
    const gc_ptr<entity> spawned = result.to_ptr<entity>();
    if (!spawned) return;
    static const qstring spawn_offset("spawn_offset");
    const gc_ptr<quillon::class_object>& cls = spawned->get_class();
    if (!cls) FENMOOR_THROW(data_error(spawned->describe() + " has no class to read spawn_offset from"));
    place(spawned, cls->get_attribute(spawn_offset).extract<vector<int, 2>>());
    return;
  }
  if (spawn_function* f = find_spawn_function(code)) f->spawn(*this);
}

void spawn_at(level_state& level, const vector<int, 2>& position, std::int32_t layer,
              const std::array<qstring, 4>& words) {
  // Cells are 32 pixels wide and the division rounds down, so x = 70 falls in cell 2 and x = -1 in
  // cell -1, not 0.
  const vector<int, 2> cell{floor_div(position.x, 32), floor_div(position.y, 32)};
  const qstring zone = level.get_map_cell(cell, layer).zone;
  const gc_ptr<level_state> current = current_running_level();
  level_state& phases = current ? *current : level;
  const map_object request(words, position, layer, -1, phases.zone_phases[zone], false);
  request.run_spawn_code();
}

void map_object::place(const gc_ptr<entity>& e, const vector<int, 2>& offset) const {
  // Tested before the level lookup, so a null entity is ignored even when no level is running.
  if (!e) return;
  const gc_ptr<level_state> level = current_running_level();
  if (!level) FENMOOR_THROW(error("There is no running level to place " + e->describe() + " in."));
  place_into(level, e, offset);
}

void map_object::place_into(const gc_ptr<level_state>& level, const gc_ptr<entity>& e,
                            const vector<int, 2>& offset) const {
  if (!e) return;
  if (!level) FENMOOR_THROW(error("There is no running level to place " + e->describe() + " in."));
  e->flag_id = std::int64_t{flag_id};
  e->set_active(true);  // takes effect once the entity is in the level (enter_world repeats it)

  if (prop* p = dynamic_cast<prop*>(e.get())) {
    p->set_facing(facing);
    p->phantasmal_type = phase_mode;
    if (phase_mode == 1) {
      p->phase = phase;
    } else if (phase_mode == 2) {
      // Half a turn maps the phase at which mode 2 is absent, 256, to 0, the one at which mode 1
      // is absent. Phase 100 becomes 356 and 300 becomes 44; the second + 512 and % 512 keep a
      // negative phase in range, -300 giving 468.
      p->phase = ((phase + 256) % 512 + 512) % 512;
    }
    // Without a name in the request, a script id the prop already carries is kept and still gets
    // its game variable.
    if (!name.empty()) p->script_id = name;
    if (!p->script_id.empty()) get_game_var(p->script_id) = quillon::value(e);
    if (!sprite.empty()) {
      // The prop must already have at least one sprite entry here.
      p->sprites.front().sprite_id = sprite;
      p->update_bounds();
    }
  }

  // One pixel is 8 world units, so a 32-pixel cell spans 256. With position x = 70, offset 2 and
  // an entity x of 0, the result is 576.
  e->enter_world(level, e->pos + (position + offset) * 8, layer);

  static const qstring activate("activate");
  // Sent last, so the handler runs after the settings are applied and enter_world has returned.
  e->handle_event(make_event(activate));
}

// ---------------------------------------------------------------------------------------------
// Spawn functions

namespace {

// A function-local static is built on first use, so static spawn functions in other source files
// can register whatever the initialisation order. It also outlives them, which their destructors
// need.
std::unordered_map<qstring, spawn_function*>& spawn_functions() {
  static std::unordered_map<qstring, spawn_function*> table;
  return table;
}

std::unordered_map<qstring, std::vector<qstring>>& spawn_sprite_table() {
  static std::unordered_map<qstring, std::vector<qstring>> table;
  return table;
}

}  // namespace

spawn_function::spawn_function(const qstring& code) : code_(code) {
  spawn_functions()[code_] = this;
}

// If another function has since taken over the code, its entry stays. Destroying the newer one
// does not bring back the one it replaced.
spawn_function::~spawn_function() {
  auto& table = spawn_functions();
  const auto it = table.find(code_);
  if (it != table.end() && it->second == this) table.erase(it);
}

void declare_spawn_sprites(const qstring& name, std::vector<qstring> sprites) {
  spawn_sprite_table()[name] = std::move(sprites);
}

// Unknown names share one static empty list, so the returned reference is valid either way and the
// lookup adds no entry.
const std::vector<qstring>& declared_spawn_sprites(const qstring& name) {
  static const std::vector<qstring> none;
  const auto& table = spawn_sprite_table();
  const auto it = table.find(name);
  return it == table.end() ? none : it->second;
}

namespace {
std::vector<qstring>& common_sprite_list() {
  static std::vector<qstring> list;
  return list;
}
}  // namespace

void declare_common_sprites(const std::vector<qstring>& sprites) {
  // Duplicates are dropped and the order of first declaration is kept.
  std::vector<qstring>& list = common_sprite_list();
  for (const qstring& s : sprites)
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

const std::vector<qstring>& declared_common_sprites() { return common_sprite_list(); }

sprite_declaration::sprite_declaration(const char* name, std::vector<qstring> sprites) {
  declare_spawn_sprites(qstring(name), std::move(sprites));
}

sprite_declaration::sprite_declaration(const std::vector<qstring>& common) { declare_common_sprites(common); }

// Uses find rather than indexing, which would insert a null entry for an unknown code. The table
// does not own the function, so the pointer lasts only as long as that object.
spawn_function* find_spawn_function(const qstring& code) {
  auto& table = spawn_functions();
  const auto it = table.find(code);
  return it == table.end() ? nullptr : it->second;
}

std::vector<qstring> registered_spawn_codes() {
  std::vector<qstring> codes;
  for (const auto& [code, function] : spawn_functions()) codes.push_back(code);
  return codes;
}

}  // namespace fenmoor::tallow
