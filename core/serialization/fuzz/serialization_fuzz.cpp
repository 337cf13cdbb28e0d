// libFuzzer entry: runs the object-graph reader over arbitrary bytes. Streams starting with "["
// go to the text decoder, all others to the zopx decoder. The reader may only fail with its own
// clean errors (parse_error, and std::out_of_range for a reference to an object not read yet);
// anything else escapes and is reported as a crash, as is every sanitizer finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"

namespace fenmoor {
namespace {

const qstring f_value("value"), f_next("next"), f_other("other"), f_label("label"), f_items("items");

class fuzz_node : public serializable {
public:
  fuzz_node() = default;
  explicit fuzz_node(deserializer& in) : serializable(in) {
    in.field(f_value, value);
    in.field(f_next, next);
    in.field(f_other, other);
    in.optional_field(f_label, label);
  }
  void serialize(serializer& out) const override {
    out.field(f_value, value);
    out.field(f_next, next);
    out.field(f_other, other);
    if (!label.empty()) out.field(f_label, label);
  }
  void visit_references(reference_visitor visit) override {
    visit(next);
    visit(other);
  }
  int value = 0;
  gc_ptr<fuzz_node> next;
  gc_ptr<serializable> other;
  qstring label;
};

class fuzz_leaf : public serializable {
public:
  fuzz_leaf() = default;
  explicit fuzz_leaf(deserializer& in) : serializable(in) {
    in.field(f_value, weight);
    in.read(text);
  }
  void serialize(serializer& out) const override {
    out.field(f_value, weight);
    out.write(text);
  }
  double weight = 0;
  std::string text;
};

const serializable_class_for<fuzz_node> node_class("fuzz::node");
const serializable_class_for<fuzz_leaf> leaf_class("fuzz::leaf");

std::string seed(int mode) {
  gc_ptr<fuzz_node> a = gc_new<fuzz_node>(), b = gc_new<fuzz_node>();
  gc_ptr<fuzz_leaf> leaf = gc_new<fuzz_leaf>();
  gc_ptr<fuzz_node> global = gc_new<fuzz_node>();
  a->value = -5;
  a->next = b;
  a->other = leaf;
  a->label = qstring("a label longer than fifteen bytes");
  b->value = 70000;
  b->next = a;
  b->other = global;
  leaf->weight = 0.1;
  leaf->text = "leaf\n'quoted'";
  std::string out;
  serializer s(out, "fuzz", mode);
  s.names_by_object.emplace(global, "global");
  s.write_object(a);
  s.write_field_name(f_items);
  s.encoder().begin_array();
  s.write(true);
  s.write(-1e300);
  s.write(qstring(""));
  s.encoder().write_null();
  s.write_object(leaf);
  s.encoder().end_array();
  s.finish();
  b->next = nullptr;
  return out;
}

void read_stream(const std::string& data) {
  deserializer in(data, qstring(), "fuzz");
  in.named_objects_by_name.emplace("global", gc_new<fuzz_node>());
  serialization_detail::decoder& dec = in.decoder();
  while (!dec.next_is_end()) {
    if (dec.next_is_object())
      in.read_object_as<fuzz_node>();
    else
      in.skip_value();
  }
  in.finish();
}

}  // namespace
}  // namespace fenmoor

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The lexer and the collector log; a fuzzing run would drown in it.
  static std::ostringstream sink;
  std::cerr.rdbuf(sink.rdbuf());
  fenmoor::auto_init::initialize_all();
  if (const char* dir = std::getenv("SERIALIZATION_FUZZ_WRITE_SEEDS")) {
    std::ofstream(std::string(dir) + "/graph.zopx", std::ios::binary) << fenmoor::seed(1);
    std::ofstream(std::string(dir) + "/graph.txt", std::ios::binary) << fenmoor::seed(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    fenmoor::read_stream(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const fenmoor::parse_error&) {
  } catch (const std::out_of_range&) {
  }
  // Keep the swallowed log from growing without bound.
  if (auto* buffer = dynamic_cast<std::stringbuf*>(std::cerr.rdbuf())) buffer->str({});
  return 0;
}
