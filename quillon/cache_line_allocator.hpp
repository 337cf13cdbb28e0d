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
//
// The smallest tables take about a kilobyte (a dict of a few keys has room for 29), just past the
// sizes the C library keeps per thread, so each of them went to its general lists: over a hundred
// instructions to make and as many to free, for every record a script builds and drops. Each
// thread therefore keeps a few freed blocks of the small sizes it met last and hands them to the
// next table of the same size. What a thread keeps is freed when it ends. Under the address
// sanitizer nothing is kept, so that a table read after it was freed is still caught.

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace fenmoor::quillon {

namespace detail {

inline constexpr std::size_t cache_line = 64;

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool keeps_freed_blocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool keeps_freed_blocks = false;
#else
inline constexpr bool keeps_freed_blocks = true;
#endif
#else
inline constexpr bool keeps_freed_blocks = true;
#endif

// The freed blocks a thread keeps (see above): for each of a few sizes, up to a few blocks (as
// allocate_on_line answered them). Plain data, zero at the thread's start; closed once the
// thread's kept blocks were freed, when it ends (blocks freed after that go to the C library).
struct kept_blocks {
  static constexpr std::size_t largest = 4096;
  static constexpr std::size_t sizes = 4;
  static constexpr std::size_t per_size = 8;
  struct of_size {
    std::size_t bytes;
    std::size_t count;
    void* blocks[per_size];
  };
  of_size kept[sizes];
  bool closed;
};
inline constinit thread_local kept_blocks kept_by_thread{};

inline void free_plain(void* aligned) noexcept { ::operator delete(static_cast<void**>(aligned)[-1]); }

// Frees what the thread keeps when the thread ends; made on the thread's first kept block.
struct kept_blocks_release {
  ~kept_blocks_release() {
    kept_by_thread.closed = true;
    for (kept_blocks::of_size& k : kept_by_thread.kept)
      while (k.count > 0) free_plain(k.blocks[--k.count]);
  }
};
inline thread_local kept_blocks_release kept_blocks_released_at_exit;

// A kept block of exactly `bytes`, or null.
inline void* take_kept(std::size_t bytes) noexcept {
  for (kept_blocks::of_size& k : kept_by_thread.kept)
    if (k.bytes == bytes && k.count > 0) return k.blocks[--k.count];
  return nullptr;
}

// Keeps a freed block of `bytes` where there is room (a size already kept, or a size whose blocks
// have all been taken again); whether it did.
inline bool keep(void* aligned, std::size_t bytes) noexcept {
  kept_blocks& t = kept_by_thread;
  if (t.closed) return false;
  kept_blocks::of_size* room = nullptr;
  for (kept_blocks::of_size& k : t.kept) {
    if (k.bytes == bytes) {
      room = k.count < kept_blocks::per_size ? &k : nullptr;
      break;
    }
    if (k.count == 0 && !room) room = &k;
  }
  if (!room) return false;
  (void)&kept_blocks_released_at_exit;  // the thread frees its kept blocks when it ends
  room->bytes = bytes;
  room->blocks[room->count++] = aligned;
  return true;
}

// A block of `bytes` starting on a line; throws std::bad_alloc as operator new does.
inline void* allocate_on_line(std::size_t bytes) {
  if (keeps_freed_blocks && bytes <= kept_blocks::largest)
    if (void* const kept = take_kept(bytes)) return kept;
  // The plain block starts at least 16 bytes before the line, so the word before it is inside.
  static_assert(alignof(std::max_align_t) >= sizeof(void*) && cache_line % alignof(std::max_align_t) == 0);
  void* const raw = ::operator new(bytes + cache_line);
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + cache_line) & ~(cache_line - 1);
  void* const aligned = reinterpret_cast<void*>(start);
  static_cast<void**>(aligned)[-1] = raw;
  return aligned;
}

// Frees a block allocate_on_line answered for `bytes`.
inline void free_on_line(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (keeps_freed_blocks && bytes <= kept_blocks::largest && keep(p, bytes)) return;
  free_plain(p);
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
      detail::free_on_line(p, bytes);
    else
      ::operator delete(p, bytes, std::align_val_t{large_page});
  }

  template <class U>
  bool operator==(const cache_line_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace fenmoor::quillon
