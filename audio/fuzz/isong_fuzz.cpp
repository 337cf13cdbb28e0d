// libFuzzer entry: interactive-song files (the script of a song folder).

#include "audio/isong.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"

FENMOOR_FUZZ_START_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    audio::isong song;
    audio::parse_isong(song, fuzz::input(data, size), qstring("isong.txt"));
  } catch (const parse_error&) {
  }
  fuzz::clear_log();
  return 0;
}
