// Saved games can come from outside (import, dropped files): the reader runs over randomly damaged
// streams of both encodings and must only ever fail with its own clean errors, never crash, hang or
// trip a sanitizer. The mutations are seeded, so a failure reproduces.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "core/serialization/tests/serialization_test_support.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::serialization_test {
namespace {

// A stream with every kind of item: a cyclic graph of several classes, an optional field, a named
// object, nested arrays, strings of every length form, integers of every size, doubles.
std::string sample_stream(int mode) {
  gc_ptr<node> a = gc_new<node>(), b = gc_new<node>();
  gc_ptr<labelled> c = gc_new<labelled>();
  gc_ptr<lever> l = gc_new<lever>();
  gc_ptr<node> global = gc_new<node>();
  a->value = 1;
  a->next = b;
  a->other = l;
  b->value = -300;
  b->next = c;
  b->other = global;
  c->value = 1 << 20;
  c->next = a;
  c->other = c;
  c->label = qstring("a label longer than fifteen bytes");
  l->name = qstring("lever");

  std::string out;
  {
    serializer s(out, "fuzz", mode);
    s.names_by_object.emplace(global, "global");
    s.field(n().obj, a);
    s.write_field_name(n().items);
    s.encoder().begin_array();
    s.write(qstring(""));
    s.write(qstring("lever"));
    s.write(0.1);
    s.write(-1e300);
    // Skipping reads integers as ints, so the skipped part holds no wider ones.
    s.write(std::numeric_limits<int>::min());
    s.write(70000u);
    s.write(true);
    s.encoder().write_null();
    s.encoder().begin_array();
    s.write_object(b);
    s.write_object(global);
    s.encoder().end_array();
    s.encoder().end_array();
    s.field(n().label, qstring("end"));
    s.finish();
  }
  c->next = nullptr;
  c->other = nullptr;
  return out;
}

// Reads the sample's layout; `typed` reads the known fields, otherwise everything is skipped.
void read_sample(const std::string& data, bool typed) {
  deserializer in(data, qstring("fuzz"), "mutated");
  gc_ptr<node> global = gc_new<node>();
  in.named_objects_by_name.emplace("global", global);
  if (typed) {
    gc_ptr<node> obj;
    in.field(n().obj, obj);
    in.skip_optional_field(n().items);
    qstring label;
    in.optional_field(n().label, label);
  } else {
    while (!in.decoder().next_is_end()) in.skip_value();
  }
  in.finish();
}

std::string mutate(const std::string& original, std::mt19937& random) {
  std::string s = original;
  int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    std::size_t at = random() % s.size();
    switch (random() % 6) {
    case 0:  // flip bits
      s[at] = static_cast<char>(s[at] ^ (1 << (random() % 8)));
      break;
    case 1:  // any byte
      s[at] = static_cast<char>(random());
      break;
    case 2:  // delete a run
      s.erase(at, 1 + random() % 8);
      break;
    case 3:  // insert a byte
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(random()));
      break;
    case 4:  // duplicate a run elsewhere
    {
      std::string run = s.substr(at, 1 + random() % 16);
      s.insert(random() % (s.size() + 1), run);
      break;
    }
    case 5:  // truncate
      s.resize(at);
      break;
    }
  }
  return s;
}

class mutated_streams : public serialization_fixture, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(encodings, mutated_streams,
                         ::testing::Values(serializer::binary_mode, serializer::text_mode),
                         [](const auto& info) { return info.param == serializer::binary_mode ? "zopx" : "text"; });

TEST_P(mutated_streams, ReaderFailsCleanlyOrSucceeds) {
  const std::string original = sample_stream(GetParam());
  for (bool typed : {true, false}) {
    try {
      read_sample(original, typed);
    } catch (const parse_error& e) {
      FAIL() << "the undamaged stream fails: " << description_of(e);
    }
  }

  // Lexer messages about damaged text would flood the output.
  testing::cerr_capture quiet;
  std::mt19937 random(GetParam() == serializer::binary_mode ? 1234 : 5678);
  const int rounds = GetParam() == serializer::binary_mode ? 20000 : 4000;
  int succeeded = 0, parse_errors = 0, out_of_range = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string damaged = mutate(original, random);
    try {
      read_sample(damaged, round % 2 == 0);
      ++succeeded;
    } catch (const parse_error&) {
      ++parse_errors;
    } catch (const std::out_of_range&) {
      ++out_of_range;  // a reference to an object number not read yet
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << ": unexpected exception: " << e.what();
    }
    quiet.clear();
  }
  EXPECT_GT(parse_errors, rounds / 4);
  RecordProperty("succeeded", succeeded);
  RecordProperty("out_of_range", out_of_range);
}

}  // namespace
}  // namespace fenmoor::serialization_test
