#include "glasswing/bitmap_data.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <vector>
#include <mutex>
#include <utility>

#include <boost/container_hash/hash.hpp>

#include "glasswing/pixel.hpp"
#include "util/error.hpp"

namespace fenmoor::glasswing {

std::size_t pixel_transform_hash::operator()(const pixel_transform& k) const noexcept {
  std::size_t seed = 0;
  for (auto v : k.matrix.m) boost::hash_combine(seed, v);
  boost::hash_combine(seed, k.alpha);
  boost::hash_combine(seed, k.mirror_x);
  boost::hash_combine(seed, k.mirror_y);
  boost::hash_combine(seed, k.rotate);
  boost::hash_combine(seed, k.scale_x.numerator());
  boost::hash_combine(seed, k.scale_x.denominator());
  boost::hash_combine(seed, k.scale_y.numerator());
  boost::hash_combine(seed, k.scale_y.denominator());
  return seed;
}

bitmap_data::bitmap_data() noexcept = default;

bitmap_data::~bitmap_data() {
  release_native_bitmap();
  drop_transformed();
}

namespace {

// The cache of recoloured copies of every store: most recently used first, with its bytes and its
// budget. Stores may be drawn from more than one thread, so the cache (and each store's index into
// it) is only touched under the lock.
struct transformed_cache {
  std::mutex lock;
  std::list<transformed_copy> copies;
  std::size_t bytes = 0;
  std::size_t budget = bitmap_data::default_transformed_budget;
  // Pixels of the copies made for draws (reusable_transform) since the frame started.
  std::size_t frame_copied = 0;
};

transformed_cache& the_transformed_cache() {
  // Never destroyed: stores that outlive static destruction still drop their copies here.
  static transformed_cache* const cache = new transformed_cache;
  return *cache;
}

// A whole copy (memory to get and fill, every pixel recoloured one by one whether drawn or not)
// costs about as much as recolouring this many times its pixels while drawing (measured on the walk
// across the demo; a zoomed view draws each texel several times over).
constexpr std::size_t rent_per_copy = 16;
// Copies made for draws in one frame: past this many pixels (one 256 x 256 chunk of a level), a copy
// that is due waits for a later frame, and its draws recolour as they read meanwhile (the same
// picture). The regions that come into view together would otherwise pay for their copies in the
// same frame, several milliseconds. A store larger than this (a whole sprite sheet, of which a
// frame draws one cell) gets its copy a slice of rows per frame, within the same bound: its copy in
// one go would cost that much, while its draws recolouring as they read would cost it again in
// every frame.
constexpr std::size_t frame_copy_pixels = std::size_t{256} * 256;

// The store's own pixels, lent without ownership.
shared_pixels borrowed(const pixel_array& pixels) { return shared_pixels(shared_pixels(), &pixels); }

// Arrays of copies no longer held by the cache or a draw, kept for new copies of the same element
// count. A copy's new memory costs more than making it (each page faulted in on first touch, 1-10
// ms for a chunk on a busy machine), and copies come and go with the chunks of a level walked
// through, most of them of a whole chunk. Copies are released from any thread that drew them, so the
// spares have their own lock (taken under the cache's lock, never the other way round).
struct spare_copy_arrays {
  std::mutex lock;
  std::vector<pixel_array> arrays;
  std::size_t bytes = 0;
};

// As much as the chunks of a screen and the ring around it hold, recoloured twice.
constexpr std::size_t spare_copy_limit = std::size_t{16} << 20;

spare_copy_arrays& the_spare_copies() {
  static spare_copy_arrays* const spares = new spare_copy_arrays;  // never destroyed, like the cache
  return *spares;
}

// The deleter of a copy: its array joins the spares when they have room.
struct keep_as_spare {
  void operator()(const pixel_array* copy) const noexcept {
    std::unique_ptr<pixel_array> owned(const_cast<pixel_array*>(copy));
    const std::size_t b = owned->size() * sizeof(std::uint32_t);
    spare_copy_arrays& s = the_spare_copies();
    const std::lock_guard<std::mutex> held(s.lock);
    if (b == 0 || s.bytes + b > spare_copy_limit) return;
    try {
      s.arrays.push_back(std::move(*owned));
      s.bytes += b;
    } catch (const std::bad_alloc&) {
      // Without room for the entry the array is simply freed.
    }
  }
};

// An array over the box for a copy: a spare one of the same element count, or a new one. Its
// elements are whatever they were: the caller writes every one.
std::unique_ptr<pixel_array> spare_or_new_copy_array(const box<int, 2>& b) {
  const std::size_t n = static_cast<std::size_t>(b.width()) * static_cast<std::size_t>(b.height());
  {
    spare_copy_arrays& s = the_spare_copies();
    const std::lock_guard<std::mutex> held(s.lock);
    for (std::size_t i = s.arrays.size(); i-- > 0;) {
      if (s.arrays[i].size() != n) continue;
      auto a = std::make_unique<pixel_array>(std::move(s.arrays[i]));
      s.arrays.erase(s.arrays.begin() + static_cast<std::ptrdiff_t>(i));
      s.bytes -= n * sizeof(std::uint32_t);
      a->set_bounds(b);
      return a;
    }
  }
  return std::make_unique<pixel_array>(b);
}

}  // namespace

namespace {

// The process keeps one reference to the empty store for its whole life.
struct empty_store_holder {
  bitmap_data* store;
  empty_store_holder() : store(new bitmap_data) {
    store->transparency_scanned = 1;
    store->has_clear_pixels = 0;
    store->has_translucent_pixels = 0;
  }
  ~empty_store_holder() { store->release(); }
};

}  // namespace

bitmap_data* bitmap_data::empty() {
  static empty_store_holder holder;
  holder.store->add_ref();
  return holder.store;
}

bitmap_data& bitmap_data::native_bitmap_list() {
  // Never destroyed: stores that are still linked at exit keep valid neighbours to unlink from.
  static bitmap_data* const sentinel = new bitmap_data;
  return *sentinel;
}

void bitmap_data::scan_transparency() const {
  has_clear_pixels = 0;
  has_translucent_pixels = 0;
  const std::uint32_t* p = pixels.data();
  const std::size_t n = pixels.size();
  // Blocks of words without branches (the compiler vectorises them); between blocks the scan
  // stops once nothing more can change.
  constexpr std::size_t block = 256;
  unsigned clear = 0, translucent = 0;
  for (std::size_t start = 0; start < n && !(clear && translucent); start += block) {
    const std::size_t end = std::min(n, start + block);
    for (std::size_t i = start; i < end; ++i) {
      const std::uint32_t tt = p[i] >> 24;
      clear |= tt == 255;
      translucent |= (tt - 1u) < 254u;  // 1 ... 254
    }
  }
  has_clear_pixels = clear != 0;
  has_translucent_pixels = translucent != 0;
  transparency_scanned = 1;
}

bool bitmap_data::is_opaque() const {
  if (!transparency_scanned) scan_transparency();
  return !has_clear_pixels && !has_translucent_pixels;
}

bool bitmap_data::has_translucency() const {
  if (!transparency_scanned) scan_transparency();
  return has_translucent_pixels != 0;
}

void bitmap_data::unlink() noexcept {
  prev_->next_ = next_;
  next_->prev_ = prev_;
  prev_ = next_ = this;
}

void bitmap_data::release_native_bitmap() {
  if (!native_) return;
  std::unique_ptr<native_bitmap> old = std::move(native_);
  old.reset();
  drop_transformed();
  unlink();
}

void bitmap_data::attach_native_bitmap(std::unique_ptr<native_bitmap> n) {
  native_ = std::move(n);
  if (next_ == this) {
    bitmap_data& head = native_bitmap_list();
    bitmap_data* tail = head.prev_;
    prev_ = tail;
    next_ = &head;
    tail->next_ = this;
    head.prev_ = this;
  }
}

void bitmap_data::pixels_changed() {
  transparency_scanned = 0;
  drop_transformed();
  release_native_bitmap();
}

void bitmap_data::allocate_pixels() {
  if (!pixels.empty()) return;
  pixels = pixel_array(box<int, 2>{{0, 0}, size}, transparent_pixel);
}

void bitmap_data::allocate_light_pixels() {
  if (!light_pixels.empty()) return;
  light_pixels = pixel_array(box<int, 2>{{0, 0}, size}, 0u);
}

std::uint32_t* bitmap_data::pixel_row(int y) {
  allocate_pixels();
  return pixels.data() + pixels.index(0, y);
}

bitmap_data* bitmap_data::clone() const {
  auto* copy = new bitmap_data;
  copy->size = size;
  copy->hot_spot = hot_spot;
  copy->pixels = pixels;
  copy->light_pixels = light_pixels;
  copy->transparency_scanned = transparency_scanned;
  copy->has_clear_pixels = has_clear_pixels;
  copy->has_translucent_pixels = has_translucent_pixels;
  return copy;
}

namespace {

// One channel of a recoloured word: sum / 255 floored, then held within 0..alpha. Only a positive
// sum can give more than 0, and a positive sum (below 2^32) divides exactly by a multiplication.
inline std::uint32_t recolored_channel(std::int32_t sum, std::uint32_t alpha) noexcept {
  if (sum <= 0) return 0;
  const auto q =
      static_cast<std::uint32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(sum)) * 0x80808081ull) >> 39);
  return std::min(q, alpha);
}

// The matrix's twelve values as plain ints, read once per bitmap rather than once per pixel.
struct recolor_coefficients {
  std::int32_t k[12];
  explicit recolor_coefficients(const color_matrix& m) noexcept {
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 4; ++column) k[row * 4 + column] = m.at(row, column);
  }
  std::uint32_t operator()(std::uint32_t w) const noexcept {
    const auto r = static_cast<std::int32_t>(red_of(w)), g = static_cast<std::int32_t>(green_of(w)),
               b = static_cast<std::int32_t>(blue_of(w));
    const std::uint32_t a = alpha_of(w);
    const auto ai = static_cast<std::int32_t>(a);
    return (w & 0xFF000000u) | recolored_channel(k[0] * r + k[1] * g + k[2] * b + k[3] * ai, a) << 16 |
           recolored_channel(k[4] * r + k[5] * g + k[6] * b + k[7] * ai, a) << 8 |
           recolored_channel(k[8] * r + k[9] * g + k[10] * b + k[11] * ai, a);
  }
};

// Recolours n words from `from` into `to` (the same words for in place). Pictures are drawn with
// few colours, so the answers are kept in a small table by word (every slot starts out holding the
// first word's answer, which is right wherever it sits).
void recolor_words(const color_matrix& m, const std::uint32_t* from, std::uint32_t* to, std::size_t n) noexcept {
  if (n == 0) return;
  const recolor_coefficients f(m);
  constexpr int bits = 10;
  std::uint32_t key[1u << bits], answer[1u << bits];
  const std::uint32_t first = from[0], first_answer = f(first);
  std::fill(std::begin(key), std::end(key), first);
  std::fill(std::begin(answer), std::end(answer), first_answer);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t w = from[i];
    const std::uint32_t slot = (w * 0x9E3779B1u) >> (32 - bits);
    if (key[slot] != w) {
      key[slot] = w;
      answer[slot] = f(w);
    }
    to[i] = answer[slot];
  }
}

}  // namespace

std::uint32_t recolor_pixel(const color_matrix& m, std::uint32_t w) noexcept {
  // Floored like every quotient of the raster, then held within 0..alpha: a channel above the
  // alpha would break the premultiplied form, and one outside a byte would spill into its
  // neighbour.
  return recolor_coefficients(m)(w);
}

shared_pixels bitmap_data::make_transformed(const pixel_transform& key) {
  // Draws set only the matrix and the alpha: such a copy is recoloured straight from the pixels
  // into its array. Mirrored or turned copies are copied first and recoloured in place.
  std::unique_ptr<pixel_array> result = spare_or_new_copy_array(pixels.bounds());
  const std::size_t n = pixels.size();
  const bool recolor = !key.matrix.is_identity();
  if (recolor && !key.mirror_x && !key.mirror_y && !key.rotate)
    recolor_words(key.matrix, pixels.data(), result->data(), n);
  else
    std::copy_n(pixels.data(), n, result->data());
  if (key.mirror_x) mirror_in_place(*result, 0);
  if (key.mirror_y) mirror_in_place(*result, 1);
  if (key.rotate) {
    const box<int, 2>& b = result->bounds();
    auto turned = std::make_unique<pixel_array>(box<int, 2>{{0, 0}, {b.height(), b.width()}});
    for (int y = 0; y < b.width(); ++y)
      for (int x = 0; x < b.height(); ++x) (*turned)(x, y) = (*result)(b.min.x + y, b.min.y + x);
    mirror_in_place(*turned, 0);
    result = std::move(turned);
  }
  std::uint32_t* p = result->data();
  if (recolor && (key.mirror_x || key.mirror_y || key.rotate)) recolor_words(key.matrix, p, p, n);
  if (key.alpha != 255)
    for (std::size_t i = 0; i < n; ++i) p[i] = scale_color(p[i], key.alpha);
  return keep_transformed(key, std::move(result));
}

shared_pixels bitmap_data::keep_transformed(const pixel_transform& key, std::unique_ptr<pixel_array> copy) {
  transformed_cache& cache = the_transformed_cache();
  const std::size_t bytes = copy->size() * sizeof(std::uint32_t);
  cache.copies.push_front(transformed_copy{this, key, shared_pixels(copy.release(), keep_as_spare{}), bytes});
  transformed_[key] = cache.copies.begin();
  cache.bytes += bytes;
  // The oldest copies make room; the new one stays even when it alone is over the budget.
  while (cache.bytes > cache.budget && cache.copies.size() > 1) {
    transformed_copy& old = cache.copies.back();
    cache.bytes -= old.bytes;
    old.owner->transformed_.erase(old.key);
    cache.copies.pop_back();
  }
  return cache.copies.front().pixels;
}

// Pixels drawn that pay for any copy at once.
constexpr std::size_t paid_in_full = static_cast<std::size_t>(-1);

shared_pixels bitmap_data::transformed_pixels(const pixel_transform& key) {
  return reusable_transform(key, paid_in_full);
}

shared_pixels bitmap_data::reusable_transform(const pixel_transform& key, std::size_t drawn_pixels) {
  allocate_pixels();
  if (key.is_identity() || (size.x == 0 && size.y == 0)) return borrowed(pixels);
  transformed_cache& cache = the_transformed_cache();
  const std::lock_guard<std::mutex> held(cache.lock);
  if (const auto found = transformed_.find(key); found != transformed_.end()) {
    cache.copies.splice(cache.copies.begin(), cache.copies, found->second);
    return found->second->pixels;
  }
  if (drawn_pixels != paid_in_full) {
    for (const growing_copy& g : growing_)
      if (g.key == key) return grow_transformed(key);
    const std::size_t hash = pixel_transform_hash{}(key);
    rented_key* slot = nullptr;
    for (rented_key& r : rented_)
      if (r.hash == hash && r.pixels != 0) slot = &r;
    if (!slot) {
      slot = &rented_[next_rented_];
      next_rented_ = static_cast<std::uint8_t>((next_rented_ + 1) % rented_.size());
      *slot = rented_key{hash, 0};
    }
    slot->pixels += std::max<std::size_t>(drawn_pixels, 1);
    if (slot->pixels / rent_per_copy < pixels.size()) return nullptr;
    if (pixels.size() > frame_copy_pixels) {
      // Due from now on: the copy grows in the frames that draw with the key.
      *slot = rented_key{};
      return grow_transformed(key);
    }
    if (cache.frame_copied + pixels.size() > frame_copy_pixels) return nullptr;
    cache.frame_copied += pixels.size();
    *slot = rented_key{};
  }
  return make_transformed(key);
}

shared_pixels bitmap_data::grow_transformed(const pixel_transform& key) {
  // Draws key a copy by its matrix and alpha alone; any other is made whole when asked for.
  if (key.mirror_x || key.mirror_y || key.rotate || key.scale_x != 1 || key.scale_y != 1) return nullptr;
  auto g = std::find_if(growing_.begin(), growing_.end(), [&](const growing_copy& c) { return c.key == key; });
  if (g == growing_.end()) {
    if (growing_.size() >= rented_.size()) growing_.erase(growing_.begin());
    growing_.push_back(growing_copy{key, spare_or_new_copy_array(pixels.bounds()), 0});
    g = growing_.end() - 1;
  }
  transformed_cache& cache = the_transformed_cache();
  const std::size_t width = static_cast<std::size_t>(size.x);
  std::size_t room = cache.frame_copied < frame_copy_pixels ? (frame_copy_pixels - cache.frame_copied) / width : 0;
  // A row wider than the frame's copies is made alone in a frame of its own.
  if (room == 0 && cache.frame_copied == 0) room = 1;
  if (room == 0) return nullptr;
  const int rows = static_cast<int>(std::min<std::size_t>(room, static_cast<std::size_t>(size.y - g->rows_done)));
  const std::size_t first = static_cast<std::size_t>(g->rows_done) * width, n = static_cast<std::size_t>(rows) * width;
  std::uint32_t* to = g->pixels->data() + first;
  if (key.matrix.is_identity())
    std::copy_n(pixels.data() + first, n, to);
  else
    recolor_words(key.matrix, pixels.data() + first, to, n);
  if (key.alpha != 255)
    for (std::size_t i = 0; i < n; ++i) to[i] = scale_color(to[i], key.alpha);
  cache.frame_copied += n;
  g->rows_done += rows;
  if (g->rows_done < size.y) return nullptr;
  std::unique_ptr<pixel_array> whole = std::move(g->pixels);
  growing_.erase(g);
  return keep_transformed(key, std::move(whole));
}

void bitmap_data::start_frame() {
  transformed_cache& cache = the_transformed_cache();
  const std::lock_guard<std::mutex> held(cache.lock);
  cache.frame_copied = 0;
}

std::size_t bitmap_data::transformed_count() const {
  const std::lock_guard<std::mutex> held(the_transformed_cache().lock);
  return transformed_.size();
}

void bitmap_data::drop_transformed() {
  transformed_cache& cache = the_transformed_cache();
  const std::lock_guard<std::mutex> held(cache.lock);
  rented_ = {};
  growing_.clear();
  for (auto& [key, copy] : transformed_) {
    cache.bytes -= copy->bytes;
    cache.copies.erase(copy);
  }
  transformed_.clear();
}

std::size_t bitmap_data::transformed_bytes() {
  transformed_cache& cache = the_transformed_cache();
  const std::lock_guard<std::mutex> held(cache.lock);
  return cache.bytes;
}

std::size_t bitmap_data::transformed_budget() {
  transformed_cache& cache = the_transformed_cache();
  const std::lock_guard<std::mutex> held(cache.lock);
  return cache.budget;
}

void bitmap_data::set_transformed_budget(std::size_t bytes) {
  transformed_cache& cache = the_transformed_cache();
  const std::lock_guard<std::mutex> held(cache.lock);
  cache.budget = bytes;
  while (cache.bytes > cache.budget && !cache.copies.empty()) {
    transformed_copy& old = cache.copies.back();
    cache.bytes -= old.bytes;
    old.owner->transformed_.erase(old.key);
    cache.copies.pop_back();
  }
}

void mirror_in_place(pixel_array& a, int axis) {
  const box<int, 2> b = a.bounds();
  box<int, 2> half = b;
  half.max[static_cast<std::size_t>(axis)] =
      b.min[static_cast<std::size_t>(axis)] +
      (b.max[static_cast<std::size_t>(axis)] - b.min[static_cast<std::size_t>(axis)]) / 2;
  std::uint32_t* data = a.data();
  for (int y = half.min.y; y < half.max.y; ++y) {
    for (int x = half.min.x; x < half.max.x; ++x) {
      const int mx = axis == 0 ? b.max.x - 1 - (x - b.min.x) : x;
      const int my = axis == 1 ? b.max.y - 1 - (y - b.min.y) : y;
      std::swap(data[a.index(x, y)], data[a.index(mx, my)]);
    }
  }
}

pixel_array downscale_image(const pixel_array& a, int f) {
  if (f < 1) FENMOOR_THROW(data_error("downscale_image: factor below 1"));
  const int w = a.width(), h = a.height();
  // A source without pixels on one axis has no blocks to average; it is returned as it is, like
  // the empty array.
  if (f == 1 || w == 0 || h == 0) return a;
  pixel_array result(box<int, 2>{{0, 0}, {std::max(1, w / f), std::max(1, h / f)}});
  downscale_area(a, f, result, result.bounds());
  return result;
}

void downscale_area(const pixel_array& a, int f, pixel_array& result, const box<int, 2>& area) {
  if (f < 1) FENMOOR_THROW(data_error("downscale_image: factor below 1"));
  const int w = a.width(), h = a.height();
  const vector<int, 2> size{std::max(1, w / f), std::max(1, h / f)};
  if (f == 1 || w == 0 || h == 0 || result.bounds() != box<int, 2>{{0, 0}, size})
    FENMOOR_THROW(data_error("downscale_area: the result is not the source's shrunk array"));
  const box<int, 2> blocks = intersection(area, result.bounds());
  if (blocks.empty()) return;
  const int bw = std::min(f, w), bh = std::min(f, h);
  const std::uint64_t n = static_cast<std::uint64_t>(bw) * static_cast<std::uint64_t>(bh);
  const std::uint32_t* src = a.data();
  // Blocks are counted from the box's minimum corner, which callers keep at (0, 0).
  const vector<int, 2> origin = a.bounds().min;
  // (Rows of adjacent words: an array laid out otherwise takes the general path.)
  if (bw == 2 && bh == 2 && a.index(origin.x + 1, origin.y) - a.index(origin.x, origin.y) == 1 &&
      result.index(1, 0) - result.index(0, 0) == 1) {
    // Halving (text drawn at twice the resolution, every frame while it types): two rows at a
    // time, each channel's sum of four divided by a shift, the same quotient.
    for (int ty = blocks.min.y; ty < blocks.max.y; ++ty) {
      const std::uint32_t* r0 = src + a.index(origin.x, origin.y + 2 * ty);
      const std::uint32_t* r1 = src + a.index(origin.x, origin.y + 2 * ty + 1);
      std::uint32_t* out = &result(0, ty);
      for (int tx = blocks.min.x; tx < blocks.max.x; ++tx) {
        const std::uint32_t p[4] = {r0[2 * tx], r0[2 * tx + 1], r1[2 * tx], r1[2 * tx + 1]};
        std::uint32_t word = 0;
        for (const int shift : {24, 16, 8, 0}) {
          const std::uint32_t sum =
              ((p[0] >> shift) & 0xFF) + ((p[1] >> shift) & 0xFF) + ((p[2] >> shift) & 0xFF) + ((p[3] >> shift) & 0xFF);
          word |= (sum >> 2) << shift;
        }
        out[tx] = word;
      }
    }
    return;
  }
  for (int ty = blocks.min.y; ty < blocks.max.y; ++ty) {
    for (int tx = blocks.min.x; tx < blocks.max.x; ++tx) {
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < bh; ++i) {
        for (int j = 0; j < bw; ++j) {
          const std::uint32_t p = src[a.index(origin.x + bw * tx + j, origin.y + bh * ty + i)];
          sum[0] += p >> 24;
          sum[1] += (p >> 16) & 0xFF;
          sum[2] += (p >> 8) & 0xFF;
          sum[3] += p & 0xFF;
        }
      }
      result(tx, ty) =
          static_cast<std::uint32_t>(((sum[0] / n) << 24) | ((sum[1] / n) << 16) | ((sum[2] / n) << 8) | (sum[3] / n));
    }
  }
}

}  // namespace fenmoor::glasswing
