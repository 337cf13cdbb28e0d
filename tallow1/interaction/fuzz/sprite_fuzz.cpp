// libFuzzer entry: sprite descriptors (a serialized stream of either encoding), read over a small
// sheet.

#include <stdexcept>

#include "glasswing/bitmap_data.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"

namespace {

const fenmoor::glasswing::pixel_array& sheet() {
  static const fenmoor::glasswing::pixel_array s(fenmoor::box<int, 2>{{0, 0}, {64, 32}}, 0x00336699u);
  return s;
}

}  // namespace

FENMOOR_FUZZ_START_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    const tallow::sprite s = tallow::sprite::read(fuzz::input(data, size), qstring("s"), sheet(), "s.tallow_sprite");
    for (const auto& [name, animation] : s.animations) (void)s.find_animation(name);
  } catch (const error&) {
  } catch (const std::out_of_range&) {
    // a reference to an object the stream has not read yet, as the decoder documents
  }
  fuzz::clear_log();
  return 0;
}
