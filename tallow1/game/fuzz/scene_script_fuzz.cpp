// libFuzzer entry: scene-script expressions and statements. The first byte chooses: even reads
// the rest as one expression (and evaluates it, without builtins or a world), odd as a block of
// statements (only parsed: a damaged jump may loop when run).

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/script/control_actions.hpp"
#include "tallow1/game/script/expression_parser.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/statement_parser.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"

FENMOOR_FUZZ_START_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  if (size == 0) return 0;
  const bool statements = data[0] % 2 != 0;
  tallow::default_script_host().vars.clear();
  try {
    const token_list tokens = tokenize(fuzz::input(data + 1, size - 1), qstring("script"));
    token_scanner in(tokens);
    if (statements) {
      const gc_ptr<tallow::jump_table> table = gc_new<tallow::jump_table>();
      tallow::parse_statements(in, table, data[0] % 4 == 3);
    } else {
      const tallow::expression e = tallow::parse_expression(in);
      try {
        (void)e.evaluate();
      } catch (const error&) {
      }
    }
  } catch (const data_error&) {
  }
  tallow::default_script_host().vars.clear();
  fuzz::clear_log();
  return 0;
}
