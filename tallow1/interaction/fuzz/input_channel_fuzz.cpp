// libFuzzer entry: the text forms of input channels (stored key bindings). Reading never throws,
// and a channel read is written as a text that reads back as the same channel.

#include "tallow1/interaction/input_channel.hpp"
#include "tools/fuzz/fuzz_support.hpp"

FENMOOR_FUZZ_START_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor::tallow::input_sys;
  const raw_input_channel c = parse_raw_input_channel(fenmoor::fuzz::input(data, size));
  (void)channel_display_name(c);
  if (!(parse_raw_input_channel(format_raw_input_channel(c)) == c))
    fenmoor::fuzz::fail("a channel does not read back as itself");
  fenmoor::fuzz::clear_log();
  return 0;
}
