/*
 * Checks encode_webp and decode_webp against each other and against libwebp's own decoder, which
 * shows what a file really holds. Expected failures go through description_of, so the tests
 * compare exact error texts and not just exception types. Random pixels and damage come from fixed
 * seeds, so a failing case repeats on the next run.
 */
#include "util/image/webp.hpp"

#include "util/error.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <random>

namespace fenmoor {
namespace {

using pixels = multi_array<unsigned int, 2>;

// An exception that is not a data_error passes through and fails the calling test. A data_error
// without a description gives a marker text, which keeps it apart from the case of no exception.
std::string description_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const data_error& e) {
    const std::string* d = boost::get_error_info<error_description_info>(e);
    return d ? *d : "<no description>";
  }
  return "<no exception>";
}

// Every transparency value with varied colours survives a real encode and decode; only the fully
// transparent pixels lose their colour.
TEST(Webp, EveryTransparencyValueRoundTrips) {
  pixels image(box<int, 2>{{0, 0}, {64, 16}});
  std::mt19937 rng(3);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      // The 64 x 16 image has 1024 pixels, so each of the 256 values occurs four times; x = 63, y
      // = 3 gives 255.
      const unsigned int t = static_cast<unsigned int>((y * 64 + x) % 256);
      image(x, y) = t << 24 | (rng() & 0xFFFFFF);
    }
  const std::string file = encode_webp(image);
  ASSERT_GT(file.size(), 12u);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  // Bytes 4 to 7 are skipped because they hold the RIFF size, which varies with the compressed
  // data.
  EXPECT_EQ(file.substr(8, 8), "WEBPVP8L");  // lossless
  const pixels back = decode_webp(file);
  ASSERT_EQ(back.bounds(), image.bounds());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      const unsigned int want = (image(x, y) >> 24) == 255 ? 0xFF000000u : image(x, y);
      ASSERT_EQ(back(x, y), want) << x << "," << y;
    }
}

TEST(Webp, TransparencyBecomesAlphaInTheFile) {
  pixels image(box<int, 2>{{0, 0}, {2, 1}});
  image(0, 0) = 0x00112233;  // opaque
  image(1, 0) = 0xFF445566;  // fully transparent
  const std::string file = encode_webp(image);
  int w = 0, h = 0;
  // Decoding with libwebp directly matters here: if both of our functions left out the alpha flip,
  // a round trip alone would still match.
  std::uint8_t* bgra =
      WebPDecodeBGRA(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), &w, &h);
  ASSERT_NE(bgra, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(bgra[0], 0x33);
  EXPECT_EQ(bgra[1], 0x22);
  EXPECT_EQ(bgra[2], 0x11);
  EXPECT_EQ(bgra[3], 255);  // alpha
  // Four bytes per pixel, so byte 7 is the alpha of the second pixel: 1 * 4 + 3.
  EXPECT_EQ(bgra[7], 0);
  WebPFree(bgra);
  const pixels back = decode_webp(file);
  EXPECT_EQ(back(0, 0), 0x00112233u);
  EXPECT_EQ(back(1, 0), 0xFF000000u);
}

TEST(Webp, EmptyArraysOriginsAndBadInput) {
  EXPECT_EQ(encode_webp(pixels()), "");
  // The box has width 5 - 5 = 0, and the encoder tests for emptiness before it looks at the
  // origin.
  EXPECT_EQ(encode_webp(pixels(box<int, 2>{{5, 5}, {5, 9}})), "");  // empty, away from the origin
  EXPECT_EQ(description_of([] {
              encode_webp(pixels(box<int, 2>{{1, 0}, {3, 2}}));
            }),
            "webp encode error: incorrect image origin");
  EXPECT_EQ(description_of([] {
              encode_webp(pixels(box<int, 2>{{0, -1}, {3, 2}}));
            }),
            "webp encode error: incorrect image origin");

  const pixels none = decode_webp("");
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.bounds().empty());
  EXPECT_EQ(description_of([] { decode_webp("definitely not a webp file"); }), "webp decode error");
  pixels image(box<int, 2>{{0, 0}, {40, 30}}, 0x00808080u);
  const std::string file = encode_webp(image);
  EXPECT_EQ(description_of([&] { decode_webp(file.substr(0, file.size() / 2)); }), "webp decode error");
  // Twelve bytes of a lossless header declaring 15873 x 15364 pixels: refused before allocating.
  EXPECT_EQ(description_of([] { decode_webp(std::string("/\0\xFE\0\x0F\0/\0\x0F\0\x0F\0", 12)); }),
            "webp decode error: image too large");
  // A picture with a size limit of its own: one pixel more either way is refused.
  EXPECT_EQ(decode_webp(file, 40, 30).width(), 40);
  // The limits are inclusive: 40 x 30 passes above, while 39 or 29 is one too small.
  EXPECT_EQ(description_of([&] { decode_webp(file, 39, 30); }), "webp decode error: image too large");
  EXPECT_EQ(description_of([&] { decode_webp(file, 40, 29); }), "webp decode error: image too large");
}

TEST(Webp, BoundedMutationsOfAFileNeverCrash) {
  pixels image(box<int, 2>{{0, 0}, {24, 24}});
  std::mt19937 rng(9);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) image(x, y) = rng();
  const std::string file = encode_webp(image);
  for (int i = 0; i < 1000; ++i) {
    std::string bytes = file;
    // The bound is drawn again before each pass, yet the first pass always runs and a fourth never
    // does, so one to three bytes are overwritten.
    for (int e = 0; e < 1 + static_cast<int>(rng() % 3); ++e)
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    try {
      const pixels out = decode_webp(bytes);
      // Damage may change the declared size, so the result is checked against its own width and
      // height, not 24 x 24. A file cut to nothing gives 0 = 0 * 0.
      EXPECT_EQ(out.size(), static_cast<std::size_t>(out.width()) * out.height());
    } catch (const data_error&) {
    }
  }
}

}  // namespace
}  // namespace fenmoor
