#pragma once
// What a textured draw reads from its source for each side of the light mix: the store's recoloured
// copy when the cache has one (or makes one, for a recolouring that keeps being drawn), else the
// store's own words, recoloured as they are read. Screen draws and draws into bitmaps read the same
// way, so a fade makes no whole copies on either.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/color_matrix.hpp"
#include "glasswing/render_target.hpp"
#include "glasswing/software/raster.hpp"
#include "util/box.hpp"

namespace fenmoor::glasswing::software_driver {

// The quad's bounding box of pixels inside the limit (empty when none): every pixel a draw of it
// reads or writes lies inside, since spans run from floor(left) up to, not including, floor(right),
// and the scanlines likewise.
inline box<int, 2> quad_pixel_box(const quad& corners, const box<int, 2>& limit) noexcept {
  std::int32_t x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const quad_vertex& v : corners) {
    x0 = std::min(x0, v.x);
    x1 = std::max(x1, v.x);
    y0 = std::min(y0, v.y);
    y1 = std::max(y1, v.y);
  }
  const box<int, 2> b = intersection(box<int, 2>{{x0 >> 16, y0 >> 16}, {x1 >> 16, y1 >> 16}}, limit);
  return b.empty() ? box<int, 2>{} : b;
}
// Its number of pixels: what a draw of the quad reads at most.
inline std::size_t quad_pixel_area(const quad& corners, const box<int, 2>& limit) noexcept {
  const box<int, 2> b = quad_pixel_box(corners, limit);
  return static_cast<std::size_t>(b.width()) * static_cast<std::size_t>(b.height());
}

struct source_side {
  shared_pixels held;  // the copy read, held for the draw so that an eviction cannot pull it away
  source_recolor recolor;
  const std::uint32_t* words = nullptr;
  const source_recolor* through = nullptr;  // null: the words are read as they are

  source_side() = default;
  source_side(const source_side&) = delete;
  source_side& operator=(const source_side&) = delete;
};

// Both sides of a draw of drawn pixels. The unlit side is not read when only lit places can show
// (an all-zero unlit matrix in modes 0 and 1: unlit() is null, the shaded case), and a side with
// the lit side's matrix reads what the lit side reads (unlit() == &lit: the plain case).
class source_sides {
public:
  source_sides(bitmap_data& store, const draw_state& st, std::size_t drawn) {
    read(store, st.lit, st.alpha, drawn, lit_);
    if (st.unlit.is_zero() && (st.mode == blend_over || st.mode == blend_add)) return;
    if (st.unlit == st.lit) {
      unlit_side_ = &lit_;
    } else {
      read(store, st.unlit, st.alpha, drawn, unlit_);
      unlit_side_ = &unlit_;
    }
  }
  source_sides(const source_sides&) = delete;
  source_sides& operator=(const source_sides&) = delete;

  const source_side& lit() const noexcept { return lit_; }
  const source_side* unlit() const noexcept { return unlit_side_; }
  const std::uint32_t* unlit_words() const noexcept { return unlit_side_ ? unlit_side_->words : nullptr; }
  const source_recolor* unlit_recolor() const noexcept { return unlit_side_ ? unlit_side_->through : nullptr; }
  // Whether some side is recoloured as it is read.
  bool recolours() const noexcept { return lit_.through || unlit_recolor(); }

private:
  static void read(bitmap_data& store, const color_matrix& m, std::uint8_t alpha, std::size_t drawn, source_side& s) {
    s.held = store.reusable_transform(pixel_transform(m, alpha), drawn);
    if (s.held) {
      s.words = s.held->data();
    } else {
      s.recolor = source_recolor(m, alpha);
      s.words = store.pixels.data();
      s.through = &s.recolor;
    }
  }

  source_side lit_, unlit_;
  const source_side* unlit_side_ = nullptr;
};

}  // namespace fenmoor::glasswing::software_driver
