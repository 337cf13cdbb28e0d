#include "util/error.hpp"
#include "util/fs/tests/archive_builder.hpp"
#include "util/libs/lzma.hpp"
#include "util/libs/zstd.hpp"
#include "util/tests/failure_of.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace fenmoor {
namespace {

using fs::testing::xz_compress;
using fs::testing::zstd_compress;

std::string sample(std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::string s;
  static const char* words[] = {"tile ", "sprite ", "level ", "quillon ", "bubble ", "\n", "\0\x01", "\xff"};
  while (s.size() < n) s += words[rng() % 8];
  s.resize(n);
  return s;
}

using ::fenmoor::testing::failure_of;

TEST(Zstd, RoundTripsAndSizesOutputFromTheFrame) {
  EXPECT_EQ(zstd_decompress(""), "");
  for (std::size_t n : {std::size_t(1), std::size_t(1000), std::size_t(300000)}) {
    const std::string data = sample(n);
    EXPECT_EQ(zstd_decompress(zstd_compress(data)), data);
  }
  // An empty frame declares size 0 and decodes to nothing.
  EXPECT_EQ(zstd_decompress(zstd_compress("")), "");
}

TEST(Zstd, RejectsFramesWithoutUsableSizeOrDamagedData) {
  const std::string data = sample(50000);
  const std::string frame = zstd_compress(data);

  // A streamed frame written without its size cannot be sized.
  std::string streamed(ZSTD_compressBound(data.size()) + 64, '\0');
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  ZSTD_outBuffer out{streamed.data(), streamed.size(), 0};
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  ASSERT_EQ(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(cctx);
  streamed.resize(out.pos);

  // Damaged literals go unnoticed without a checksum (the archive's digest is there for that); what
  // the decoder can see is a wrong size, a cut frame, a frame too many.
  const std::string cases[] = {"not zstd at all", streamed, frame.substr(0, frame.size() / 2),
                               frame.substr(0, 64), frame + frame};
  for (const std::string& c : cases)
    EXPECT_EQ(failure_of([&] { zstd_decompress(c); }), "Compressed file is corrupt") << c.size();

  // A header that declares 1 TiB in front of one empty block: refused before anything is allocated.
  const std::string liar("\x28\xb5\x2f\xfd\xe0\x00\x00\x00\x00\x00\x01\x00\x00\x01\x00\x00", 16);
  EXPECT_EQ(ZSTD_getFrameContentSize(liar.data(), liar.size()), 1ull << 40);
  EXPECT_EQ(failure_of([&] { zstd_decompress(liar); }), "Compressed file is corrupt");
}

TEST(Zstd, AFrameLargerThanTheLimitIsRefused) {
  const std::string data = sample(5000);
  std::string out;
  zstd_decompress(zstd_compress(data), data.size(), out);
  EXPECT_EQ(out, data);
  EXPECT_EQ(failure_of([&] { zstd_decompress(zstd_compress(data), data.size() - 1, out); }),
            "Compressed file is corrupt");
  EXPECT_TRUE(out.empty());
}

TEST(Lzma, RoundTripsSingleAndConcatenatedStreams) {
  const std::string a = sample(200000, 2), b = sample(777, 3);
  EXPECT_EQ(lzma_decompress(xz_compress(a), a.size()), a);
  EXPECT_EQ(lzma_decompress(xz_compress(a) + xz_compress(b), SIZE_MAX), a + b);
  EXPECT_EQ(lzma_decompress(xz_compress(""), 0), "");
  EXPECT_EQ(lzma_decompress(xz_compress(b), b.size() + 5000), b);  // less than the limit is fine
}

TEST(Lzma, StopsAtTheLimit) {
  // Data that unpacks to far more than its declared size fails as soon as it passes the limit.
  const std::string a = sample(200000, 2);
  const std::string packed = xz_compress(a);
  for (std::size_t limit : {std::size_t(0), std::size_t(16), std::size_t(4096), a.size() - 1})
    EXPECT_EQ(failure_of([&] { lzma_decompress(packed, limit); }), "Compressed file is corrupt") << limit;
  // Preset 0 packs the zeros as small as preset 6 does, six times faster.
  const std::string zeros(std::size_t{64} << 20, '\0');
  std::string out;
  EXPECT_EQ(failure_of([&] { lzma_decompress(xz_compress(zeros, 0), 16, out); }), "Compressed file is corrupt");
  EXPECT_TRUE(out.empty());
}

TEST(Lzma, MapsLibraryFailuresToMessages) {
  const std::string data = sample(100000, 4);
  const std::string xz = xz_compress(data);
  std::string damaged = xz;
  damaged[damaged.size() / 2] ^= 0x10;
  EXPECT_EQ(failure_of([&] { lzma_decompress("plain text, not xz", SIZE_MAX); }),
            "The input is not in the .xz format");
  EXPECT_EQ(failure_of([&] { lzma_decompress(xz.substr(0, xz.size() - 20), SIZE_MAX); }),
            "Compressed file is truncated or otherwise corrupt");
  EXPECT_EQ(failure_of([&] { lzma_decompress("", SIZE_MAX); }),
            "Compressed file is truncated or otherwise corrupt");
  const std::string d = failure_of([&] { lzma_decompress(damaged, SIZE_MAX); });
  EXPECT_TRUE(d == "Compressed file is corrupt" || d == "Compressed file is truncated or otherwise corrupt")
      << d;
}

}  // namespace
}  // namespace fenmoor
