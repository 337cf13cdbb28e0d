/*
 * Tests that content objects survive saving, that bad streams fail in a controlled way, and that
 * classes derived from a native script class still make native objects. One test checks the sample
 * table against the registered classes, one renames a class id inside a stream, and one damages
 * streams at random. The last works on class objects and saves nothing.
 */
#include <random>
#include <string_view>

#include "brindle/registry/tests/round_trip.hpp"
#include "brindle/registry/tests/sample_objects.hpp"
#include "brindle/tests/level_harness.hpp"
#include "core/serialization/serializable_class.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class class_registry : public level_harness {};

// Some ids are registered fully qualified with a leading "::", such as the volcano's. Without the
// third prefix those classes would be skipped, and their sample rows would make the round trip's
// final count fail.
bool is_content_class_id(std::string_view id) {
  return id.starts_with("brindle::") || id.starts_with("wendlark::") || id.starts_with("::fenmoor::tallow::brindle::");
}

TEST_F(class_registry, every_registered_content_class_round_trips_under_its_class_id) {
  expect_samples_round_trip(sample_objects(), is_content_class_id);
}

TEST_F(class_registry, an_unknown_class_id_fails_the_load) {
  std::string text = write_stream(gc_new<critters::camel>(0, 5), serializer::text_mode);
  const std::size_t at = text.find("brindle::critters::camel");
  ASSERT_NE(at, std::string::npos);
  // Both ids are 24 characters long (7 + 2 + 8 + 2 + 5), so the swap shifts nothing else in the
  // stream.
  text.replace(at, 24, "brindle::critters::cameo");
  fenmoor::testing::recording_logger log;
  EXPECT_THROW(read_stream(text), parse_error);
  bool logged = false;
  for (const auto& [level, line] : log.snapshot())
    logged = logged || (level == 4 && line.find("Invalid class id: 'brindle::critters::cameo'") != std::string::npos);
  EXPECT_TRUE(logged);
}

TEST_F(class_registry, mutated_saved_critters_never_crash_the_reader) {
  std::vector<gc_ptr<serializable>> samples;
  for (const auto& [id, make] : sample_objects()) samples.push_back(make());
  std::mt19937 gen(41);
  int loaded = 0;
  for (int i = 0; i < 300; ++i) {
    const gc_ptr<serializable>& sample = samples[i % samples.size()];
    std::string stream = write_stream(sample, i % 2 ? serializer::text_mode : serializer::binary_mode);
    for (int k = 0, n = 1 + static_cast<int>(gen() % 4); k < n; ++k) {
      const std::size_t at = gen() % stream.size();
      switch (gen() % 3) {
        case 0: stream[at] = static_cast<char>(gen()); break;
        case 1: stream.erase(at, 1 + gen() % 8); break;
        default: stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(gen())); break;
      }
      // An erase can empty a short stream, and the next round's gen() % stream.size() would then
      // divide by zero.
      if (stream.empty()) stream.push_back('x');
    }
    try {
      // A null result and a standard exception both count as acceptable; an exception of another
      // type would fail the test.
      if (read_stream(stream)) ++loaded;
    } catch (const std::exception&) {
    }
  }
  SUCCEED() << loaded << " of 300 mutated streams still loaded";
}

TEST_F(class_registry, derived_script_classes_still_make_native_critters) {
  const gc_ptr<quillon::class_object> base = critters::bird::make_class();
  const gc_ptr<quillon::class_object> once = base->derive();
  const gc_ptr<quillon::class_object> twice = once->derive();
  for (const auto& cls : {once, twice}) {
    const gc_ptr<quillon::class_instance> made = cls->instantiate();
    const auto b = dynamic_pointer_cast<critters::bird>(made);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->get_class().get(), cls.get());
    EXPECT_EQ(b->state.text(), "idle");
    EXPECT_EQ(get_class_id(b.get()).text(), "brindle::critters::bird");
  }
  const auto s = dynamic_pointer_cast<critters::snail>(critters::snail::make_class()->derive()->instantiate());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->velocity, (vector<int, 2>{1, 0}));
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
