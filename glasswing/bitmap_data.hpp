#pragma once
// Shared, counted pixel stores. A store holds the colour pixels of a bitmap, its light map once it
// has been drawn into, the cache of recoloured copies used as draw sources, the driver's native copy
// and cached transparency flags. Handles (`bitmap`) share stores and copy them before writing.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include <boost/rational.hpp>

#include "glasswing/color_matrix.hpp"
#include "glasswing/native_bitmap.hpp"
#include "util/box.hpp"
#include "util/multi_array.hpp"
#include "util/vector.hpp"

namespace fenmoor::glasswing {

using pixel_array = multi_array<std::uint32_t, 2>;

template <class T>
class bitmap_data_base {
public:
  bitmap_data_base() = default;
  bitmap_data_base(const bitmap_data_base&) = delete;
  bitmap_data_base& operator=(const bitmap_data_base&) = delete;
  virtual ~bitmap_data_base() = default;

  void add_ref() noexcept { ref_count.fetch_add(1, std::memory_order_seq_cst); }
  // Drops one reference and deletes the store when it was the last.
  void release() noexcept {
    if (ref_count.fetch_sub(1, std::memory_order_seq_cst) == 1) delete this;
  }
  std::uint32_t use_count() const noexcept { return ref_count.load(); }

  std::atomic<std::uint32_t> ref_count{1};
  vector<int, 2> size{};
  vector<int, 2> hot_spot{};
  multi_array<T, 2> pixels;
};

// The key of a recoloured copy. Drawing only sets the matrix and the alpha; orientation and scale
// stay at their identity values there.
struct pixel_transform {
  color_matrix matrix;
  std::uint8_t alpha = 255;
  std::uint8_t mirror_x = 0;
  std::uint8_t mirror_y = 0;
  std::uint8_t rotate = 0;
  boost::rational<int> scale_x{1, 1};
  boost::rational<int> scale_y{1, 1};

  pixel_transform() = default;
  pixel_transform(const color_matrix& m, std::uint8_t a) : matrix(m), alpha(a) {}

  bool is_identity() const { return *this == pixel_transform(); }
  friend bool operator==(const pixel_transform&, const pixel_transform&) = default;
};

struct pixel_transform_hash {
  std::size_t operator()(const pixel_transform& k) const noexcept;
};

class bitmap_data;

// The pixels a draw reads. A recoloured copy stays alive while a draw holds it, even when the cache
// drops it in the meantime; the store's own pixels are handed out without ownership.
using shared_pixels = std::shared_ptr<const pixel_array>;

// One recoloured copy in the process-wide cache, most recently used first.
struct transformed_copy {
  bitmap_data* owner = nullptr;
  pixel_transform key;
  shared_pixels pixels;
  std::size_t bytes = 0;
};

class bitmap_data final : public bitmap_data_base<std::uint32_t> {
public:
  bitmap_data() noexcept;
  ~bitmap_data() override;

  // A new reference to the one process-wide empty store (size (0, 0), no pixels, opaque).
  static bitmap_data* empty();
  // The head of the circular list of every store that owns a native bitmap.
  static bitmap_data& native_bitmap_list();

  // True when no colour pixel has a top byte other than 0 (an unallocated store is opaque).
  bool is_opaque() const;
  // True when some colour pixel has a top byte from 1 to 254.
  bool has_translucency() const;

  // Drops the native bitmap and the transformed copies, and unlinks the store; nothing at all when
  // the store has no native bitmap.
  void release_native_bitmap();
  // Gives the store a native bitmap (deleting the one it had) and links it into the list.
  void attach_native_bitmap(std::unique_ptr<native_bitmap> n);
  native_bitmap* native() const noexcept { return native_.get(); }
  bool linked() const noexcept { return next_ != this; }
  bitmap_data* next_linked() const noexcept { return next_; }

  // Everything a writer must do after changing the colour pixels: the transparency flags are
  // rescanned on the next question, and the native bitmap and every transformed copy are dropped
  // (the copies even when there is no native bitmap, so that no later draw uses stale ones).
  void pixels_changed();

  // Allocates the colour pixels on first use: (0, 0)-(size), all transparent.
  void allocate_pixels();
  // The same for the light map: all unlit.
  void allocate_light_pixels();

  // Address of colour element (0, y), allocating the colour pixels first when needed.
  std::uint32_t* pixel_row(int y);

  // The colour pixels as the key transforms them: a recoloured copy from the cache, made now when
  // missing; the store's own pixels for the identity key and for a 0 x 0 store.
  shared_pixels transformed_pixels(const pixel_transform& key);
  // For draws that can recolour the pixels they read themselves: the cached copy of the key, or
  // one made now once draws with the key have recoloured many times as many pixels as the copy
  // holds (about what making the copy costs: so a matrix that changes on every frame, a fade, does
  // not pay for whole copies, and one that stays pays about twice for its copy at most);
  // otherwise null, and drawn_pixels are counted toward that. The copies made this way in one frame
  // hold at most 256 x 256 pixels together: one that is due past that is made in a later frame (its
  // draws recolour as they read meanwhile). A larger store's copy (a sprite sheet, of which a frame
  // draws a cell or two) is made a slice of rows at a time, within that bound, over the frames that
  // ask for it, and is handed out once it is whole.
  shared_pixels reusable_transform(const pixel_transform& key, std::size_t drawn_pixels);
  // A new frame for that bound (present_frame starts one).
  static void start_frame();
  // The copies this store has in the cache.
  std::size_t transformed_count() const;

  // The cache of recoloured copies is shared by all stores and bounded by the bytes of its
  // copies: the least recently used ones go first (the one just made always stays).
  static std::size_t transformed_bytes();
  static std::size_t transformed_budget();
  static void set_transformed_budget(std::size_t bytes);
  static constexpr std::size_t default_transformed_budget = std::size_t{32} << 20;

  // A private copy of this store (size, hot spot, both arrays and the flags), with count 1, an
  // empty cache, no native bitmap, unlinked.
  bitmap_data* clone() const;

  pixel_array light_pixels;
  mutable std::uint8_t transparency_scanned = 0;
  mutable std::uint8_t has_clear_pixels = 0;
  mutable std::uint8_t has_translucent_pixels = 0;

private:
  void scan_transparency() const;
  void unlink() noexcept;
  // Takes this store's copies out of the cache.
  void drop_transformed();
  // Makes the key's copy and puts it in the cache (the cache's lock held).
  shared_pixels make_transformed(const pixel_transform& key);
  // Puts a finished copy in the cache, the oldest copies making room (the cache's lock held).
  shared_pixels keep_transformed(const pixel_transform& key, std::unique_ptr<pixel_array> copy);
  // Recolours the next rows of the key's copy of a large store, as many as the frame's copies have
  // room for; the copy once it is whole, else null (the cache's lock held).
  shared_pixels grow_transformed(const pixel_transform& key);

  std::unordered_map<pixel_transform, std::list<transformed_copy>::iterator, pixel_transform_hash> transformed_;
  // Pixels recoloured by draws per key (by its hash) without a copy; a few keys at a time.
  struct rented_key {
    std::size_t hash = 0;
    std::size_t pixels = 0;
  };
  std::array<rented_key, 4> rented_{};
  std::uint8_t next_rented_ = 0;
  // Copies of a large store being made a slice of rows per frame; as few keys at a time as are
  // rented, the oldest given up for a new one.
  struct growing_copy {
    pixel_transform key;
    std::unique_ptr<pixel_array> pixels;
    int rows_done = 0;
  };
  std::vector<growing_copy> growing_;

  std::unique_ptr<native_bitmap> native_;
  bitmap_data* prev_ = this;
  bitmap_data* next_ = this;
};

// Reverses a pixel grid in place: axis 0 left-right, axis 1 top-bottom.
void mirror_in_place(pixel_array& a, int axis);

// Shrinks an array (box at (0, 0)) by a factor, each result pixel the floored per-byte average of
// its f x f block. A factor of 1, or an empty array, gives a copy.
pixel_array downscale_image(const pixel_array& a, int factor);
// The blocks of `area` (in result pixels) of downscale_image(a, factor) written into `result`, an
// array of that result's box: a source changed in a few places is shrunk again only there.
void downscale_area(const pixel_array& a, int factor, pixel_array& result, const box<int, 2>& area);

// Recolours a pixel word through a matrix: each channel (c0 R + c1 G + c2 B + offset A) / 255,
// floored and kept within 0..A so that the word stays premultiplied; the top byte is kept.
std::uint32_t recolor_pixel(const color_matrix& m, std::uint32_t w) noexcept;

}  // namespace fenmoor::glasswing
