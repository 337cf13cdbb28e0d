#pragma once
// An allocator whose blocks start on a cache line.
//
// The dict's table keeps its entries (two values, 32 bytes) in one array. The C allocator starts a
// large block 16 bytes past a line, which would split every other entry over two lines: reading it
// would then wait for two lines from memory instead of one. Starting the array on a line keeps
// every entry in one. Where the entries lie does not change their order.
//
// A block of many megabytes (a dict of millions of keys) is read at places its keys' hashes pick,
// each read on another page: with the usual small pages nearly every read first waits for the
// processor to look its page up, and every page is faulted in on its own the first time it is
// written. Such blocks start on a large-page boundary and ask the system for large pages, which
// map the block in a few hundred entries instead of thousands.

#include <cstddef>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace fenmoor::quillon {

template <class T>
struct cache_line_allocator {
  using value_type = T;
  static constexpr std::size_t line = 64;

  cache_line_allocator() noexcept = default;
  template <class U>
  cache_line_allocator(const cache_line_allocator<U>&) noexcept {}

  static constexpr std::size_t large_page = std::size_t{2} << 20;
  // Blocks from this size on are laid on large pages (where the system has them).
  static constexpr std::size_t large_block = 4 * large_page;

  static constexpr std::size_t alignment_for(std::size_t bytes) noexcept {
    return bytes >= large_block ? large_page : line;
  }
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    void* const p = ::operator new(bytes, std::align_val_t{alignment_for(bytes)});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only advice: where it is refused, the block works the same on small pages.
    if (bytes >= large_block) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    ::operator delete(p, bytes, std::align_val_t{alignment_for(bytes)});
  }

  template <class U>
  bool operator==(const cache_line_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace fenmoor::quillon
