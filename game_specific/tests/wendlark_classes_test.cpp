// Every saved class of this game's own namespace reads back as written, under its class id.

#include <functional>
#include <map>
#include <string_view>

#include "brindle/registry/tests/round_trip.hpp"
#include "brindle/tests/level_harness.hpp"
#include "core/serialization/serializable_class.hpp"
#include "game_specific/hostile_car.hpp"
#include "game_specific/spectator.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// One sample object of every class registered under "wendlark::".
const std::map<std::string, std::function<gc_ptr<serializable>()>>& wendlark_samples() {
  // The table is built once, on the first call. Its rows hold functions, so a sample object exists
  // only once its row is called, and each call makes a new one.
  static const std::map<std::string, std::function<gc_ptr<serializable>()>> table{
      {"wendlark::hostile_car",
       [] { return gc_ptr<serializable>(gc_new<wendlark::hostile_car>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"wendlark::npcs::spectator",
       [] {
         // Excitement is set away from 0, the value a stream without the field gives, so losing it
         // on the way could not pass unnoticed.
         const auto s = gc_new<wendlark::npcs::spectator>(0, 12, 1);
         s->excitement = 1500;
         return gc_ptr<serializable>(s);
       }},
  };
  return table;
}

class wendlark_classes : public level_harness {};

// The prefix takes in nested namespaces such as npcs, and its colons keep out names that merely
// begin with the same letters.
TEST_F(wendlark_classes, every_class_round_trips_under_its_class_id) {
  expect_samples_round_trip(wendlark_samples(), [](std::string_view id) { return id.starts_with("wendlark::"); });
}

// Text mode lets the field be cut out by a plain search, comma included. If the written form
// changes, the assertion stops the test before erase gets npos. Side must still read 1, so the
// rest of the record survives the gap.
TEST_F(wendlark_classes, a_spectator_saved_without_excitement_reads_back_calm) {
  const auto s = gc_new<wendlark::npcs::spectator>(0, 12, 1);
  s->excitement = 700;
  std::string text = write_stream(s, serializer::text_mode);
  const std::size_t at = text.find(":excitement 700,");
  ASSERT_NE(at, std::string::npos);
  text.erase(at, std::string(":excitement 700,").size());
  const auto back = dynamic_pointer_cast<wendlark::npcs::spectator>(read_stream(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->side, 1);
  EXPECT_EQ(back->excitement, 0);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
