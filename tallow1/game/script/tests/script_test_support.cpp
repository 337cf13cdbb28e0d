/*
 * Implements the helpers shared by the script tests: one tokenizes text and parses a single
 * expression from it, the other serializes an expression into a string and reads a new one back
 * from that string.
 */
#include "tallow1/game/script/tests/script_test_support.hpp"

#include "core/serialization/serializer.hpp"
#include "tallow1/game/script/expression_parser.hpp"

namespace fenmoor::tallow::test {

expression parse_text(const std::string& text, std::string* rest) {
  const token_list tokens = tokenize(text, qstring("test"));
  token_scanner in(tokens);
  expression e = parse_expression(in);
  if (rest) *rest = in.at_end() ? std::string() : in.peek().text.text();
  return e;
}

expression round_trip(const expression& e, int mode) {
  std::string stream;
  {
    // The inner scope destroys the serializer before the string is read.
    serializer out(stream, "test", mode);
    write_expression(out, e);
    out.finish();
  }
  deserializer in(stream, qstring("test"), "test stream");
  expression back;
  read_expression(in, back);
  in.finish();
  return back;
}

}  // namespace fenmoor::tallow::test
