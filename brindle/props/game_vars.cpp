/*
 * Wraps access to the game variables so that a data_error ends quietly: a failed read yields an
 * empty value and a failed write is dropped.
 */
#include "brindle/props/game_vars.hpp"

#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::brindle::props::detail {

quillon::value read_game_var(const qstring& name) {
  try {
    return get_game_var(name);
  } catch (const data_error&) {
    return quillon::value();
  }
}

bool game_var_is_true(const qstring& name) { return !!read_game_var(name); }

// Null stands for every miss alike: an unreadable variable, a value that is no object, or an
// object that is no entity.
gc_ptr<entity> game_var_entity(const qstring& name) {
  const quillon::value v = read_game_var(name);
  if (!v.is_object()) return nullptr;
  return dynamic_pointer_cast<entity>(v.to_object_ptr());
}

void write_game_var(const qstring& name, const quillon::value& v) {
  try {
    get_game_var(name) = v;
  } catch (const data_error&) {
  }
}

}  // namespace fenmoor::tallow::brindle::props::detail
