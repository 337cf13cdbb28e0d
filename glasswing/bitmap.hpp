#pragma once
// A bitmap: a small handle on a shared, counted pixel store, and a render target that draws into
// that store with the software raster. Copies share the store; the first write through a handle
// that shares it copies it first.

#include <cstdint>
#include <memory>
#include <optional>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/render_target.hpp"

namespace fenmoor::glasswing {

class bitmap final : public render_target {
public:
  // Shares the empty store.
  bitmap();
  // Width or height 0 shares the empty store; otherwise a new store of that size without pixels
  // (they are allocated, transparent, on first use).
  bitmap(int width, int height);
  // The empty store only when both components are 0.
  explicit bitmap(const vector<int, 2>& size);
  bitmap(const bitmap& other) noexcept;
  bitmap(bitmap&& other) noexcept;
  bitmap& operator=(const bitmap& other) noexcept;
  bitmap& operator=(bitmap&& other) noexcept;
  ~bitmap() override;

  // A bitmap owning a copy of the array, box kept.
  static bitmap from_pixels(const pixel_array& pixels);
  // A bitmap owning a copy of the array moved to (0, 0), the hot spot at the array's origin.
  static bitmap from_image(const pixel_array& pixels);
  // The same, taking the array's storage rather than copying it.
  static bitmap from_image(pixel_array&& pixels);

  // Shares the empty store again.
  void reset();
  // Copy-on-write: gives this handle a private store when the store is shared.
  void make_unique();

  bitmap_data* data() const noexcept { return data_; }
  int width() const noexcept { return data_->size.x; }
  int height() const noexcept { return data_->size.y; }
  const vector<int, 2>& hot_spot() const noexcept { return data_->hot_spot; }
  // The hot spot belongs to the store, so this copies a shared store first.
  void set_hot_spot(const vector<int, 2>& p) {
    make_unique();
    data_->hot_spot = p;
  }
  bool empty() const noexcept { return data_->size.x == 0 && data_->size.y == 0; }

  void attach_native_bitmap(std::unique_ptr<native_bitmap> n) { data_->attach_native_bitmap(std::move(n)); }

  // Draws a bitmap through a copy of the current draw context: recoloured by m, oriented by the
  // tile flags (1 mirror left-right, 2 mirror top-bottom, 4 quarter turn, 8 add, 16 fully lit,
  // 32 light add), at a position and size given in 1/256 pixels.
  static void draw_flipped(const bitmap& b, const vector<int, 2>& position, const vector<int, 2>& size, int flags,
                           const color_matrix& m);

  // ---- render target ----
  using render_target::draw_bitmap;
  using render_target::fill_rect;
  // Flag 4 empties the light map, flag 1 makes every colour pixel transparent; flag 2 is ignored.
  void clear(int flags) override;
  void draw_bitmap(const bitmap& source, const box<float, 2>& destination, const box<float, 2>& source_box,
                   const draw_state& state) override;
  void fill_rect(std::uint32_t color, const std::optional<box<float, 2>>& area, const draw_state& state) override;
  void render_reflection(const box<int, 2>&, int) override {}
  void render_quad(const quad& corners, const bitmap* source, const draw_state& state) override;
  void render_quad_clipped(const quad& corners, const bitmap* source, const draw_state& state,
                           const box<int, 2>& clip) override;
  void render_mesh(int vertex_count, const quad_vertex* vertices, int index_count, const std::uint16_t* indices,
                   const bitmap* source, const draw_state& state, const box<int, 2>& clip) override;
  void present() override {}
  vector<int, 2> size() const override { return data_->size; }

private:
  explicit bitmap(bitmap_data* adopted) noexcept : data_(adopted) {}
  // Copy-on-write, then the store's pixels are about to change: flags, copies and the native
  // bitmap go, and both buffers exist.
  void prepare_for_drawing();
  void draw_quad(const quad& corners, const bitmap* source, const draw_state& state, const box<int, 2>* clip);

  bitmap_data* data_;
};

}  // namespace fenmoor::glasswing
