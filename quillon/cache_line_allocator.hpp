#pragma once
// An allocator whose blocks start on a cache line.
//
// The dict's table keeps its entries (two values, 32 bytes) in one array. The C allocator starts a
// large block 16 bytes past a line, which would split every other entry over two lines: reading it
// would then wait for two lines from memory instead of one. Starting the array on a line keeps
// every entry in one. Where the entries lie does not change their order.
//
// The block is taken from the plain allocator a line larger than asked and started on the first
// line inside it, the plain block's start kept in the word just before. The aligned forms of
// operator new go to the C library's memalign, which bypasses its per-thread caches and splits a
// larger chunk every time: some 700 instructions a block, where the plain path takes a few dozen.
// Scripts make and drop small dicts all the time (a record built by a literal, a result handed
// back), so every one of them paid that.

#include <cstddef>
#include <cstdint>
#include <new>

namespace fenmoor::quillon {

namespace detail {

inline constexpr std::size_t cache_line = 64;

// A block of `bytes` starting on a line; throws std::bad_alloc as operator new does.
inline void* allocate_on_line(std::size_t bytes) {
  // The plain block starts at least 16 bytes before the line, so the word before it is inside.
  static_assert(alignof(std::max_align_t) >= sizeof(void*) && cache_line % alignof(std::max_align_t) == 0);
  void* const raw = ::operator new(bytes + cache_line);
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + cache_line) & ~(cache_line - 1);
  void* const aligned = reinterpret_cast<void*>(start);
  static_cast<void**>(aligned)[-1] = raw;
  return aligned;
}

inline void free_on_line(void* p) noexcept {
  if (p) ::operator delete(static_cast<void**>(p)[-1]);
}

}  // namespace detail

template <class T>
struct cache_line_allocator {
  using value_type = T;
  static constexpr std::size_t line = detail::cache_line;

  cache_line_allocator() noexcept = default;
  template <class U>
  cache_line_allocator(const cache_line_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > (static_cast<std::size_t>(-1) - line) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::allocate_on_line(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { detail::free_on_line(p); }

  template <class U>
  bool operator==(const cache_line_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace fenmoor::quillon
