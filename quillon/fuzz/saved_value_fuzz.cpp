// libFuzzer entry: reads one script value from arbitrary bytes (text streams start with "[", all
// others go to the zopx decoder), then uses what was read: its text form, an equality test with
// itself, an iteration and writing it again. Every failure must be a refusal of damaged saved data
// (stream_testing::refused_as_damaged: fenmoor::error and its subclasses, std::out_of_range for a
// reference to an object not read yet, the UTF-8 decoder's error for a string that is not UTF-8);
// anything else escapes and is reported as a crash, as is every sanitizer finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/tests/object_streams.hpp"
#include "quillon/code.hpp"
#include "quillon/dict.hpp"
#include "quillon/list.hpp"
#include "quillon/saved_value.hpp"

namespace fenmoor::quillon {
namespace {

value obj(const object_ptr& o) { return value(o); }

std::string seed(int mode) {
  auto l = list_object::make({value(1), value(-2.5), value(qstring("a'b\n")), value(true), value(),
                              null_object()});
  l->elements().push_back(obj(l));
  auto d = dict_object::make();
  d->set(value(qstring("list")), obj(l));
  d->set(value(3), obj(d));
  d->set(obj(l), value(1.0));
  l->elements().push_back(obj(d));
  auto c = code::make({23, 0, 0, 21, 0, 1, 1, 1, 31}, {obj(l), value(qstring("lit"))},
                      {qstring("f"), qstring("k")});
  l->elements().push_back(obj(c));
  value it = l->iter();
  it.to_non_null_object_ptr()->next();
  l->elements().push_back(it);
  l->elements().push_back(value(vector<int, 2>{3, -4}));
  std::string out;
  serializer s(out, "fuzz", mode);
  s.write(obj(d));
  s.finish();
  l->elements().clear();
  d->set(value(3), value(0));
  return out;
}

void read_stream(const std::string& data) {
  value v;
  {
    deserializer in(data, qstring(), "fuzz");
    in.read(v);
    in.finish();
  }
  (void)v.to_string();
  (void)(v == v);
  if (object_ptr o = v.to_object_ptr()) {
    if (object_ptr i = o->iter().to_object_ptr()) {
      for (int n = 0; n < 1000 && !i->next().is_invalid(); ++n) {
      }
    }
  }
  std::string again;
  serializer s(again, "fuzz", serializer::binary_mode);
  s.write(v);
  s.finish();
}

}  // namespace
}  // namespace fenmoor::quillon

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The collector and the reader log; a fuzzing run would drown in it.
  static std::ostringstream sink;
  std::cerr.rdbuf(sink.rdbuf());
  fenmoor::auto_init::initialize_all();
  if (const char* dir = std::getenv("SAVED_VALUE_FUZZ_WRITE_SEEDS")) {
    std::ofstream(std::string(dir) + "/graph.zopx", std::ios::binary) << fenmoor::quillon::seed(1);
    std::ofstream(std::string(dir) + "/graph.txt", std::ios::binary) << fenmoor::quillon::seed(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fenmoor::stream_testing::refused_as_damaged(
      [&] { fenmoor::quillon::read_stream(std::string(reinterpret_cast<const char*>(data), size)); });
  if (auto* buffer = dynamic_cast<std::stringbuf*>(std::cerr.rdbuf())) buffer->str({});
  // Cycles among what was read are left to the collector.
  return 0;
}
