#pragma once
// An allocator whose blocks start on a cache line.
//
// The dict's table keeps its entries (two values, 32 bytes) in one array. The C allocator starts a
// large block 16 bytes past a line, which would split every other entry over two lines: reading it
// would then wait for two lines from memory instead of one. Starting the array on a line keeps
// every entry in one. Where the entries lie does not change their order.

#include <cstddef>
#include <new>

namespace fenmoor::quillon {

template <class T>
struct cache_line_allocator {
  using value_type = T;
  static constexpr std::size_t line = 64;

  cache_line_allocator() noexcept = default;
  template <class U>
  cache_line_allocator(const cache_line_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{line})); }
  void deallocate(T* p, std::size_t n) noexcept { ::operator delete(p, n * sizeof(T), std::align_val_t{line}); }

  template <class U>
  bool operator==(const cache_line_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace fenmoor::quillon
