/*
 * Reports to the collector the objects a speech bubble refers to.
 */
#include "tallow1/game/world/speech_bubble_base.hpp"

#include "tallow1/game/entity/entity.hpp"

namespace fenmoor::tallow {

speech_bubble_base::~speech_bubble_base() = default;

void speech_bubble_base::visit_references(reference_visitor visitor) {
  // This override replaces the base's visit, so the base's references need this explicit call.
  serializable::visit_references(visitor);
  visitor(speaker);
}

}  // namespace fenmoor::tallow
