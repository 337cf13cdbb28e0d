#pragma once
// A small shared, copy-on-write array. Copies share one heap block (the count is atomic, so copies
// may live on different threads); appending to a shared block first makes a private copy. Used for
// the argument lists of translatable strings, which are copied far more often than changed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace fenmoor {

template <typename T>
class dyn_cow_array {
public:
  using value_type = T;
  using size_type = std::size_t;

  dyn_cow_array() noexcept = default;

  dyn_cow_array(const dyn_cow_array& other) noexcept : block_(other.block_) {
    if (block_) block_->count.fetch_add(1, std::memory_order_relaxed);
  }

  dyn_cow_array(dyn_cow_array&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}

  dyn_cow_array& operator=(const dyn_cow_array& other) noexcept {
    // Take the new reference before dropping the old one, so self-assignment is harmless.
    if (other.block_) other.block_->count.fetch_add(1, std::memory_order_relaxed);
    block* old = std::exchange(block_, other.block_);
    release(old);
    return *this;
  }

  dyn_cow_array& operator=(dyn_cow_array&& other) noexcept {
    if (this != &other) {
      block* old = std::exchange(block_, std::exchange(other.block_, nullptr));
      release(old);
    }
    return *this;
  }

  ~dyn_cow_array() { release(block_); }

  void swap(dyn_cow_array& other) noexcept { std::swap(block_, other.block_); }

  size_type size() const noexcept { return block_ ? block_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  // Number of element slots of the current block (0 when there is none).
  size_type capacity() const noexcept { return block_ ? block_->capacity : 0; }
  // Number of arrays sharing the block (0 when there is none).
  std::uint64_t use_count() const noexcept { return block_ ? block_->count.load(std::memory_order_relaxed) : 0; }

  const T& at(size_type index) const {
    if (index >= size()) throw std::out_of_range("dyn_cow_array::at");
    return elements(block_)[index];
  }
  // Element access does not unshare the block: elements are treated as immutable once appended.
  const T& operator[](size_type index) const noexcept { return elements(block_)[index]; }

  const T* begin() const noexcept { return block_ ? elements(block_) : nullptr; }
  const T* end() const noexcept { return block_ ? elements(block_) + block_->size : nullptr; }

  // Appends a copy of x. On allocation failure (std::bad_alloc) or a throwing copy the array
  // keeps its old contents. x may refer to an element of this array.
  void push_back(const T& x) {
    block* b = block_;
    if (b && b->size < b->capacity && b->count.load(std::memory_order_relaxed) < 2) {
      ::new (static_cast<void*>(elements(b) + b->size)) T(x);
      ++b->size;
      return;
    }
    const size_type old_size = b ? b->size : 0;
    block* nb = allocate(grown_capacity(old_size));
    T* dst = elements(nb);
    // The new element goes in first: x may be an element of the old block, which a move
    // below would empty.
    try {
      ::new (static_cast<void*>(dst + old_size)) T(x);
    } catch (...) {
      std::free(nb);
      throw;
    }
    if (b) {
      const bool sole_owner = b->count.load(std::memory_order_relaxed) < 2;
      T* src = elements(b);
      size_type done = 0;
      try {
        for (; done < old_size; ++done) {
          if constexpr (std::is_nothrow_move_constructible_v<T>) {
            if (sole_owner)
              ::new (static_cast<void*>(dst + done)) T(std::move(src[done]));
            else
              ::new (static_cast<void*>(dst + done)) T(src[done]);
          } else {
            ::new (static_cast<void*>(dst + done)) T(src[done]);
          }
        }
      } catch (...) {
        // Only a copy can get here, so the old block is untouched.
        while (done > 0) dst[--done].~T();
        dst[old_size].~T();
        std::free(nb);
        throw;
      }
    }
    nb->size = old_size + 1;
    block_ = nb;
    release(b);
  }

private:
  struct block {
    std::atomic<std::uint64_t> count;
    std::uint64_t capacity;
    std::uint64_t size;
  };

  static constexpr std::size_t elements_offset = (sizeof(block) + alignof(T) - 1) / alignof(T) * alignof(T);
  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned elements are not supported");

  static T* elements(block* b) noexcept {
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(b) + elements_offset));
  }
  static const T* elements(const block* b) noexcept { return elements(const_cast<block*>(b)); }

  // The larger of 8 and the smallest power of two strictly greater than the size.
  static size_type grown_capacity(size_type size) {
    size_type c = 8;
    while (c <= size) {
      if (c > (SIZE_MAX >> 1)) throw std::bad_alloc();
      c <<= 1;
    }
    return c;
  }

  static block* allocate(size_type capacity) {
    if (capacity > (SIZE_MAX - elements_offset) / sizeof(T)) throw std::bad_alloc();
    void* p = std::malloc(elements_offset + capacity * sizeof(T));
    if (!p) throw std::bad_alloc();
    block* b = ::new (p) block;
    b->count.store(1, std::memory_order_relaxed);
    b->capacity = capacity;
    b->size = 0;
    return b;
  }

  static void release(block* b) noexcept {
    if (!b || b->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    T* e = elements(b);
    for (size_type i = b->size; i > 0; --i) e[i - 1].~T();
    b->~block();
    std::free(b);
  }

  block* block_ = nullptr;
};

}  // namespace fenmoor
