#pragma once
// Helpers shared by the script-value tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/object.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon::test {

// The collector and the serializer registry run for the whole test program.
void start_services();

inline constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

inline value obj(const object_ptr& o) { return value(o); }
inline value str(const char* text) { return value(qstring(text)); }

// Calls a method of an object with any number of arguments.
inline value call(const object_ptr& o, const char* name, std::vector<value> args = {}) {
  argument_list a;
  for (auto& v : args) a.push_back(v);
  return o->call_method(nullptr, qstring(name), a);
}

// Calls a method of a value with no argument (an invalid `arg`) or one.
inline value call_on(const value& target, const char* method, const value& arg = value()) {
  argument_list args;
  if (!arg.is_invalid()) args.push_back(arg);
  return target.call_method({}, qstring(method), args);
}

// The saved form of a value in the given mode, and the value read back from it.
inline std::string save(const value& v, int mode) {
  std::string out;
  serializer s(out, "test", mode);
  s.write(v);
  s.finish();
  return out;
}

inline value load(const std::string& data) {
  deserializer in(data, qstring("test"), "test");
  value v;
  in.read(v);
  in.finish();
  return v;
}

// What a failed call threw: the description and the attached value, if any.
struct caught {
  bool thrown = false;
  bool script_error = false;  // a quillon::error (otherwise some other fenmoor::error)
  std::string message;
  std::optional<value> attached;
};

inline caught capture(const std::function<void()>& f) {
  caught c;
  try {
    f();
  } catch (const error& e) {
    c.thrown = c.script_error = true;
    if (auto* d = boost::get_error_info<error_description_info>(e)) c.message = *d;
    if (auto* v = boost::get_error_info<value_info>(e)) c.attached = *v;
  } catch (const fenmoor::error& e) {
    c.thrown = true;
    if (auto* d = boost::get_error_info<error_description_info>(e)) c.message = *d;
  }
  return c;
}

// A script object whose methods answer from a table (name -> answer) and record their calls;
// names not in the table get the object defaults.
class probe : public object {
public:
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override {
    auto it = answers.find(name.text());
    if (it == answers.end()) return object::call_method(context, name, args);
    calls.push_back(name.text());
    last_args = args;
    return it->second;
  }
  void visit_references(reference_visitor visit) override {
    for (auto& [name, answer] : answers) answer.visit_references(visit);
    held.visit_references(visit);
  }

  std::map<std::string, value> answers;
  std::vector<std::string> calls;
  argument_list last_args;
  value held;  // any value the test wants the object to keep alive
};

inline gc_ptr<probe> make_probe(std::map<std::string, value> answers = {}) {
  gc_ptr<probe> p = gc_new<probe>();
  p->answers = std::move(answers);
  return p;
}

}  // namespace fenmoor::quillon::test
