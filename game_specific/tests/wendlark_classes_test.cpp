// Every saved class of this game's own namespace reads back as written, under its class id.

#include <functional>
#include <map>
#include <string_view>

#include "brindle/tests/level_harness.hpp"
#include "core/serialization/serializable_class.hpp"
#include "game_specific/hostile_car.hpp"
#include "game_specific/spectator.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// One sample object of every class registered under "wendlark::".
const std::map<std::string, std::function<gc_ptr<serializable>()>>& wendlark_samples() {
  static const std::map<std::string, std::function<gc_ptr<serializable>()>> table{
      {"wendlark::hostile_car",
       [] { return gc_ptr<serializable>(gc_new<wendlark::hostile_car>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"wendlark::npcs::spectator",
       [] {
         const auto s = gc_new<wendlark::npcs::spectator>(0, 12, 1);
         s->excitement = 1500;
         return gc_ptr<serializable>(s);
       }},
  };
  return table;
}

class wendlark_classes : public level_harness {};

TEST_F(wendlark_classes, every_class_round_trips_under_its_class_id) {
  int walked = 0;
  for (const serializable_class* c = serializable_class::list_head(); c; c = c->next) {
    if (!std::string_view(c->class_id).starts_with("wendlark::")) continue;
    ++walked;
    SCOPED_TRACE(c->class_id);
    const auto row = wendlark_samples().find(c->class_id);
    ASSERT_NE(row, wendlark_samples().end()) << "a registered class without a sample row";
    const gc_ptr<serializable> sample = row->second();
    // Loading recomputes a prop's bounds: so does the sample, for the second writing to compare.
    if (const auto p = dynamic_pointer_cast<prop>(sample)) p->update_bounds();
    for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
      const std::string stream = write_stream(sample, mode);
      const gc_ptr<serializable> back = read_stream(stream);
      ASSERT_TRUE(back);
      EXPECT_EQ(get_class_id(back.get()).text(), c->class_id);
      EXPECT_EQ(write_stream(back, mode), stream);
    }
  }
  EXPECT_EQ(walked, static_cast<int>(wendlark_samples().size())) << "a sample row without a registered class";
}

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
