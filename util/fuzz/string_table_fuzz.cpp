// libFuzzer entry: translated string tables (MO catalogues of either byte order).

#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"
#include "util/i18n/string_table.hpp"

FENMOOR_FUZZ_START_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    parse_string_table(fuzz::input(data, size), qstring("de"), "fuzz.mo");
  } catch (const parse_error&) {
  } catch (const std::out_of_range&) {
    // a string whose offset lies outside the file, as the reader documents
  }
  fuzz::clear_log();
  return 0;
}
