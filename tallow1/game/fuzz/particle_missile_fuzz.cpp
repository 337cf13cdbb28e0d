// libFuzzer entry: the particle and missile blocks of the script files, each read as the script
// reader reads them: keyword, then the block.

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/entity/missile.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"

FENMOOR_FUZZ_START_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    const token_list tokens = tokenize(fuzz::input(data, size), qstring("blocks.txt"));
    token_scanner s(tokens);
    while (!s.at_end()) {
      if (s.peek_word("particle")) {
        s.skip();
        tallow::read_particle_block(s);
      } else {
        s.expect_keyword("missile");
        tallow::read_missile_block(s);
      }
    }
  } catch (const data_error&) {
  }
  fuzz::clear_log();
  return 0;
}
