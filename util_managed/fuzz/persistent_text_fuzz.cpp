// libFuzzer entry: the persistent store's plain text (what decryption gives, or a plain file). It
// reads or fails with the script language's error; every value it reads is written as a text that
// reads back as the same text.

#include "quillon/error.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util_managed/persistent_data.hpp"

FENMOOR_FUZZ_START_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    for (const auto& [name, v] : persistent_data::parse_text(fuzz::input(data, size))) {
      const std::string written = persistent_data::value_text(v);
      if (persistent_data::value_text(persistent_data::read_value_text(written)) != written)
        fuzz::fail("a stored value does not read back");
    }
  } catch (const quillon::error&) {
  }
  fuzz::clear_log();
  return 0;
}
