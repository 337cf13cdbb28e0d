#pragma once
// Helpers of the interpreter, function, global-context and environment tests: a small assembler
// over the code builder, native objects that keep or answer calls, a test environment and saving
// round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "core/serialization/serializer.hpp"
#include "quillon/code.hpp"
#include "quillon/code_builder.hpp"
#include "quillon/environment.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/function.hpp"
#include "quillon/global_context.hpp"
#include "quillon/tests/compiler_test_support.hpp"
#include "quillon/tests/test_support.hpp"

namespace fenmoor::quillon::test {

// Writes instructions through a code builder. Operands are written as raw bytes, so any operand
// (also one the builder would refuse or treat as a loop placeholder) can be assembled.
class assembler {
public:
  assembler& op(quillon::op o) {
    b.write_byte(static_cast<std::uint8_t>(o));
    return *this;
  }
  assembler& byte(int x) {
    b.write_byte(static_cast<std::uint8_t>(x));
    return *this;
  }
  // An instruction with a u16 operand; remembers the operand's offset for patch().
  assembler& op16(quillon::op o, int operand) {
    op(o);
    last_operand = static_cast<std::uint16_t>(b.size());
    b.write_byte(static_cast<std::uint8_t>(operand & 0xFF));
    b.write_byte(static_cast<std::uint8_t>((operand >> 8) & 0xFF));
    return *this;
  }
  assembler& lit(const value& v) {
    b.write_literal(v);
    return *this;
  }
  assembler& lit(int i) { return lit(value(i)); }
  assembler& local(int slot) { return op16(quillon::op::load_local, slot); }
  // call name, positional count, keyword names (in instruction order), spread flags.
  assembler& call(const char* name, std::size_t positional, std::vector<const char*> keywords = {},
                  bool star = false, bool double_star = false) {
    std::vector<keyword_argument> k;
    for (const char* n : keywords) k.push_back(keyword_argument{qstring(n), ast_ptr()});
    b.write_call(qstring(name), positional, k, star, double_star);
    return *this;
  }
  assembler& ret() { return op(quillon::op::ret); }
  // Points the operand at offset `at` to the current end.
  assembler& patch(std::uint16_t at) {
    b.patch_jump(at);
    return *this;
  }
  int size() const { return static_cast<int>(b.size()); }
  // The code, ended by the builder's "return null".
  gc_ptr<code> finish() { return b.finish(); }

  code_builder b;
  std::uint16_t last_operand = 0;
};

// Raw code, without the builder's ending.
inline gc_ptr<code> raw_code(std::vector<std::uint8_t> bytes, std::vector<value> literals = {},
                             std::vector<const char*> identifiers = {}) {
  code::byte_array b(bytes.begin(), bytes.end());
  code::value_array v(literals.begin(), literals.end());
  code::identifier_array ids;
  for (const char* n : identifiers) ids.push_back(qstring(n));
  return code::make(b, v, ids);
}

inline gc_ptr<function> make_function(std::vector<std::pair<const char*, value>> parameters,
                                      const gc_ptr<code>& body) {
  function::parameter_list p;
  for (auto& [name, def] : parameters) p.push_back(function::parameter{qstring(name), def});
  return function::make(std::move(p), body);
}

// A native object for calls from scripts. Every call records its arguments and calling context.
// "wait" keeps the calling context and suspends; "twice" answers twice its first argument; "note"
// answers null; "fail" raises a script error.
class keeper : public object {
public:
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
  void visit_references(reference_visitor visitor) override {
    visitor(kept);
    visitor(last_context);
  }

  gc_ptr<execution_context> kept;
  gc_ptr<execution_context> last_context;
  argument_list last_args;
  int calls = 0;
};

inline value keeper::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                                 const argument_list& args) {
  ++calls;
  last_args = args;
  last_context = context;
  if (name.text() == "wait") {
    kept = context;
    return value();
  }
  if (name.text() == "twice") return args.first() * value(2);
  if (name.text() == "note") return null_object();
  if (name.text() == "fail") FENMOOR_THROW(error("keeper failed"));
  return object::call_method(context, name, args);
}

inline gc_ptr<keeper> make_keeper() { return gc_new<keeper>(); }

// What an error carried: its message and the context attached to it.
struct context_error {
  bool thrown = false;
  std::string message;
  gc_ptr<execution_context> context;
};

inline context_error capture_context(const std::function<void()>& f) {
  context_error c;
  try {
    f();
  } catch (const fenmoor::error& e) {
    c.thrown = true;
    if (auto* d = boost::get_error_info<error_description_info>(e)) c.message = *d;
    if (auto* x = boost::get_error_info<execution_context_info>(e)) c.context = *x;
  }
  return c;
}

// An environment whose module texts come from a table.
class test_environment : public environment {
public:
  test_environment() : environment(qstring("quillon:")) {}
  std::string load_module_source(const qstring& name) override {
    ++source_reads;
    auto it = sources.find(name.text());
    if (it == sources.end()) FENMOOR_THROW(file_not_found(name.text()));
    return it->second;
  }
  std::map<std::string, std::string> sources;
  int source_reads = 0;
};

inline gc_ptr<test_environment> make_environment() { return gc_new<test_environment>(); }

// Writes one object graph and reads it back. `prepare_out` and `prepare_in` may fill the
// named-object tables.
inline gc_ptr<serializable> round_trip(const gc_ptr<serializable>& object, int mode,
                                       const std::function<void(serializer&)>& prepare_out = {},
                                       const std::function<void(deserializer&)>& prepare_in = {},
                                       std::string* stream = nullptr) {
  std::string data;
  {
    serializer out(data, "test", mode);
    if (prepare_out) prepare_out(out);
    out.write_object(object);
    out.finish();
  }
  if (stream) *stream = data;
  deserializer in(data, qstring("test"), "test");
  if (prepare_in) prepare_in(in);
  gc_ptr<serializable> read = in.read_object();
  in.finish();
  return read;
}

}  // namespace fenmoor::quillon::test
