// Camera snap effects (the easing and the saved form) and blocks.

#include "tallow1/game/entity/camera_effect.hpp"

#include <vector>

#include "tallow1/game/entity/block.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using camera_effect_test = test::world_test;

// The offsets after each update until the effect reports finished (at most `limit` updates).
std::vector<vector<int, 2>> run(camera_snap_effect& s, int limit = 100) {
  std::vector<vector<int, 2>> offsets;
  for (int i = 0; i < limit; ++i) {
    const bool done = s.update();
    offsets.push_back(s.offset);
    if (done) break;
  }
  return offsets;
}

TEST_F(camera_effect_test, SnapHoldsThenEasesBack) {
  auto s = make_snap_effect({0, 64}, 8);
  EXPECT_EQ(s->enter_frames, 4);
  EXPECT_EQ(s->revert_frames, 16);
  EXPECT_EQ(s->offset, (vector<int, 2>{0, 0}));
  const auto offsets = run(*s);
  ASSERT_EQ(offsets.size(), 24u);  // finished on the 24th update
  for (int i = 0; i < 12; ++i) EXPECT_EQ(offsets[i], (vector<int, 2>{0, 64})) << i;
  for (int i = 12; i < 24; ++i) EXPECT_EQ(offsets[i], (vector<int, 2>{0, 4 * (24 - i)})) << i;  // 48, 44 ... 4

  // A negative offset rounds toward negative infinity.
  auto n = make_snap_effect({-256, -1}, 0);
  const auto back = run(*n);
  ASSERT_EQ(back.size(), 16u);
  EXPECT_EQ(back[3], (vector<int, 2>{-256, -1}));
  EXPECT_EQ(back[4], (vector<int, 2>{-192, -1}));   // -256 * 12 / 16; -1 * 12 / 16 -> -1
  EXPECT_EQ(back[15], (vector<int, 2>{-16, -1}));   // -256 / 16; -1 / 16 -> -1
}

TEST_F(camera_effect_test, SavedSnapKeepsItsFields) {
  auto s = make_snap_effect({3, -5}, 2);
  s->update();
  s->update();
  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto copy = dynamic_pointer_cast<camera_snap_effect>(test::read_stream(test::write_stream(s, mode)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->offset, (vector<int, 2>{3, -5}));
    EXPECT_EQ(copy->frame, 2);
    EXPECT_EQ(copy->enter_frames, 4);
    EXPECT_EQ(copy->hold_frames, 2);
    EXPECT_EQ(copy->revert_frames, 16);
    EXPECT_EQ(copy->base_offset, (vector<int, 2>{3, -5}));
    EXPECT_EQ(run(*copy).size(), 16u);  // carries on where it was: 18 updates in all
  }
  const std::string text = test::write_stream(s, serializer::text_mode);
  EXPECT_NE(text.find("::fenmoor::tallow::camera_snap_effect"), std::string::npos);
  EXPECT_LT(text.find("offset"), text.find("frame"));
  EXPECT_LT(text.find("hold_frames"), text.find("revert_frames"));
  EXPECT_LT(text.find("revert_frames"), text.find("base_offset"));
}

TEST_F(camera_effect_test, OddSavedLengthsDoNotFail) {
  // No easing with revert 0: the full offset while held, then (0, 0), and the end.
  camera_snap_effect s({10, 10}, 2, 4, 0);
  const auto offsets = run(s);
  ASSERT_EQ(offsets.size(), 2u);  // frame >= hold + revert after the second update
  EXPECT_EQ(offsets[1], (vector<int, 2>{10, 10}));
  s.frame = 6;
  s.update();
  EXPECT_EQ(s.offset, (vector<int, 2>{0, 0}));

  // Extreme values neither overflow nor run forever.
  camera_snap_effect big({INT32_MAX, INT32_MIN}, INT32_MAX, INT32_MAX, 16);
  big.frame = INT32_MAX;
  EXPECT_FALSE(big.update());  // hold + revert is beyond any frame
  camera_snap_effect late({INT32_MAX, INT32_MIN}, -100, 0, 16);
  late.frame = INT32_MAX - 1;
  EXPECT_TRUE(late.update());
}

TEST_F(camera_effect_test, BlockIsSavedUnderItsOwnName) {
  auto b = gc_new<block>(vector<int, 2>{4, 5}, 1, 9);
  b->script_id = qstring("stone");
  b->phase = 300;
  const std::string text = test::write_stream(b, serializer::text_mode);
  EXPECT_NE(text.find("fenmoor::tallow::block"), std::string::npos);
  auto copy = dynamic_pointer_cast<block>(test::read_stream(test::write_stream(b, serializer::binary_mode)));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->pos, (vector<int, 2>{32, 40}));
  EXPECT_EQ(copy->flag_id, 9);
  EXPECT_EQ(copy->script_id, qstring("stone"));
  EXPECT_EQ(copy->phase, 300);
}

}  // namespace
}  // namespace fenmoor::tallow
