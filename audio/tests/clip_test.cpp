#include "audio/clip.hpp"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <functional>
#include <random>

#include "audio/loader.hpp"
#include "audio/opus.hpp"
#include "audio/tests/audio_test_support.hpp"
#include "util/error.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::audio {
namespace {

using testing::encode_ogg_opus;

// The description of the error that f raises, or a note that it raised none.
std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const error& e) {
    const std::string* d = boost::get_error_info<error_description_info>(e);
    return d ? *d : "<no description>";
  }
  return "<no error>";
}

// The texts of the logged lines, without time stamps.
using fenmoor::testing::message_texts;

std::vector<std::int16_t> read_all(source& s, std::size_t piece = 1000) {
  std::vector<std::int16_t> out, buffer(piece);
  while (std::uint64_t n = s.read(buffer.data(), piece)) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

TEST(SampleSource, ReadsWhatIsLeftThenEnds) {
  const auto c = testing::samples_clip({1, 2, 3, 4, 5});
  source_ptr s = c->make_source();
  EXPECT_EQ(s->length(), 5u);
  std::int16_t out[8] = {};
  EXPECT_EQ(s->read(out, 0), 0u);
  EXPECT_FALSE(s->finished());
  EXPECT_EQ(s->read(out, 2), 2u);
  EXPECT_EQ(s->position(), 2u);
  EXPECT_FALSE(s->finished());
  EXPECT_EQ(s->read(out, 8), 3u);
  EXPECT_EQ(std::vector<std::int16_t>(out, out + 3), (std::vector<std::int16_t>{3, 4, 5}));
  EXPECT_TRUE(s->finished());
  EXPECT_EQ(s->read(out, 8), 0u);

  // Seeking back makes it readable again; the finished flag stays.
  s->seek(3);
  EXPECT_EQ(s->read(out, 8), 2u);
  EXPECT_EQ(out[0], 4);
  s->seek(100);
  EXPECT_EQ(s->position(), 100u);
  EXPECT_EQ(s->read(out, 8), 0u);
}

TEST(SampleSource, SourcesKeepTheClipAndIgnoreVariables) {
  source_ptr s;
  {
    clip_ptr c = testing::samples_clip({7, 8});
    s = c->make_source();
  }
  s->set_variables({{qstring("a"), 1}});
  s->set_property(qstring("variant"), qstring("x"));
  std::int16_t out[2];
  ASSERT_EQ(s->read(out, 2), 2u);
  EXPECT_EQ(out[1], 8);
  EXPECT_TRUE(s->events.empty());
}

TEST(Loader, RefusesUnknownTypes) {
  EXPECT_EQ(error_text([] { load_clip("RIFF", "wav", "a.wav"); }), "Unrecognized audio type: 'wav'");
  EXPECT_EQ(error_text([] { load_clip("", "", ""); }), "Unrecognized audio type: ''");
  // Opus bytes are not checked until a source is made.
  EXPECT_TRUE(load_clip("not opus at all", "opus", "a.opus"));
}

TEST(DecodeClip, SampleClipsAndNullPassThrough) {
  clip_ptr c = testing::samples_clip({1, 2});
  clip* raw = c.get();
  EXPECT_EQ(decode_clip(c).get(), raw);
  EXPECT_FALSE(decode_clip(clip_ptr()));
}

TEST(OpusClip, DecodesExactLengthCloseToTheInput) {
  const auto pcm = testing::sine(4800, 440, 0.5);
  const clip_ptr c = load_clip(encode_ogg_opus(pcm), "opus", "a.opus");
  source_ptr s = c->make_source();
  EXPECT_EQ(s->length(), 9600u);
  EXPECT_EQ(s->position(), 0u);
  const auto out = read_all(*s, 999);
  ASSERT_EQ(out.size(), 9600u);
  EXPECT_TRUE(s->finished());
  // Lossy, but close: the error is small against a signal of amplitude 16384.
  double error = 0, signal = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    error += std::pow(double(out[i]) - pcm[i], 2);
    signal += std::pow(double(pcm[i]), 2);
  }
  EXPECT_LT(error / signal, 0.05);

  const clip_ptr decoded = decode_clip(c);
  const auto* samples = dynamic_cast<const sample_clip*>(decoded.get());
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->samples, out);
}

TEST(OpusClip, SeekMovesTheDecoder) {
  const auto pcm = testing::sine(4800, 300, 0.5);
  const clip_ptr c = load_clip(encode_ogg_opus(pcm), "opus", "a.opus");
  const auto whole = read_all(*c->make_source());
  source_ptr s = c->make_source();
  s->seek(4000);
  EXPECT_EQ(s->position(), 4000u);
  const auto rest = read_all(*s);
  ASSERT_EQ(rest.size(), 5600u);
  // Seeking decodes from a point before the target and discards up to it, so the result matches
  // the straight decode closely (not necessarily bit for bit).
  double diff = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) diff += std::abs(double(rest[i]) - whole[4000 + i]);
  EXPECT_LT(diff / rest.size(), 200.0);

  // At or past the end: the position becomes the length, the source is finished, nothing is read.
  s = c->make_source();
  s->seek(9600);
  EXPECT_EQ(s->position(), 9600u);
  EXPECT_TRUE(s->finished());
  std::int16_t out[4];
  EXPECT_EQ(s->read(out, 4), 0u);
  s = c->make_source();
  s->seek(1u << 30);
  EXPECT_EQ(s->position(), 9600u);
  EXPECT_TRUE(s->finished());
}

TEST(OpusClip, BadBytesFailWhenTheSourceIsMade) {
  fenmoor::testing::cerr_capture quiet;
  fenmoor::testing::recording_logger log;
  const clip_ptr c = load_clip("definitely not an ogg stream, just text", "opus", "sounds/splash.opus");
  EXPECT_EQ(error_text([&] { c->make_source(); }), "Not an opus file.");
  ASSERT_EQ(message_texts(log).size(), 1u);
  // The line names the file: on its own, the decoder's text does not say which sound it was.
  EXPECT_EQ(message_texts(log)[0].rfind("Sound file 'sounds/splash.opus': OP_ENOTFORMAT: A purported Ogg Opus stream", 0),
            0u)
      << message_texts(log)[0];
  EXPECT_EQ(log.snapshot()[0].first, 4);
  EXPECT_EQ(error_text([&] { decode_clip(c); }), "Not an opus file.");
}

TEST(OpusClip, ZeroFramesCannotBeOpened) {
  fenmoor::testing::cerr_capture quiet;
  const clip_ptr c = load_clip(encode_ogg_opus({}), "opus", "a.opus");
  EXPECT_EQ(error_text([&] { c->make_source(); }), "Cannot get number of samples.");
}

TEST(OpusClip, DamageHalfWayKeepsWhatDecodedBefore) {
  fenmoor::testing::cerr_capture quiet;
  fenmoor::testing::recording_logger log;
  std::string bytes = encode_ogg_opus(testing::sine(240000, 440, 0.5));
  // Break the checksum of a page a third of the way in.
  const std::size_t middle = bytes.find("OggS", bytes.size() / 3);
  ASSERT_NE(middle, std::string::npos);
  bytes[middle + 30] ^= 0x55;
  const clip_ptr decoded = decode_clip(load_clip(bytes, "opus", "a.opus"));
  const auto& samples = dynamic_cast<const sample_clip&>(*decoded).samples;
  EXPECT_GT(samples.size(), 0u);
  EXPECT_LT(samples.size(), 480000u);
  const auto lines = log.snapshot();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].second.find("OP_HOLE"), std::string::npos) << lines[0].second;
}

TEST(OpusClip, MutatedFilesNeverCrash) {
  fenmoor::testing::cerr_capture quiet;
  const std::string good = encode_ogg_opus(testing::sine(9600, 500, 0.4));
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    const int flips = 1 + int(random() % 8);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
    if (round % 5 == 0) bytes.resize(random() % bytes.size());
    try {
      const clip_ptr c = decode_clip(load_clip(bytes, "opus", "a.opus"));
      ASSERT_TRUE(c);
      EXPECT_LE(dynamic_cast<const sample_clip&>(*c).samples.size(), 50u * 9600u);
    } catch (const error&) {
    }
  }
}

struct opus_code_case {
  int code;
  const char* start;  // the start of the logged text; nullptr for nothing logged
};

class ReportOpusError : public ::testing::TestWithParam<opus_code_case> {};

TEST_P(ReportOpusError, LogsTheCodesText) {
  fenmoor::testing::cerr_capture quiet;
  fenmoor::testing::recording_logger log;
  report_opus_error(GetParam().code, "a.opus");
  if (!GetParam().start) {
    EXPECT_TRUE(log.snapshot().empty());
    return;
  }
  const auto lines = log.snapshot();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 4);
  const std::string text = message_texts(log)[0];
  EXPECT_EQ(text.rfind(std::string("Sound file 'a.opus': ") + GetParam().start, 0), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ReportOpusError,
    ::testing::Values(opus_code_case{0, nullptr}, opus_code_case{-1, "OP_FALSE: A request did not succeed."},
                      opus_code_case{-3, "OP_HOLE: There was a hole"}, opus_code_case{-135, "OP_ENOTAUDIO."},
                      opus_code_case{-139, "OP_EBADTIMESTAMP: The first or last granule"},
                      opus_code_case{-4, "Unrecognized Opus error code: -4."},
                      opus_code_case{17, "Unrecognized Opus error code: 17."}));

}  // namespace
}  // namespace fenmoor::audio
