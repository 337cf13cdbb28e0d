// libFuzzer entry: ".bitmap" files.

#include "glasswing/bitmap_file.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"

// Feeds arbitrary bytes to the bitmap file parser; parse_error is an expected outcome, while other
// exceptions escape to the fuzzer.
FENMOOR_FUZZ_START_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    glasswing::parse_bitmap_file(fuzz::input(data, size));
  } catch (const parse_error&) {
  }
  return 0;
}
