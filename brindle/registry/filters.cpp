/*
 * Looks each predefined alignment name up once, on first call, and returns that same string
 * afterwards; the friendliness test answers false for a null candidate.
 */
#include "brindle/registry/filters.hpp"

#include "util/predefined_names.hpp"

namespace fenmoor::tallow::brindle {

const qstring& friendly_alignment() {
  static const qstring name = qstring::predefined(pn::friendly);
  return name;
}

const qstring& hostile_alignment() {
  static const qstring name = qstring::predefined(pn::hostile);
  return name;
}

bool is_friendly(const gc_ptr<entity>& candidate) { return candidate && candidate->get_alignment() == friendly_alignment(); }

}  // namespace fenmoor::tallow::brindle
