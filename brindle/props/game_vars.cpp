#include "brindle/props/game_vars.hpp"

#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/entity.hpp"

namespace fenmoor::tallow::brindle::props::detail {

quillon::value read_game_var(const qstring& name) {
  const gc_ptr<game_state> g = get_game();
  if (!g) return quillon::value();
  const auto it = g->game_vars.find(name);
  return it == g->game_vars.end() ? quillon::value() : it->second;
}

bool game_var_is_true(const qstring& name) {
  const quillon::value v = read_game_var(name);
  return !v.is_invalid() && !!v;
}

gc_ptr<entity> game_var_entity(const qstring& name) {
  const quillon::value v = read_game_var(name);
  if (!v.is_object()) return nullptr;
  return dynamic_pointer_cast<entity>(v.to_object_ptr());
}

void write_game_var(const qstring& name, const quillon::value& v) {
  const gc_ptr<game_state> g = get_game();
  if (!g) return;
  g->game_vars[name] = v;
}

}  // namespace fenmoor::tallow::brindle::props::detail
