// Sprite files and sprite drawing: the descriptor format, convex hulls, frame and orientation
// choice, and pixels drawn into a bitmap; the demo sprite under data/wendlark_demo.

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "glasswing/bitmap_file.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/test_helpers.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {
namespace {

using testing::pixel_at;

using glasswing::bitmap;
using glasswing::pixel_array;

using testing::log_lines;

// A descriptor built with the serializer: animations of single-direction frames, each frame with
// `placements` image placements (offset (0, 0), image 1 with the given orientation bits).
struct descriptor_spec {
  // Zero is the version that loads; the failure test writes 1 to have the file refused.
  int version = 0;
  // Has to equal the name the sprite is loaded by, which is why the tests store their files as
  // "s".
  std::string id = "s";
  struct animation {
    std::string name;
    int frames = 1;
    int directions = 1;
    // Has to equal the number of layers, since each placement belongs to the layer with the same
    // index; a difference makes the loader refuse the sprite.
    int placements = 1;
    // Image 1 is the whole 4 x 2 sheet, the single image box that the writer puts in.
    std::uint32_t image = 1;
  };
  std::vector<animation> animations{{"a"}};
  std::vector<std::pair<std::string, unsigned>> layers{{"body", 0}};  // name, flags
  // Bit of the first layer; the following layers count up from it.
  std::uint64_t first_bit = 0;
  int mode = serializer::text_mode;
};

// Writes values without field names, so the order of the calls is the format: a value added,
// dropped or moved here shifts what the reader takes for everything after it. Each begin_array
// needs its end_array in the same place.
std::string descriptor(const descriptor_spec& spec) {
  std::string out;
  serializer s(out, "tallow sprite", spec.mode);
  auto& e = s.encoder();
  s.write(spec.version);
  s.write(qstring(spec.id));
  s.write(box<int, 2>{{0, 0}, {4, 4}});
  // Comes back as the sprite's bounds.
  s.write(box<int, 2>{{-8, -8}, {8, 8}});
  e.begin_array();
  for (const auto& a : spec.animations) {
    e.begin_array();
    s.write(qstring(a.name));
    s.write(qstring("aux"));
    s.write(std::uint64_t{7});
    s.write(qstring());
    e.begin_array();
    // The x range counts frames and the y range directions, so a frame is addressed as
    // frames(frame, direction).
    s.write(box<int, 2>{{0, 0}, {a.frames, a.directions}});
    e.begin_array();
    // Runs through all frames of direction 0, then those of direction 1. With 3 frames and 2
    // directions, f = 5 is frame 2 of direction 1, because 5 = 1 * 3 + 2.
    for (int f = 0; f < a.frames * a.directions; ++f) {
      e.begin_array();
      for (int p = 0; p < a.placements; ++p) {
        s.write(vector<int, 2>{0, 0});
        s.write(std::uint64_t{a.image});
      }
      e.end_array();
      s.write(box<int, 2>{});
      s.write(box<int, 2>{{-2, -2}, {2, 2}});
      // Three lists, each with one polygon of three points on a line, which the loader reduces to
      // its two ends.
      for (int z = 0; z < 3; ++z) {
        e.begin_array();
        e.begin_array();
        for (const vector<int, 2> v : {vector<int, 2>{0, 0}, {5, 5}, {10, 10}}) s.write(v);  // collinear
        e.end_array();
        e.end_array();
      }
      // The point number goes into x and the frame's running number into y, so a test can tell
      // which point of which frame it got back.
      for (int pt = 0; pt < 6; ++pt) s.write(vector<int, 2>{pt, f});
      s.write(multi_array<std::uint8_t, 2>(box<int, 2>{{0, 0}, {1, 1}}, 40));
    }
    e.end_array();
    e.end_array();
    e.end_array();
  }
  e.end_array();
  e.begin_array();
  s.write(box<int, 2>{{0, 0}, {4, 2}});
  e.end_array();
  e.begin_array();
  e.end_array();
  e.begin_array();
  std::uint64_t bit = spec.first_bit;
  // Layer bits are handed out in sequence from first_bit, one for each layer.
  for (const auto& [name, flags] : spec.layers) {
    s.write(qstring(name));
    s.write(bit++);
    s.write(qstring());
    s.write(qstring());
    s.write(qstring());
    s.write(std::uint64_t{flags});
  }
  e.end_array();
  e.begin_array();
  e.end_array();
  s.write(false);
  s.write(1);
  // Comes after the last value and before the string is returned, so that the returned text is
  // complete.
  s.finish();
  return out;
}

// A 4 x 2 sheet: left half red, right half green.
pixel_array two_colour_sheet() {
  // Fills everything with red first, then paints columns 2 and 3 green. The top byte is 0 in both
  // colours; a cleared pixel has 0xFF there.
  pixel_array a(box<int, 2>{{0, 0}, {4, 2}}, 0x00FF0000u);
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) a(x, y) = 0x0000FF00u;
  return a;
}

// Builds the file by hand: the signature, three 32-bit words and then the pixels, row by row. The
// zero byte is appended as a character because a string made from a literal would stop before it.
// The two-colour sheet takes 16 + 12 + 4 * 2 * 4 = 60 bytes.
std::string bitmap_file(const pixel_array& a) {
  std::string out = std::string("Kelomira bitmap") + '\0';
  const auto u32 = [&](std::uint32_t v) {
    // Lowest byte first, whatever the machine's own order: red, 0x00FF0000, is written as 00 00 FF
    // 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  u32(0);
  u32(static_cast<std::uint32_t>(a.width()));
  u32(static_cast<std::uint32_t>(a.height()));
  for (int y = a.bounds().min.y; y < a.bounds().max.y; ++y)
    for (int x = a.bounds().min.x; x < a.bounds().max.x; ++x) u32(a(x, y));
  return out;
}

using testing::demo_data;

// A project folder with sprites written by the tests, installed as the drawing cache.
class sprite_files : public ::testing::Test {
protected:
  // draw_sprite is given no cache, so it finds this one through the global pointer.
  sprite_files() { set_sprite_cache(&cache); }
  // The global pointer is reset before the cache is emptied and destroyed, so nothing can reach
  // the cache through it afterwards.
  ~sprite_files() override {
    set_sprite_cache(nullptr);
    cache.clear();
  }
  // Writes the descriptor and its picture together, and a second call with the same name
  // overwrites both. The picture is the two-colour sheet whatever the descriptor says.
  void put(const std::string& name, const descriptor_spec& spec) {
    folder.put("sprites/" + name + ".tallow_sprite", descriptor(spec));
    folder.put("bitmaps/sprites/" + name + ".diffuse.bitmap", bitmap_file(two_colour_sheet()));
  }
  // Reads the files anew at each call, which lets a test store another "s" and load it again with
  // the same cache.
  sprite load(const std::string& name) { return sprite::load(cache, qstring(name)); }

  // Declared before the cache, whose initializer needs the folder's path; members are also
  // destroyed in reverse, so the folder outlives the cache.
  fs::testing::temp_folder folder;
  resource_cache cache{fs::native_path(folder.path())};
  log_lines log;
};

// The same checks run on the text and the binary form, so both must lead to an identical sprite.
TEST_F(sprite_files, reads_descriptors_in_both_encodings) {
  for (int mode : {serializer::text_mode, serializer::binary_mode}) {
    descriptor_spec spec;
    spec.mode = mode;
    // The walk has 3 * 2 = 6 frames, enough to show a mix-up of frame and direction.
    spec.animations = {{"walk", 3, 2, 1}, {"idle"}};
    put("s", spec);
    const sprite s = load("s");
    ASSERT_EQ(s.animations.size(), 2u) << mode;
    const sprite_animation& walk = s.find_animation(qstring("walk"));
    EXPECT_EQ(walk.frame_count, 3);
    EXPECT_EQ(walk.direction_count(), 2);
    EXPECT_EQ(walk.aux_name_1.text(), "aux");
    EXPECT_EQ(walk.aux_number, 7);
    // The breathe point is point 2 of its frame, and frames(2, 1) is the sixth one written, number
    // 5, hence (2, 5).
    EXPECT_EQ(walk.frames(2, 1).breathe_point, (vector<int, 2>{2, 5}));
    EXPECT_EQ(walk.frames(2, 1).hit_zones[0], (sprite_polygon{{0, 0}, {10, 10}}));  // collinear middle gone
    EXPECT_EQ(walk.frames(0, 0).alpha_blocks(0, 0), 40);
    EXPECT_EQ(s.bounds, (box<int, 2>{{-8, -8}, {8, 8}}));
    EXPECT_EQ(s.diffuse.width(), 4);
    EXPECT_EQ(s.directions, 1);
    // An unknown name gives an animation without frames instead of a failure.
    EXPECT_TRUE(s.find_animation(qstring("none")).frames.empty());
  }
}

// A refused descriptor does not throw out of load: the reason is logged and a sprite without any
// content comes back.
TEST_F(sprite_files, bad_descriptors_give_the_empty_sprite) {
  struct bad_case {
    const char* what;
    std::function<void(descriptor_spec&)> change;
    const char* message;
  };
  // Each case changes one field of a descriptor that would otherwise load. The extra layer leaves
  // two layers against one placement in each frame, and 70000 is more than a 16-bit number can
  // hold.
  const std::vector<bad_case> cases = {
      {"version", [](descriptor_spec& d) { d.version = 1; }, "Invalid version."},
      {"id", [](descriptor_spec& d) { d.id = "other"; }, "Sprite id does not match."},
      {"layers", [](descriptor_spec& d) { d.layers.push_back({"extra", 0}); }, "sprite number of layers mismatch"},
      {"bit", [](descriptor_spec& d) { d.first_bit = 70000; }, "Unsigned integer out of range for type"},
  };
  for (const bad_case& c : cases) {
    descriptor_spec spec;
    c.change(spec);
    put("s", spec);
    // Compared with the count after the load, so that messages of earlier cases do not matter.
    const int before = log.count(log_level::err, c.message);
    const sprite s = load("s");
    EXPECT_TRUE(s.animations.empty()) << c.what;
    EXPECT_TRUE(s.layers.empty()) << c.what;
    // The picture file itself is good, yet it is not kept beside a refused descriptor.
    EXPECT_TRUE(s.diffuse.empty()) << c.what;
    EXPECT_EQ(log.count(log_level::err, c.message), before + 1) << c.what;
  }
  // Comes from the layers case, which logs the two numbers as well as the general message.
  EXPECT_EQ(log.count(log_level::err, "Frame has 1 layers, but sprite has 2"), 1);
  EXPECT_TRUE(load("missing").animations.empty());
  EXPECT_GE(log.count(log_level::err, "missing.tallow_sprite"), 1);
}

// With two animations named "a", the lookup must find the one with 2 frames, not the later one
// with 5.
TEST_F(sprite_files, the_first_animation_of_a_name_stays) {
  descriptor_spec spec;
  spec.animations = {{"a", 2}, {"a", 5}};
  put("s", spec);
  EXPECT_EQ(load("s").find_animation(qstring("a")).frame_count, 2);
}

// The results start at the point with the smallest y, and with the smallest x among equals,
// whatever the input order. Points inside the hull or in the middle of an edge are dropped, so
// three points on a line leave two. One point or none comes back unchanged.
TEST(sprite_hull_test, convex_hulls) {
  const std::vector<std::pair<sprite_polygon, sprite_polygon>> cases = {
      {{{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {{{0, 0}, {5, 0}, {10, 0}}, {{0, 0}, {10, 0}}},
      {{{3, 4}}, {{3, 4}}},
      {{}, {}},
      {{{5, 5}, {0, 10}, {5, 0}, {10, 10}}, {{5, 0}, {10, 10}, {0, 10}}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(convex_hull(in), out);
}

// Orientation 0 changes nothing on either side. The order of the two matters: 1 with 4 gives 5,
// but 4 with 1 gives 6. Two turns by 4 give 3, and 7 undoes 4.
TEST(sprite_orientation_test, placement_and_caller_orientations_compose) {
  const int table[8][8] = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 3, 2, 5, 4, 7, 6}, {2, 3, 0, 1, 6, 7, 4, 5}, {3, 2, 1, 0, 7, 6, 5, 4},
      {4, 6, 5, 7, 3, 1, 2, 0}, {5, 7, 4, 6, 2, 0, 3, 1}, {6, 4, 7, 5, 1, 3, 0, 2}, {7, 5, 6, 4, 0, 2, 1, 3},
  };
  // The added 0x20 must have no effect on the result; it selects the glow pass and is not part of
  // the orientation.
  for (int l = 0; l < 8; ++l)
    for (int o = 0; o < 8; ++o) EXPECT_EQ(combine_orientation(l, o | 0x20), table[l][o]) << l << " " << o;
}

// The counter is divided by the ticks for each frame, and the result wraps around the frame count.
// With 3 ticks and 4 frames, counter 2 is still frame 0, while 3 and 5 are frame 1. Counter -1
// gives the last frame, 3, and zero ticks must not divide by zero.
TEST(sprite_orientation_test, frame_and_direction_choice) {
  struct frame_case {
    int counter, ticks, count, expected;
  };
  for (const frame_case& c : std::vector<frame_case>{
           {-1, 1, 4, 3}, {7, 1, 4, 3}, {8, 1, 4, 0}, {2, 3, 4, 0}, {3, 3, 4, 1}, {5, 3, 4, 1}, {4, 0, 4, 0}})
    EXPECT_EQ(sprite_frame_index(c.counter, c.ticks, c.count), c.expected) << c.counter << "/" << c.ticks;
  EXPECT_EQ(wrap_index(5, 4), 1);
  // The % operator alone would give -1 here, which is no valid index.
  EXPECT_EQ(wrap_index(-1, 4), 3);
}

// Draws into a fresh 16 x 16 bitmap through a pushed context and returns it.
bitmap drawn(const std::function<void()>& draw) {
  // draw_sprite takes no target and draws into the context pushed last, so the push and the pop
  // have to enclose the call.
  bitmap target(16, 16);
  target.clear(glasswing::clear_color);
  glasswing::push_draw_context(glasswing::draw_context(target));
  draw();
  glasswing::pop_draw_context();
  return target;
}

bool is_red(std::uint32_t p) { return p == 0x00FF0000u; }
bool is_green(std::uint32_t p) { return p == 0x0000FF00u; }
// Looks at the top byte only, so the colour left in a cleared pixel does not matter.
bool is_clear(std::uint32_t p) { return (p >> 24) == 0xFF; }

TEST_F(sprite_files, draws_placements_with_orientation_and_mask) {
  put("s", descriptor_spec{});
  const animation_ref ref(qstring("s"), qstring("a"));
  // Plain: the image's top-left at the position.
  bitmap b = drawn([&] { draw_sprite(ref, {8, 8}, 0); });
  // The 4 x 2 image covers x 8 to 11 and y 8 to 9: two red columns, then two green ones. The last
  // two checks take the first pixel beyond each edge.
  EXPECT_TRUE(is_red(pixel_at(b, 8, 8)));
  EXPECT_TRUE(is_red(pixel_at(b, 9, 9)));
  EXPECT_TRUE(is_green(pixel_at(b, 10, 8)));
  EXPECT_TRUE(is_green(pixel_at(b, 11, 9)));
  EXPECT_TRUE(is_clear(pixel_at(b, 12, 8)));
  EXPECT_TRUE(is_clear(pixel_at(b, 8, 10)));
  // Mirrored: to the left of the position, colours swapped.
  b = drawn([&] { draw_sprite(ref, {8, 8}, 1, 0); });
  // The image now covers x 4 to 7, with the green half on the outside.
  EXPECT_TRUE(is_green(pixel_at(b, 4, 8)));
  EXPECT_TRUE(is_red(pixel_at(b, 7, 9)));
  EXPECT_TRUE(is_clear(pixel_at(b, 8, 8)));
  // A layer mask of zero draws nothing, and does not even fetch the sprite.
  b = drawn([&] { draw_sprite(animation_ref(qstring("never"), qstring("a")), {8 * 256, 8 * 256}, 0, 0, 0,
                              glasswing::color_matrix::identity()); });
  // Only "s" has been fetched so far; a lookup of "never" would have added a second entry.
  EXPECT_EQ(cache.cache<sprite>().size(), 1u);
  // The glow pass draws only glow layers; the body layer is not one.
  b = drawn([&] { draw_sprite(ref, {8 * 256, 8 * 256}, 0x20, 0, ~0ull, glasswing::color_matrix::identity()); });
  EXPECT_TRUE(is_clear(pixel_at(b, 8, 8)));
  // A clip box relative to the position cuts the image: only the left column.
  b = drawn([&] {
    // Positions and clip boxes in this form count 256 units to a pixel: 8 * 256 is pixel 8, and
    // the box of 256 x 512 is one pixel wide and two high.
    draw_sprite(ref, {8 * 256, 8 * 256}, 0, 0, box<int, 2>{{0, 0}, {256, 512}}, 255, 0, ~0ull,
                glasswing::color_matrix::identity(), 0);
  });
  EXPECT_TRUE(is_red(pixel_at(b, 8, 8)));
  EXPECT_TRUE(is_clear(pixel_at(b, 9, 8)));
}

// The mask has 64 bits but the sprite 65 layers, so the placement number is taken modulo 64, and
// number 64 shares bit 0 with number 0.
TEST_F(sprite_files, placement_sixty_four_follows_mask_bit_zero) {
  descriptor_spec spec;
  spec.animations = {{"a", 1, 1, 65}};
  // The default body layer has to go, or there would be 66 layers for 65 placements and the sprite
  // would be refused.
  spec.layers.clear();
  for (int i = 0; i < 65; ++i) spec.layers.push_back({std::string("l").append(std::to_string(i)), 0});
  put("s", spec);
  const animation_ref ref(qstring("s"), qstring("a"));
  // Only bit 0: placements 0 and 64 draw (both the same image at the same place).
  bitmap b = drawn([&] { draw_sprite(ref, {8 * 256, 8 * 256}, 0, 0, 1, glasswing::color_matrix::identity()); });
  EXPECT_TRUE(is_red(pixel_at(b, 8, 8)));
  // Only bit 1: placement 1 draws.
  b = drawn([&] { draw_sprite(ref, {8 * 256, 8 * 256}, 0, 0, 2, glasswing::color_matrix::identity()); });
  EXPECT_TRUE(is_red(pixel_at(b, 8, 8)));
  // The highest bit belongs to placement 63. The ull suffix is needed, as a shift by 63 does not
  // fit a plain int.
  b = drawn([&] { draw_sprite(ref, {8 * 256, 8 * 256}, 0, 0, 1ull << 63, glasswing::color_matrix::identity()); });
  EXPECT_TRUE(is_red(pixel_at(b, 8, 8)));
}

// Records the quads handed to the target.
class recording_target final : public glasswing::render_target {
public:
  struct call {
    glasswing::quad corners;
    // Points to the bitmap the caller passed, which the recorder does not own.
    const bitmap* source;
    glasswing::draw_state state;
    box<int, 2> clip;
  };
  using render_target::draw_bitmap;
  using render_target::fill_rect;
  void clear(int) override {}
  void draw_bitmap(const bitmap&, const box<float, 2>&, const box<float, 2>&, const glasswing::draw_state&) override {}
  void fill_rect(std::uint32_t, const std::optional<box<float, 2>>&, const glasswing::draw_state&) override {}
  void render_reflection(const box<int, 2>&, int) override {}
  void render_quad(const glasswing::quad&, const bitmap*, const glasswing::draw_state&) override {}
  // The one drawing call that is recorded; the others do nothing, so a sprite drawn by another
  // route would show up as a missing entry.
  void render_quad_clipped(const glasswing::quad& q, const bitmap* source, const glasswing::draw_state& state,
                           const box<int, 2>& clip) override {
    calls.push_back({q, source, state, clip});
  }
  void render_mesh(int, const glasswing::quad_vertex*, int, const std::uint16_t*, const bitmap*,
                   const glasswing::draw_state&, const box<int, 2>&) override {}
  void present() override {}
  // Reappears in the test as the clip box of the recorded quads.
  vector<int, 2> size() const override { return {64, 32}; }
  std::vector<call> calls;
};

// Works on the calls handed to the target instead of on pixels, so blend mode, alpha and colour
// matrices can be compared exactly.
TEST_F(sprite_files, layer_flags_choose_pass_blend_mode_and_lighting) {
  descriptor_spec spec;
  spec.animations = {{"a", 1, 1, 4}};
  // The flags are bits: 1 makes a layer ignore the light, 2 moves it to the glow pass, and 4 on
  // top of 2 selects the plain additive mode.
  spec.layers = {{"body", 0}, {"glow", 2}, {"bright", 6}, {"unlit", 1}};
  put("s", spec);
  const animation_ref ref(qstring("s"), qstring("a"));
  recording_target target;
  glasswing::draw_context dark(target);
  dark.state.unlit = glasswing::color_matrix::zero();  // a dark zone: only the lit matrix shows
  dark.state.alpha = 200;
  glasswing::push_draw_context(dark);
  const glasswing::color_matrix half = glasswing::color_matrix::diagonal(128, 128, 128);
  draw_sprite(ref, {8 * 256, 8 * 256}, 0, 0, box<int, 2>{{-4096, -4096}, {4096, 4096}}, 128, 0, ~0ull, half, 0);
  ASSERT_EQ(target.calls.size(), 2u);  // body and unlit; glow layers wait for their pass
  const auto& body = target.calls[0];
  EXPECT_EQ(body.state.mode, glasswing::blend_over);
  // The alpha of the context and of the call are multiplied and scaled back: 200 * 128 / 255 is
  // 100 in whole numbers.
  EXPECT_EQ(body.state.alpha, 200 * 128 / 255);
  EXPECT_EQ(body.state.lit, half * glasswing::color_matrix::identity());
  // The call's matrix is applied to both matrices of the context, so a zero unlit matrix stays
  // zero.
  EXPECT_EQ(body.state.unlit, half * glasswing::color_matrix::zero());
  EXPECT_EQ(target.calls[1].state.unlit, target.calls[1].state.lit);  // the same under any light
  // Corners are fixed-point numbers with 16 fraction bits: x and y on the target, followed by the
  // position in the image.
  const auto v = [](int x, int y, int u, int w) {
    return glasswing::quad_vertex{x << 16, y << 16, u << 16, w << 16};
  };
  // The corners go round from top left to top right, bottom right and bottom left.
  EXPECT_EQ(body.corners, (glasswing::quad{v(8, 8, 0, 0), v(12, 8, 4, 0), v(12, 10, 4, 2), v(8, 10, 0, 2)}));
  // The caller's box reaches 4096 / 256 = 16 pixels to each side of the position and holds the
  // whole image, so the clip is the full target.
  EXPECT_EQ(body.clip, (box<int, 2>{{0, 0}, {64, 32}}));

  target.calls.clear();
  draw_sprite(ref, {8 * 256, 8 * 256}, 0x20, 0, ~0ull, glasswing::color_matrix::identity());
  ASSERT_EQ(target.calls.size(), 2u);
  EXPECT_EQ(target.calls[0].state.mode, glasswing::blend_light_add);
  EXPECT_EQ(target.calls[1].state.mode, glasswing::blend_add);

  // Mirrored horizontally: the quad spans the left of the position with its x corners exchanged.
  target.calls.clear();
  // The mask 1 leaves only the first placement, the body, so a single call is expected.
  draw_sprite(ref, {8 * 256, 8 * 256}, 1, 0, 1, glasswing::color_matrix::identity());
  ASSERT_EQ(target.calls.size(), 1u);
  EXPECT_EQ(target.calls[0].corners,
            (glasswing::quad{v(8, 8, 0, 0), v(4, 8, 4, 0), v(4, 10, 4, 2), v(8, 10, 0, 2)}));
  glasswing::pop_draw_context();
}

TEST(demo_sprite, loads_and_draws_a_picture) {
  resource_cache cache(demo_data());
  set_sprite_cache(&cache);
  {
    // The lock lives in its own block, so it is released before the cache is cleared at the end.
    const resource_lock<sprite> s(cache, qstring("demo_walker"));
    const sprite_animation& walk = s->find_animation(qstring("walk"));
    EXPECT_EQ(walk.frame_count, 2);
    EXPECT_EQ(walk.direction_count(), 2);
    EXPECT_EQ(s->layers.size(), 2u);
    EXPECT_EQ(s->layer_index.at(qstring("glow")), 1);
    EXPECT_EQ(walk.frames(1, 1).hit_zones[0].size(), 4u);  // the inner point is dropped
    EXPECT_EQ(s->diffuse.width(), 64);
  }
  // A strip of ground from the demo tile sheet with the walker on it in both directions and
  // poses, mirrored, upside down, turned and rotated; the glow layer in its own pass.
  bitmap picture(256, 96);
  picture.clear(glasswing::clear_color);
  glasswing::draw_context context(picture);
  context.fill(0x00203040u, glasswing::blend_over);
  const bitmap sheet = bitmap::from_image(glasswing::load_bitmap(demo_data() / "bitmaps/tilesets/demo.1"));
  // Eight tiles of 32 pixels fill the width of 256, one below each walker.
  for (int x = 0; x < 256; x += 32) {
    // A fresh copy for each tile, so that its shift and clip box do not add up with those of the
    // tile before.
    glasswing::draw_context c = context;
    c.translate(vector<int, 2>{x, 64});
    c.clip(box<int, 2>{{0, 0}, {32, 32}});
    c.blit(sheet, glasswing::blend_over);
  }
  glasswing::push_draw_context(context);
  const animation_ref walk(qstring("demo_walker"), qstring("walk"));
  const int orientations[] = {0, 1, 0, 1, 2, 4, 5, 0};
  for (int i = 0; i < 8; ++i) {
    // The middle of tile i, at the height where the ground begins; i = 2 gives (80, 64). It is in
    // pixels and multiplied by 256 for the call.
    const vector<int, 2> foot{16 + 32 * i, 64};
    const int direction = i == 2 || i == 3 ? 1 : 0;
    draw_sprite(walk, foot * 256, i % 2, orientations[i], box<int, 2>{{-8192, -8192}, {8192, 8192}}, 255, direction,
                ~0ull, glasswing::color_matrix::identity(), i == 7 ? 128 : 0);
  }
  glasswing::pop_draw_context();
  EXPECT_FALSE(is_clear(pixel_at(picture, 16, 50)));  // the first walker's body
  // The picture is written to the working directory and stays there, to be looked at by eye; the
  // next line prints its path.
  EXPECT_TRUE(testing::write_png(picture, "sprite_demo.png"));
  std::cout << "picture: " << (std::filesystem::current_path() / "sprite_demo.png").string() << "\n";
  // The pointer goes first here too, since the cache is a local object that ends with the test.
  set_sprite_cache(nullptr);
  cache.clear();
}

// Damaged descriptors never crash the loader: every outcome is a sprite (maybe empty).
TEST(demo_sprite, damaged_descriptors_load_as_sprites) {
  const std::string text = (demo_data() / "sprites/demo_walker.tallow_sprite").read();
  std::string binary;
  {
    // Checks that the undamaged text loads, so the rounds below start from a descriptor that is
    // valid.
    const sprite s = sprite::read(text, qstring("demo_walker"),
                                  glasswing::load_bitmap(demo_data() / "bitmaps/sprites/demo_walker.diffuse"));
    EXPECT_FALSE(s.animations.empty());
  }
  fs::testing::temp_folder folder;
  // The descriptor was made for a sheet 64 pixels wide, but the rounds get the small 4 x 2 one. It
  // is written once, and only the descriptor changes.
  folder.put("bitmaps/sprites/demo_walker.diffuse.bitmap", bitmap_file(two_colour_sheet()));
  // A fixed seed gives the same edits in every run, so a round that fails can be repeated.
  std::mt19937 random(99);
  for (int round = 0; round < 200; ++round) {
    std::string s = text;
    for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) {
      const std::size_t p = random() % s.size();
      switch (random() % 3) {
        // The literal has 16 characters, so % 16 never picks its terminating zero. They are
        // brackets, separators, digits and two letters, the pieces the text form is damaged with.
        case 0: s[p] = "[],-0123456789xy"[random() % 16]; break;
        case 1: s.erase(p, 1 + random() % 8); break;
        default: s.insert(p, 1, "[]-9"[random() % 4]); break;
      }
      // The next position is taken modulo the size, so at least one character must remain.
      if (s.empty()) s.push_back('[');
    }
    folder.put("sprites/demo_walker.tallow_sprite", s);
    // A new cache in each round, so no sprite from an earlier round can be returned.
    resource_cache cache(fs::native_path(folder.path()));
    // Returning at all is the check: an exception that left load would fail the test, whatever the
    // sprite holds.
    const sprite loaded = sprite::load(cache, qstring("demo_walker"));
    (void)loaded;
  }
}

}  // namespace
}  // namespace fenmoor::tallow
