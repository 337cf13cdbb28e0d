#pragma once
// The round trip of the content classes' sample rows: every registered class whose id `belongs`
// accepts has a row, its sample reads back under its class id, and writing what was read gives the
// same stream in both encodings; every row names a registered class. For the brindle classes and for
// a game's own ones, which each test executable links apart.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow::brindle::test {

using sample_table = std::map<std::string, std::function<gc_ptr<serializable>()>>;

inline void expect_samples_round_trip(const sample_table& samples, const std::function<bool(std::string_view)>& belongs) {
  int walked = 0;
  for (const serializable_class* c = serializable_class::list_head(); c; c = c->next) {
    if (!belongs(c->class_id)) continue;
    ++walked;
    SCOPED_TRACE(c->class_id);
    const auto row = samples.find(c->class_id);
    ASSERT_NE(row, samples.end()) << "a registered class without a sample row";
    const gc_ptr<serializable> sample = row->second();
    // Loading recomputes a prop's bounds: so does the sample, for the second writing to compare.
    if (const auto p = dynamic_pointer_cast<prop>(sample)) p->update_bounds();
    EXPECT_EQ(get_class_id(sample.get()).text(), c->class_id);
    for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
      const std::string stream = ::fenmoor::tallow::test::write_stream(sample, mode);
      const gc_ptr<serializable> back = ::fenmoor::tallow::test::read_stream(stream);
      ASSERT_TRUE(back);
      EXPECT_EQ(get_class_id(back.get()).text(), c->class_id);
      EXPECT_EQ(::fenmoor::tallow::test::write_stream(back, mode), stream);
    }
  }
  EXPECT_EQ(walked, static_cast<int>(samples.size())) << "a sample row without a registered class";
}

}  // namespace fenmoor::tallow::brindle::test
