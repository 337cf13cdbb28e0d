#include "util/libs/zstd.hpp"

#include "util/error.hpp"
#include "util/libs/output_buffer.hpp"

#include <zstd.h>

#include <cstdint>

namespace fenmoor {

namespace {

[[noreturn]] void corrupt() { FENMOOR_THROW(data_error("Compressed file is corrupt")); }

}  // namespace

void zstd_decompress(const std::string& data, std::string& out) { zstd_decompress(data, SIZE_MAX, out); }

void zstd_decompress(const std::string& data, std::size_t max_size, std::string& out) {
  if (data.empty()) {
    out.clear();
    return;
  }
  const unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN) corrupt();
  // A damaged header can declare any size up to 2^64. Every block of a frame has a header of at least
  // 3 bytes and produces at most ZSTD_BLOCKSIZE_MAX bytes, so no valid frame of this length produces
  // more than the bound below: refuse before allocating rather than after.
  const unsigned long long bound =
      (data.size() / 3 + 1) * static_cast<unsigned long long>(ZSTD_BLOCKSIZE_MAX);
  if (declared > bound || declared > out.max_size() || declared > max_size) {
    out.clear();
    corrupt();
  }
  detail::prepare_output(out, static_cast<std::size_t>(declared));
  const std::size_t got = ZSTD_decompress(out.data(), out.size(), data.data(), data.size());
  // A frame that ends early would deliver fewer bytes than it declared.
  if (ZSTD_isError(got) || got != out.size()) {
    out.clear();
    corrupt();
  }
}

std::string zstd_decompress(const std::string& data) {
  std::string out;
  zstd_decompress(data, out);
  return out;
}

}  // namespace fenmoor
