// libFuzzer entry: WebP images.

#include <fstream>

#include <webp/decode.h>

#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"
#include "util/image/webp.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace fenmoor;
  fuzz::start_quietly();
  // WEBP_FUZZ_WRITE_SEEDS=<dir>: a small lossless image with every kind of transparency as a seed.
  if (const char* dir = std::getenv("WEBP_FUZZ_WRITE_SEEDS")) {
    multi_array<unsigned int, 2> image(box<int, 2>{{0, 0}, {13, 7}});
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) image(x, y) = static_cast<unsigned int>((x * 20) << 24 | (y * 35) << 8 | x * y);
    std::ofstream(std::string(dir) + "/small.webp", std::ios::binary) << encode_webp(image);
  }
  return 0;
}

namespace {

// Headers that declare a legal but large image (up to the reader's cap) are skipped: decoding them is
// correct and merely slow under the sanitizers, and a few of them would take the whole run's time.
// Sizes above the cap still go through the reader, whose refusal is what matters there.
constexpr std::int64_t fuzz_pixel_limit = std::int64_t{1} << 20;

bool legal_but_large(const std::uint8_t* data, std::size_t size) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return false;
  const std::int64_t pixels = std::int64_t{features.width} * features.height;
  return pixels > fuzz_pixel_limit && pixels <= fenmoor::max_webp_pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  if (legal_but_large(data, size)) return 0;
  try {
    const multi_array<unsigned int, 2> pixels = decode_webp(fuzz::input(data, size));
    if (static_cast<std::int64_t>(pixels.size()) > max_webp_pixels) fuzz::fail("an image beyond the cap");
  } catch (const data_error&) {
  }
  return 0;
}
