#pragma once
// Sizing of the strings that decompressors write into.

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>

namespace fenmoor::detail {

// Makes out exactly n bytes long for a decoder to overwrite; what it held is not kept. Room out
// already has is reused. A new large buffer is backed by huge pages where the system allows it:
// faulting in tens of megabytes 4 KiB at a time otherwise costs about as much as decompressing them.
inline void prepare_output(std::string& out, std::size_t n) {
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  if (out.capacity() < n && n >= 2 * huge_page) {
    std::string fresh;
    fresh.reserve(n);
    const auto begin = reinterpret_cast<std::uintptr_t>(fresh.data());
    const std::uintptr_t first = (begin + huge_page - 1) & ~std::uintptr_t{huge_page - 1};
    const std::uintptr_t last = (begin + n) & ~std::uintptr_t{huge_page - 1};
    // Only advice: a system without transparent huge pages ignores it or fails, and either is fine.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    out.swap(fresh);
  }
  out.resize(n);
}

}  // namespace fenmoor::detail
