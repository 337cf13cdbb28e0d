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
//
// A block of many megabytes (a dict of millions of keys) is read at places its keys' hashes pick,
// each read on another page: with the usual small pages nearly every read first waits for the
// processor to look its page up, and every page is faulted in on its own the first time it is
// written. Such blocks start on a large-page boundary and ask the system for large pages, which
// map the block in a few hundred entries instead of thousands. They are few and large, so the
// aligned operator new's cost does not count there.

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

  static constexpr std::size_t large_page = std::size_t{2} << 20;
  // Blocks from this size on are laid on large pages (where the system has them).
  static constexpr std::size_t large_block = 4 * large_page;

  T* allocate(std::size_t n) {
    if (n > (static_cast<std::size_t>(-1) - line) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_block) return static_cast<T*>(detail::allocate_on_line(bytes));
    void* const p = ::operator new(bytes, std::align_val_t{large_page});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only advice: where it is refused, the block works the same on small pages.
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_block)
      detail::free_on_line(p);
    else
      ::operator delete(p, bytes, std::align_val_t{large_page});
  }

  template <class U>
  bool operator==(const cache_line_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace fenmoor::quillon
