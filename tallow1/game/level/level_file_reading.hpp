#pragma once
// Reading helpers shared by the level data files (tile maps and tile sets). Counts and lengths are
// checked against what is left of the file before anything is allocated, so a damaged number fails
// as a short read instead of asking for a huge allocation.

#include <cstdint>
#include <string>

#include "util/bin_istream.hpp"

namespace fenmoor::tallow::level_file {

// A u32-length-prefixed byte string.
inline std::string read_string(bin_istream& in) {
  const std::uint32_t n = in.read_u32();
  if (n > in.remaining()) in.fail("Read past end of stream.");
  std::string s(n, '\0');
  in.read_bytes(s.data(), n);
  return s;
}

// A u32 count taken as signed; refused when negative or when even the smallest entries of that many
// would run past the end.
inline std::int32_t read_count(bin_istream& in, std::uint64_t min_entry_size) {
  const auto count = static_cast<std::int32_t>(in.read_u32());
  if (count < 0) in.fail("Value out of range.");
  if (static_cast<std::uint64_t>(count) * min_entry_size > in.remaining()) in.fail("Read past end of stream.");
  return count;
}

}  // namespace fenmoor::tallow::level_file
