#include "glasswing/bitmap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "glasswing/pixel.hpp"
#include "glasswing/software/quads.hpp"
#include "glasswing/software/raster.hpp"
#include "glasswing/software/source_sides.hpp"
#include "util/log.hpp"

namespace fenmoor::glasswing {

namespace sw = software_driver;

namespace {

bitmap_data* new_store(const vector<int, 2>& size) {
  auto* store = new bitmap_data;
  store->size = size;
  return store;
}

// Float to int truncating toward zero; values beyond the int range saturate and NaN gives 0, where
// a plain conversion would be undefined.
int truncate_coordinate(float f) noexcept {
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(f);
}

box<int, 2> truncate_box(const box<float, 2>& b) noexcept {
  return {{truncate_coordinate(b.min.x), truncate_coordinate(b.min.y)},
          {truncate_coordinate(b.max.x), truncate_coordinate(b.max.y)}};
}

bool inside(const box<int, 2>& b, const vector<int, 2>& size) noexcept {
  return b.min.x >= 0 && b.min.y >= 0 && b.max.x <= size.x && b.max.y <= size.y;
}

// The recoloured copies a draw reads: U (null in the shaded case) and L, as pointers to their first
// texel, and the copies themselves, held for the draw. Plain draws get the same array for both.
struct source_copies {
  const std::uint32_t* unlit = nullptr;
  const std::uint32_t* lit = nullptr;
  shared_pixels held_unlit, held_lit;
};

source_copies make_copies(bitmap_data& source, const draw_state& st) {
  source_copies c;
  c.held_lit = source.transformed_pixels(pixel_transform(st.lit, st.alpha));
  c.lit = c.held_lit->data();
  const bool shaded = st.unlit.is_zero() && (st.mode == blend_over || st.mode == blend_add);
  if (!shaded) {
    c.held_unlit = source.transformed_pixels(pixel_transform(st.unlit, st.alpha));
    c.unlit = c.held_unlit->data();
  }
  return c;
}

// Two source rows' worth of recoloured words for one-to-one draws, kept between draws.
std::vector<std::uint32_t>& recolour_rows() {
  thread_local std::vector<std::uint32_t> rows;
  return rows;
}

// The n words at from, recoloured into row when a recolouring is given (else from itself).
const std::uint32_t* recoloured_row(std::uint32_t* row, const std::uint32_t* from, int n,
                                    const sw::source_recolor* recolor) {
  if (!recolor) return from;
  sw::recolor_words(row, from, static_cast<std::size_t>(n), *recolor);
  return row;
}

}  // namespace

bitmap::bitmap() : data_(bitmap_data::empty()) {}

bitmap::bitmap(int width, int height)
    : data_(width <= 0 || height <= 0 ? bitmap_data::empty() : new_store({width, height})) {}

bitmap::bitmap(const vector<int, 2>& size) {
  // Negative extents are taken as 0.
  const vector<int, 2> s{std::max(size.x, 0), std::max(size.y, 0)};
  data_ = s.x == 0 && s.y == 0 ? bitmap_data::empty() : new_store(s);
}

bitmap::bitmap(const bitmap& other) noexcept : render_target(other), data_(other.data_) { data_->add_ref(); }

bitmap::bitmap(bitmap&& other) noexcept : render_target(other), data_(other.data_) {
  other.data_ = bitmap_data::empty();
}

bitmap& bitmap::operator=(const bitmap& other) noexcept {
  other.data_->add_ref();  // first count the new store, then release the old one
  bitmap_data* old = std::exchange(data_, other.data_);
  old->release();
  return *this;
}

bitmap& bitmap::operator=(bitmap&& other) noexcept {
  if (this != &other) {
    bitmap_data* old = std::exchange(data_, std::exchange(other.data_, bitmap_data::empty()));
    old->release();
  }
  return *this;
}

bitmap::~bitmap() { data_->release(); }

bitmap bitmap::from_pixels(const pixel_array& pixels) {
  if (pixels.empty()) return bitmap();
  bitmap_data* store = new_store({pixels.width(), pixels.height()});
  store->pixels = pixels;
  return bitmap(store);
}

bitmap bitmap::from_image(const pixel_array& pixels) { return from_image(pixel_array(pixels)); }

bitmap bitmap::from_image(pixel_array&& pixels) {
  if (pixels.empty()) return bitmap();
  const box<int, 2> b = pixels.bounds();
  bitmap_data* store = new_store({b.width(), b.height()});
  store->hot_spot = {-b.min.x, -b.min.y};
  store->pixels = std::move(pixels);
  store->pixels.set_bounds(box<int, 2>{{0, 0}, store->size});
  return bitmap(store);
}

void bitmap::reset() {
  bitmap_data* old = std::exchange(data_, bitmap_data::empty());
  old->release();
}

void bitmap::make_unique() {
  if (data_->use_count() <= 1) return;
  bitmap_data* copy = data_->clone();
  std::exchange(data_, copy)->release();
}

// ---------------------------------------------------------------------------------------------
// Drawing into the bitmap.

void bitmap::prepare_for_drawing() {
  make_unique();
  data_->pixels_changed();
  data_->allocate_pixels();
  data_->allocate_light_pixels();
}

void bitmap::clear(int flags) {
  if (flags & clear_light_map) {
    make_unique();
    data_->light_pixels.resize(box<int, 2>{});
  }
  if (flags & clear_color) {
    make_unique();
    data_->pixels.fill(transparent_pixel);
    data_->pixels_changed();
  }
}

void bitmap::fill_rect(std::uint32_t color, const std::optional<box<float, 2>>& area, const draw_state& state) {
  prepare_for_drawing();
  const vector<int, 2> size = data_->size;
  box<int, 2> r = area ? truncate_box(*area) : box<int, 2>{{0, 0}, size};
  // The caller clips to the target already; staying inside the buffers is checked here all the
  // same, and a fill is the one draw that loses nothing by being cut to them.
  r = intersection(r, box<int, 2>{{0, 0}, size});
  if (r.max.x <= r.min.x || r.max.y <= r.min.y) return;
  sw::fill_rect_pixels(data_->pixels.data(), data_->light_pixels.data(), size.x, color, r.min.x, r.min.y, r.max.x,
                       r.max.y, state);
}

void bitmap::draw_bitmap(const bitmap& source, const box<float, 2>& destination, const box<float, 2>& source_box,
                         const draw_state& st) {
  prepare_for_drawing();
  const box<int, 2> d = truncate_box(destination), s = truncate_box(source_box);
  if (d.max.x <= d.min.x || d.max.y <= d.min.y || s.max.x <= s.min.x || s.max.y <= s.min.y) return;
  bitmap_data& src = *source.data();
  if (src.size.x == 0 && src.size.y == 0) return;
  if (st.mode < 0 || st.mode > 6) return;
  // Boxes come clipped from the draw context; one that reaches outside either bitmap would read or
  // write outside its pixels, so it is not drawn.
  if (!inside(d, data_->size) || !inside(s, src.size)) return;

  const int dst_stride = data_->size.x, src_stride = src.size.x;
  std::uint32_t* color = data_->pixels.data();
  std::uint32_t* light = data_->light_pixels.data();
  const sw::source_kind kind = sw::classify_source(src, st.mode, st.alpha);

  const bool oriented = st.mirror_x || st.mirror_y || st.transposed;
  if (!oriented && s.width() == d.width() && s.height() == d.height() && &src != data_) {
    // One to one: a recolouring without a copy is applied a source row at a time.
    const int w = s.width(), h = s.height();
    const std::ptrdiff_t di = static_cast<std::ptrdiff_t>(d.min.y) * dst_stride + d.min.x;
    const std::ptrdiff_t si = static_cast<std::ptrdiff_t>(s.min.y) * src_stride + s.min.x;
    const sw::source_sides sides(src, st, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const std::uint32_t* unlit = sides.unlit_words() ? sides.unlit_words() + si : nullptr;
    const std::uint32_t* lit = sides.lit().words + si;
    if (!sides.recolours()) {
      sw::blit_pixels(color + di, light + di, dst_stride, kind, st.mode, unlit, lit, src_stride, sw::pack_pair(w, h));
    } else {
      const bool plain = sides.unlit() == &sides.lit();
      std::vector<std::uint32_t>& rows = recolour_rows();
      rows.resize(2 * static_cast<std::size_t>(w));
      for (int y = 0; y < h; ++y) {
        const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(y) * src_stride;
        const std::ptrdiff_t to = di + static_cast<std::ptrdiff_t>(y) * dst_stride;
        const std::uint32_t* lit_row = recoloured_row(rows.data(), lit + from, w, sides.lit().through);
        const std::uint32_t* unlit_row = plain ? lit_row
                                         : unlit
                                             ? recoloured_row(rows.data() + w, unlit + from, w, sides.unlit_recolor())
                                             : nullptr;
        sw::blit_pixels(color + to, light + to, dst_stride, kind, st.mode, unlit_row, lit_row, w, sw::pack_pair(w, 1));
      }
    }
  } else if (!oriented && s.width() == d.width() && s.height() == d.height()) {
    // A bitmap drawn into itself reads a copy taken before the draw.
    const source_copies copies = make_copies(src, st);
    const std::ptrdiff_t di = static_cast<std::ptrdiff_t>(d.min.y) * dst_stride + d.min.x;
    const std::ptrdiff_t si = static_cast<std::ptrdiff_t>(s.min.y) * src_stride + s.min.x;
    sw::blit_pixels(color + di, light + di, dst_stride, kind, st.mode, copies.unlit ? copies.unlit + si : nullptr,
                    copies.lit + si, src_stride, sw::pack_pair(s.width(), s.height()));
  } else {
    // Source corners by the orientation rule: mirrors exchange edges, the quarter turn hands each
    // destination corner the source point of the next corner clockwise.
    std::int32_t l = s.min.x * 65536, r = s.max.x * 65536, t = s.min.y * 65536, b = s.max.y * 65536;
    if (st.mirror_x) std::swap(l, r);
    if (st.mirror_y) std::swap(t, b);
    struct uv {
      std::int32_t u, v;
    };
    uv tl{l, t}, tr{r, t}, bl{l, b}, br{r, b};
    if (st.transposed) {
      const uv old_tl = tl;
      tl = tr;
      tr = br;
      br = bl;
      bl = old_tl;
    }
    const sw::trapezoid trap{quad_vertex{d.min.x * 65536, d.min.y * 65536, tl.u, tl.v},
                             quad_vertex{d.max.x * 65536, d.min.y * 65536, tr.u, tr.v},
                             quad_vertex{d.min.x * 65536, d.max.y * 65536, bl.u, bl.v},
                             quad_vertex{d.max.x * 65536, d.max.y * 65536, br.u, br.v}};
    const box<int, 2> texels{{0, 0}, src.size};
    if (&src == data_) {
      // A bitmap drawn into itself reads a copy taken before the draw.
      const source_copies copies = make_copies(src, st);
      sw::render_textured_trapezoid(color, light, dst_stride, kind, st.mode, copies.unlit, copies.lit, src_stride,
                                    texels, trap);
    } else {
      // A recolouring without a copy is applied to the samples as the spans read them.
      const sw::source_sides sides(src, st, static_cast<std::size_t>(d.width()) * static_cast<std::size_t>(d.height()));
      sw::render_textured_trapezoid(color, light, dst_stride, kind, st.mode, sides.unlit_words(), sides.lit().words,
                                    src_stride, texels, trap, sides.unlit_recolor(), sides.lit().through);
    }
  }
  // A bitmap drawn into itself leaves copies of its old pixels in its cache.
  if (&src == data_) data_->pixels_changed();
}

void bitmap::draw_quad(const quad& corners, const bitmap* source, const draw_state& st, const box<int, 2>* clip) {
  prepare_for_drawing();
  if (st.mode < 0 || st.mode > 6) return;
  // Quads are walked clipped to the bitmap's own bounds as well: inside them the pixels are those
  // of the unclipped walk, and nothing outside the buffers can be written whatever the corners.
  box<int, 2> bounds{{0, 0}, data_->size};
  if (clip) bounds = intersection(bounds, *clip);
  std::uint32_t* color = data_->pixels.data();
  std::uint32_t* light = data_->light_pixels.data();
  const int stride = data_->size.x;
  if (source && !source->empty()) {
    bitmap_data& src = *source->data();
    const sw::source_kind kind = sw::classify_source(src, st.mode, st.alpha);
    const box<int, 2> texels{{0, 0}, src.size};
    if (&src == data_) {
      // A bitmap drawn into itself reads a copy taken before the draw.
      const source_copies copies = make_copies(src, st);
      sw::render_textured_quad(color, light, stride, kind, st.mode, copies.unlit, copies.lit, src.size.x, texels,
                               corners, &bounds);
      data_->pixels_changed();
    } else {
      const sw::source_sides sides(src, st, sw::quad_pixel_area(corners, bounds));
      sw::render_textured_quad(color, light, stride, kind, st.mode, sides.unlit_words(), sides.lit().words, src.size.x,
                               texels, corners, &bounds, sides.unlit_recolor(), sides.lit().through);
    }
  } else if (!source) {
    const std::uint32_t u = scale_color(st.unlit.color_of_white(), st.alpha);
    const std::uint32_t l = scale_color(st.lit.color_of_white(), st.alpha);
    sw::render_colored_quad(color, light, stride, st.mode, u, l, corners, &bounds);
  }
}

void bitmap::render_quad(const quad& corners, const bitmap* source, const draw_state& state) {
  draw_quad(corners, source, state, nullptr);
}

void bitmap::render_quad_clipped(const quad& corners, const bitmap* source, const draw_state& state,
                                 const box<int, 2>& clip) {
  draw_quad(corners, source, state, &clip);
}

void bitmap::render_mesh(int, const quad_vertex*, int, const std::uint16_t*, const bitmap*, const draw_state&,
                         const box<int, 2>&) {
  log_warning("Mesh rendering not implemented");
}

}  // namespace fenmoor::glasswing
