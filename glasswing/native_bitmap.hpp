#pragma once
// A display driver's own copy of one pixel store (a texture, or a reference the software driver
// draws from). The store owns it and drops it whenever its pixels change, so a driver never draws
// stale pixels. The driver interface derives its native bitmaps from this class.

#include <atomic>
#include <cstdint>

#include "glasswing/color_matrix.hpp"
#include "util/box.hpp"

namespace fenmoor::glasswing {

class bitmap_data;
class display_impl;

class native_bitmap {
public:
  native_bitmap(bitmap_data* data, display_impl* driver) noexcept
      : data_(data), driver_(driver), serial_(next_serial()) {}
  native_bitmap(const native_bitmap&) = delete;
  native_bitmap& operator=(const native_bitmap&) = delete;
  virtual ~native_bitmap() = default;

  // Draws the source box (source pixels) into the destination box (window pixels) as a textured
  // quad of the owning driver, the source corners placed by the state's orientation flags.
  // Defined with the driver interface.
  virtual void draw(const box<float, 2>& destination, const box<float, 2>& source, const draw_state& state);

  // The store this copy was made from (not counted: the store owns the copy) and the driver.
  bitmap_data* data() const noexcept { return data_; }
  display_impl* driver() const noexcept { return driver_; }
  // Unique in the process: a store whose pixels change gets a new copy, with a new number, even
  // where the new copy lands at the old one's address.
  std::uint64_t serial() const noexcept { return serial_; }

private:
  static std::uint64_t next_serial() noexcept {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
  }

  bitmap_data* data_;
  display_impl* driver_;
  std::uint64_t serial_;
};

}  // namespace fenmoor::glasswing
