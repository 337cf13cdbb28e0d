/*
 * Loads sprites from serialized descriptors and draws their frames as textured quads. sprite::load
 * fetches the descriptor and sheet and lets sprite::read decode them, turning zone polygons into
 * convex hulls on the way; a failure yields an empty sprite, which draws nothing. The draw_sprite
 * overloads convert their arguments to 1/256 pixel, hold the sprite from sprite_cache() and share
 * one draw_frame, which picks a frame and emits one quad per visible layer. The layer lists of
 * frame and sprite run in parallel, which sprite::read enforces.
 */
#include "tallow1/interaction/sprite.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <utility>

#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "glasswing/bitmap_file.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/controls_picture.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

using serialization_detail::decoder;

// Positive when b lies on the side of a towards which the hull advances, 0 when the two are
// parallel. For (4,0) and (4,4) it is 16. The products are taken in 64 bits, as they can exceed an
// int.
std::int64_t cross(const vector<int, 2>& a, const vector<int, 2>& b) {
  return std::int64_t{a.x} * b.y - std::int64_t{a.y} * b.x;
}
std::int64_t length2(const vector<int, 2>& a) { return std::int64_t{a.x} * a.x + std::int64_t{a.y} * a.y; }

// The points may be stored in any order; passing them through convex_hull establishes the
// convexity that sprite_polygon promises.
sprite_polygon read_polygon(deserializer& in) {
  decoder& d = in.decoder();
  sprite_polygon p;
  d.begin_array();
  while (!d.next_is_end()) {
    vector<int, 2> v;
    in.read(v);
    p.push_back(v);
  }
  d.end_array();
  return convex_hull(std::move(p));
}

std::vector<sprite_polygon> read_polygons(deserializer& in) {
  decoder& d = in.decoder();
  std::vector<sprite_polygon> out;
  d.begin_array();
  while (!d.next_is_end()) out.push_back(read_polygon(in));
  d.end_array();
  return out;
}

// The stream carries no field names, so the order of these reads is the format and must not
// change. The number of placements cannot be checked yet, because the sprite's layer list comes
// after the animations.
void read_frame(deserializer& in, sprite_frame& f) {
  decoder& d = in.decoder();
  d.begin_array();
  while (!d.next_is_end()) {
    sprite_placement p;
    in.read(p.offset);
    in.read(p.image);
    f.layers.push_back(p);
  }
  d.end_array();
  in.read(f.frame_box);
  in.read(f.local_bounds);
  f.attack_zones = read_polygons(in);
  f.hit_zones = read_polygons(in);
  f.block_zones = read_polygons(in);
  for (vector<int, 2>* p : {&f.missile_point, &f.light_point, &f.breathe_point, &f.carry_point, &f.attach_point,
                            &f.attack_vector})
    in.read(*p);
  in.read(f.alpha_blocks);
}

void read_frames(deserializer& in, sprite_animation& a, std::size_t input_size) {
  decoder& d = in.decoder();
  d.begin_array();
  box<int, 2> frames_box;
  in.read(frames_box);
  // Widened before subtracting, since the distance between two extreme int coordinates does not
  // fit an int.
  const std::int64_t w = std::int64_t{frames_box.max.x} - frames_box.min.x;
  const std::int64_t h = std::int64_t{frames_box.max.y} - frames_box.min.y;
  // Every frame takes several bytes of the descriptor, so a larger box cannot be real.
  if (w < 0 || h < 0 || w * h > static_cast<std::int64_t>(input_size)) in.fail("Value out of range.");
  a.frames = multi_array<sprite_frame, 2>(frames_box);
  a.frame_count = static_cast<int>(w);
  d.begin_array();
  // Frames are stored direction by direction, with the frame index running fastest. The array
  // keeps the box's own coordinates, which need not start at 0, so users must add the box minimum.
  for (int y = frames_box.min.y; y < frames_box.max.y; ++y)
    for (int x = frames_box.min.x; x < frames_box.max.x; ++x) read_frame(in, a.frames(x, y));
  d.end_array();
  d.end_array();
}

// Not owned: whoever installs a cache must keep it alive until another one, or null, is installed.
// Null means the shared instance.
resource_cache* installed_cache = nullptr;

}  // namespace

// A Graham scan: sorts the points by angle around a corner that is surely on the hull, then walks
// them and drops each one that does not turn the right way. For (0,0), (4,0), (2,1), (4,4), (0,4)
// the point (2,1) is pushed first and removed when (4,4) arrives, because that turn gives -8.
sprite_polygon convex_hull(sprite_polygon points) {
  if (points.empty()) return points;
  const auto pivot_it = std::min_element(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  const vector<int, 2> pivot = *pivot_it;
  points.erase(pivot_it);
  // Relative to the pivot, every point lies within a half turn, so the sign of the cross product
  // alone can order them by angle.
  for (auto& p : points) p -= pivot;
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
    const std::int64_t c = cross(a, b);
    // With equal angles the farther point comes first; the pass below relies on it to keep the
    // outermost point.
    return c != 0 ? c > 0 : length2(a) > length2(b);
  });
  // Of points with the same angle only the first (the farthest) stays.
  sprite_polygon unique;
  for (const auto& p : points)
    if (unique.empty() || cross(unique.back(), p) != 0) unique.push_back(p);
  sprite_polygon hull{pivot};
  for (auto p : unique) {
    p += pivot;
    while (hull.size() >= 2) {
      const vector<int, 2>& t = hull[hull.size() - 1];
      const vector<int, 2>& s = hull[hull.size() - 2];
      // A turn of 0 also fails this test, so points along a straight edge are removed and only
      // corners remain.
      if (cross(t - s, p - t) > 0) break;
      hull.pop_back();
    }
    hull.push_back(p);
  }
  return hull;
}

// Decodes strictly by position, so the reads must stay in the order of the stream. Version and id
// are checked early, before the bulk of the descriptor is interpreted.
sprite sprite::read(const std::string& descriptor, const qstring& name, glasswing::pixel_array sheet,
                    const std::string& file_name) {
  deserializer in(descriptor, qstring("tallow sprite"), file_name);
  decoder& d = in.decoder();
  int version = -1;
  in.read(version);
  if (version != 0) in.fail("Invalid version.");
  sprite s;
  s.diffuse = glasswing::bitmap::from_image(std::move(sheet));
  in.read(s.id);
  if (s.id != name) in.fail("Sprite id does not match.");
  in.read(s.origin_box);
  in.read(s.bounds);
  d.begin_array();
  while (!d.next_is_end()) {
    sprite_animation a;
    qstring animation_name;
    d.begin_array();
    in.read(animation_name);
    in.read(a.aux_name_1);
    in.read(a.aux_number);
    in.read(a.aux_name_2);
    read_frames(in, a, descriptor.size());
    d.end_array();
    s.animations.emplace(animation_name, std::move(a));  // the first entry of a name stays
  }
  d.end_array();
  d.begin_array();
  while (!d.next_is_end()) {
    box<int, 2> r;
    in.read(r);
    s.image_rects.push_back(r);
  }
  d.end_array();
  read_qstring_int_map(in, s.layer_index);
  d.begin_array();
  while (!d.next_is_end()) {
    sprite_layer l;
    in.read(l.name);
    in.read(l.bit);
    in.read(l.aux_name);
    in.read(l.slot);
    in.read(l.value);
    in.read(l.flags);
    s.layers.push_back(std::move(l));
  }
  d.end_array();
  d.begin_array();
  while (!d.next_is_end()) {
    std::uint64_t v = 0;
    in.read(v);
    s.extra_values.push_back(v);
  }
  d.end_array();
  in.read(s.extra_flag);
  in.read(s.directions);
  in.finish();
  // Checked only now because the layers follow the animations in the stream. Drawing uses one
  // index for both lists, so a differing count would pair placements with the wrong layers.
  for (const auto& [animation_name, a] : s.animations) {
    for (int y = a.frames.bounds().min.y; y < a.frames.bounds().max.y; ++y) {
      for (int x = a.frames.bounds().min.x; x < a.frames.bounds().max.x; ++x) {
        const std::size_t n = a.frames(x, y).layers.size();
        if (n != s.layers.size()) {
          log_error("Frame has %s layers, but sprite has %s", n, s.layers.size());
          FENMOOR_THROW(data_error("sprite number of layers mismatch"));
        }
      }
    }
  }
  return s;
}

// Both handlers fall through to the empty sprite, so callers need no check: find_animation then
// returns the animation without frames and draw_frame leaves at once.
sprite sprite::load(resource_cache& cache, qstring name) {
  try {
    const fs::path descriptor_path = cache.project_path() / ("sprites/" + name.text() + ".tallow_sprite");
    const std::string descriptor = descriptor_path.read();
    // The sheet's pixels move into the sprite's image: a large sheet is then touched by one buffer
    // fewer, and fresh memory is what a first load mostly pays for.
    sprite s = read(descriptor, name,
                    glasswing::load_bitmap(cache.project_path() / ("bitmaps/sprites/" + name.text() + ".diffuse")),
                    descriptor_path.to_string());
    log_info("Loaded sprite '%s'", name);
    return s;
  } catch (const error& e) {
    log_error_diagnostics(e);
  } catch (const std::exception&) {
    // Containers refusing a damaged size (length_error, bad_alloc): the same outcome as any other
    // malformed descriptor.
    log_current_exception();
  }
  return sprite{};
}

// The fallback is one static object shared by all sprites, and its frame_count of 0 tells callers
// that there is nothing to index. A found animation is a reference into this sprite and is valid
// only as long as the sprite is.
const sprite_animation& sprite::find_animation(const qstring& animation_name) const {
  static const sprite_animation empty_animation;
  const auto it = animations.find(animation_name);
  return it == animations.end() ? empty_animation : it->second;
}

resource_cache& sprite_cache() { return installed_cache ? *installed_cache : resource_cache::instance(); }
void set_sprite_cache(resource_cache* cache) noexcept {
    installed_cache = cache;
    input_sys::forget_controls_pictures();  // their labels were drawn from the old cache's sprites
}

// Without transposition in the placement, the mirror bits simply combine by exclusive or. With it,
// the caller's two mirror bits trade places first, as the axes are exchanged. The order of the
// arguments therefore matters: (4, 1) gives 6, but (1, 4) gives 5. Two transpositions cancel into
// a half turn: (4, 4) gives 3.
int combine_orientation(int placement, int caller) noexcept {
  const int l = placement & 7, o = caller & 7;
  if (!(l & 4)) return o ^ l;
  const int swapped = (o & 4) | ((o & 1) << 1) | ((o & 2) >> 1);
  const int t = swapped ^ (l & 3);
  return ((t & 4) ? t ^ 3 : t) ^ 4;
}

// The % operator keeps the sign of the value, so a negative remainder is lifted by one count: -1
// with a count of 8 gives 7. A count of 0 would divide by zero; draw_frame returns before that can
// happen.
int wrap_index(int value, int count) noexcept {
  const int r = value % count;
  return r < 0 ? r + count : r;
}

int sprite_frame_index(int counter, int ticks_per_frame, int frame_count) noexcept {
  // A tick length of 0 or less counts as 1, which avoids a division by zero. With 4 ticks and 3
  // frames, counter 13 gives 13 / 4 = 3, which wraps to frame 0.
  return wrap_index(counter / std::max(ticks_per_frame, 1), frame_count);
}

namespace {

// 16.16 fixed point, rounded to nearest: 1.5 becomes 98304. Only values within about ±32768 fit
// the result.
std::int32_t fixed16(double v) { return static_cast<std::int32_t>(std::lround(v * 65536.0)); }

// The target's clip as whole pixels: minimum truncated, maximum up to the next whole pixel.
box<int, 2> target_clip_box(const glasswing::draw_context& c) {
  // A clip from 2.7 to 10.2 becomes 2 to 11, so partly covered pixels at those edges stay inside.
  return {{static_cast<int>(c.target_clip.min.x), static_cast<int>(c.target_clip.min.y)},
          {static_cast<int>(std::ceil(c.target_clip.max.x)), static_cast<int>(std::ceil(c.target_clip.max.y))}};
}

// Position and clip are in 1/256 pixel, the clip relative to the position. One call draws either
// the glow layers or the others, never both, so a full picture of a sprite with glow layers takes
// two calls.
void draw_frame(const sprite& s, const animation_ref& ref, const vector<int, 2>& position, int counter,
                int orientation, const box<int, 2>& clip, int alpha, int direction, std::uint64_t layer_mask,
                const glasswing::color_matrix& colors, int angle) {
  const sprite_animation& a = s.find_animation(ref.animation);
  if (a.frames.empty() || a.frame_count <= 0 || a.direction_count() <= 0) return;
  const int fi = sprite_frame_index(counter, ref.ticks_per_frame, a.frame_count);
  const int di = wrap_index(direction, a.direction_count());
  // The wrapped indices count from 0, while the array uses the coordinates of the stored box.
  const sprite_frame& frame = a.frames(a.frames.bounds().min.x + fi, a.frames.bounds().min.y + di);
  const int glow = (orientation >> 5) & 1;
  const glasswing::draw_context context = glasswing::current_draw_context();

  for (std::size_t i = 0; i < frame.layers.size() && i < s.layers.size(); ++i) {
    // The mask goes by the layer's place in the list, not by its bit field; layer 64 shares bit 0
    // with layer 0.
    if (!((layer_mask >> (i % 64)) & 1)) continue;
    const sprite_layer& layer = s.layers[i];
    if (((layer.flags >> 1) & 1) != glow) continue;
    const sprite_placement& p = frame.layers[i];
    // The low 13 bits are the image number and the top 3 its orientation: 0x2005 is image 5 with
    // orientation 1.
    const int image = p.image & 0x1FFF;
    // Numbers beyond the image list name nothing that could be drawn.
    if (image == 0 || static_cast<std::size_t>(image) > s.image_rects.size()) continue;

    const int m = combine_orientation(p.image >> 13, orientation);
    const box<int, 2>& r = s.image_rects[static_cast<std::size_t>(image - 1)];
    const int w = r.width(), h = r.height();
    int ox = p.offset.x, oy = p.offset.y;
    if (m & 4) std::swap(ox, oy);
    if (m & 1) ox = -w - ox;
    if (((m >> 2) & 1) != ((m >> 1) & 1)) oy = -h - oy;

    // Moves the clip into the image's own coordinates, limits it to the image and returns to whole
    // pixels. A clip from 0 to 2560 with ox = 4 becomes -1024 to 1536, then 0 to 1536, which is
    // pixels 0 to 6 of an image at least that wide. This happens before the rotation, so the clip
    // turns with the picture.
    box<int, 2> source = clip - vector<int, 2>{256 * ox, 256 * oy};
    source.min.x = std::max(source.min.x, 0);
    source.min.y = std::max(source.min.y, 0);
    source.max.x = std::min(source.max.x, 256 * w);
    source.max.y = std::min(source.max.y, 256 * h);
    source.outward_div(256);
    if (source.empty()) continue;

    const bool mirrored = (m & 1) != ((m >> 1) & 1);
    // In 1024ths of a turn, 512 is a half turn and 256 a quarter. The quarter must be added after
    // the sign change: m = 6 at angle 0 gives -512 + 256 = -256, while adding it first would give
    // -768, the opposite direction.
    int turn = angle;
    if (m & 2) turn += 512;
    if (mirrored) turn = -turn;
    if (m & 4) turn += 256;
    const double theta = turn * std::numbers::pi / 512.0;
    const double cs = std::cos(theta), sn = std::sin(theta);

    double xa = ox + source.min.x, xb = ox + source.max.x;
    // Swapping only the left and right positions, not the texture columns, is what mirrors the
    // image.
    if (mirrored) std::swap(xa, xb);
    const double ya = oy + source.min.y, yb = oy + source.max.y;
    const double px = position.x / 256.0, py = position.y / 256.0;
    // Turns a point around the sprite's position, maps it through the context to the target and
    // pairs it with its place on the sheet.
    const auto corner = [&](double x, double y, int u, int v) {
      const vector<float, 2> t = context.to_target(
          vector<float, 2>{static_cast<float>(px + x * cs - y * sn), static_cast<float>(py + x * sn + y * cs)});
      return glasswing::quad_vertex{fixed16(t.x), fixed16(t.y), fixed16(u), fixed16(v)};
    };
    const int u0 = r.min.x + source.min.x, u1 = r.min.x + source.max.x;
    const int v0 = r.min.y + source.min.y, v1 = r.min.y + source.max.y;
    const glasswing::quad q = {corner(xa, ya, u0, v0), corner(xb, ya, u1, v0), corner(xb, yb, u1, v1),
                               corner(xa, yb, u0, v1)};

    // A copy, so that colors, alpha and blend mode of one layer do not carry over to the next.
    glasswing::draw_state state = context.state;
    state.unlit = colors * state.unlit;
    state.lit = colors * state.lit;
    // Scales the context's alpha: 128 with a caller alpha of 128 gives 16384 / 255 = 64, and 255
    // leaves it unchanged.
    state.alpha = static_cast<std::uint8_t>(state.alpha * std::clamp(alpha, 0, 255) / 255);
    if (layer.flags & 1) state.unlit = state.lit;  // the same under any light
    // The additive flag is tested first, so a glow layer with flags 6 uses blend_add.
    state.mode = (layer.flags & 4) ? glasswing::blend_add : (layer.flags & 2) ? glasswing::blend_light_add
                                                                               : glasswing::blend_over;
    context.target->render_quad_clipped(q, &s.diffuse, state, target_clip_box(context));
  }
}

// Scales a copy, as the cached sprite's own bounds must stay in pixels.
box<int, 2> fine_bounds(const sprite& s) {
  box<int, 2> b = s.bounds;
  b *= 256;
  return b;
}

}  // namespace

void draw_sprite(const animation_ref& ref, const vector<int, 2>& position, int counter, int orientation,
                 const box<int, 2>& clip, int alpha, int direction, std::uint64_t layer_mask,
                 const glasswing::color_matrix& colors, int angle) {
  // Nothing would be drawn, so the sprite is not even fetched from the cache.
  if (layer_mask == 0) return;
  // Has to live until the drawing ends, because draw_frame works on references into the sprite.
  const resource_lock<sprite> s(sprite_cache(), ref.sprite);
  draw_frame(*s, ref, position, counter, orientation, clip, alpha, direction, layer_mask, colors, angle);
}

void draw_sprite(const animation_ref& ref, const vector<int, 2>& position, int counter) {
  const resource_lock<sprite> s(sprite_cache(), ref.sprite);
  // Pixel position 10 becomes 2560. Orientation 0 leaves the glow bit clear, so glow layers are
  // not drawn by this overload.
  draw_frame(*s, ref, position * 256, counter, 0, fine_bounds(*s), 255, 0, ~std::uint64_t{0},
             glasswing::color_matrix::identity(), 0);
}

// The position is passed on unscaled, unlike in the overload without mask and colors; whole pixels
// given here would land at 1/256 of the intended distance.
void draw_sprite(const animation_ref& ref, const vector<int, 2>& position, int orientation, int direction,
                 std::uint64_t layer_mask, const glasswing::color_matrix& colors) {
  if (layer_mask == 0) return;
  const resource_lock<sprite> s(sprite_cache(), ref.sprite);
  draw_frame(*s, ref, position, 0, orientation, fine_bounds(*s), 255, direction, layer_mask, colors, 0);
}

// Scales the position from pixels itself. The orientation is passed through whole, so bit 5 still
// selects the glow layers.
void draw_sprite(const animation_ref& ref, const vector<int, 2>& position, int orientation, int direction) {
  const resource_lock<sprite> s(sprite_cache(), ref.sprite);
  draw_frame(*s, ref, position * 256, 0, orientation, fine_bounds(*s), 255, direction, ~std::uint64_t{0},
             glasswing::color_matrix::identity(), 0);
}

}  // namespace fenmoor::tallow
