/*
 * Keeps the one installed sprite source, which it does not own, and passes sprite lookups by name
 * on to it. Without a source or a name, callers get a shared empty sprite, so they can read the
 * result without a null check. Installing a source also advances a generation number that dates
 * references kept from earlier lookups.
 */
#include "tallow1/game/entity/sprite_source.hpp"

namespace fenmoor::tallow {

namespace {
sprite_source* installed_source = nullptr;
std::uint64_t source_generation = 1;
}  // namespace

const sprite_frame_info& sprite_frame_info::empty() {
  static const sprite_frame_info record;
  return record;
}

const sprite_animation_info& sprite_info::find_animation(const qstring& name) const {
  static const sprite_animation_info none;
  const auto it = animations.find(name);
  return it == animations.end() ? none : it->second;
}

const sprite_layer_info* sprite_info::find_layer(const qstring& name) const {
  for (const sprite_layer_info& l : layers)
    if (l.name == name) return &l;
  return nullptr;
}

const sprite_info& sprite_info::empty() {
  static const sprite_info sprite;
  return sprite;
}

sprite_source::~sprite_source() = default;

sprite_source* get_sprite_source() noexcept { return installed_source; }
void set_sprite_source(sprite_source* source) noexcept {
  installed_source = source;
  // Advances even when the same pointer is installed again.
  ++source_generation;
}

std::uint64_t sprite_source_generation() noexcept { return source_generation; }

const sprite_info& fetch_sprite(const qstring& name) {
  if (name.empty() || !installed_source) return sprite_info::empty();
  return installed_source->get_sprite(name);
}

}  // namespace fenmoor::tallow
