/*
 * Checks the mixer on plain sample buffers, with no audio device involved. The tests climb the
 * layers: adding one block of samples at given volumes, pulling one stream into a chunk, mixing a
 * list of streams, and cutting a byte request into chunks handed to a callback. Streams are built
 * from tiny clips whose output can be worked out by hand, and the scratch buffer of
 * mixer_scratch_samples is supplied by the caller throughout.
 */
#include "audio/mixer.hpp"

#include <gtest/gtest.h>

#include "audio/tests/audio_test_support.hpp"

namespace fenmoor::audio {
namespace {

using testing::constant_clip;
using testing::loose;
using testing::samples_clip;
using samples = std::vector<std::int16_t>;

// Takes the chunk by value, so each case starts from its own literal and gets the mixed copy back.
// The length comes from s, so chunk must hold at least as many samples.
samples add(samples chunk, const samples& s, int left, int right) {
  add_samples(chunk.data(), s.data(), s.size(), left, right);
  return chunk;
}

TEST(AddSamples, VolumesAndSaturation) {
  // Unity adds and saturates symmetrically: never -32768.
  EXPECT_EQ(add({32000, -32000, 0}, {32000, -32000, -32768}, 256, 256), (samples{32767, -32767, -32767}));
  // Zero adds nothing.
  EXPECT_EQ(add({5, 6}, {1000, 1000}, 0, 0), (samples{5, 6}));
  // 128 halves with an arithmetic shift: -3 * 128 >> 8 is -2.
  EXPECT_EQ(add({0, 0, 0}, {-3, 3, 1001}, 128, 128), (samples{-2, 1, 500}));
  // Left and right alternate from the first sample of the read.
  EXPECT_EQ(add({0, 0, 0, 0}, {100, 100, 100, 100}, 256, 0), (samples{100, 0, 100, 0}));
  // 100 * 64 >> 8 is 25 on the left and 100 * 512 >> 8 is 200 on the right, so volumes above 256
  // amplify.
  EXPECT_EQ(add({0, 0}, {100, 100}, 64, 512), (samples{25, 200}));
  // Volumes beyond any sensible value saturate instead of overflowing.
  EXPECT_EQ(add({0, 0}, {32767, -32767}, 1 << 30, 1 << 30), (samples{32767, -32767}));
  // The left product is 2^15 * 2^30, far past 32 bits, and clamps to 32767; the right one, 1 * 2
  // >> 8, is 0.
  EXPECT_EQ(add({0, 0}, {-32768, 1}, -(1 << 30), 2), (samples{32767, 0}));
}

TEST(MixStream, EndsMidChunkAndLeavesTheRest) {
  samples scratch(mixer_scratch_samples), chunk(8, 0);
  const stream_ptr s = loose(constant_clip(5, 10));
  mix_stream(*s, chunk.data(), chunk.size(), scratch.data());
  EXPECT_EQ(chunk, (samples{10, 10, 10, 10, 10, 0, 0, 0}));
  EXPECT_TRUE(s->finished);
}

TEST(MixStream, LoopingContinuesWithoutGap) {
  samples scratch(mixer_scratch_samples), chunk(7, 0);
  const stream_ptr s = loose(samples_clip({1, 2, 3}));
  s->loop = true;
  mix_stream(*s, chunk.data(), chunk.size(), scratch.data());
  // Seven samples from a clip of three are two full passes and one sample more, which leaves the
  // position at 1.
  EXPECT_EQ(chunk, (samples{1, 2, 3, 1, 2, 3, 1}));
  EXPECT_FALSE(s->finished);
  EXPECT_EQ(s->source->position(), 1u);
}

// Rewinding an empty source never yields a sample, so the loop flag must not keep the mixer
// trying.
TEST(MixStream, LoopingEmptySourceFinishes) {
  samples scratch(mixer_scratch_samples), chunk(4, 0);
  const stream_ptr s = loose(samples_clip({}));
  s->loop = true;
  mix_stream(*s, chunk.data(), chunk.size(), scratch.data());
  EXPECT_TRUE(s->finished);
  EXPECT_EQ(chunk, samples(4, 0));
}

TEST(MixStreams, RemovesFinishedKeepsPausedAndOrder) {
  // The 99s must vanish: the first samples come out as 100 + 7 = 107, so the chunk is cleared
  // before mixing.
  samples scratch(mixer_scratch_samples), chunk(4, 99);
  const stream_ptr ending = loose(constant_clip(2, 100));  // ends in this pass
  const stream_ptr paused = loose(constant_clip(100, 1000));
  paused->paused = true;
  const stream_ptr stopped = loose(constant_clip(100, 1000));
  stopped->paused = true;
  // Stopped as well as paused: the stop wins and the stream leaves the list, while the merely
  // paused one stays.
  stopped->stop();
  const stream_ptr playing = loose(constant_clip(100, 7));
  std::vector<stream_ptr> list{ending, paused, stopped, playing};
  mix_streams(list, chunk.data(), chunk.size(), scratch.data());
  EXPECT_EQ(chunk, (samples{107, 107, 7, 7}));
  EXPECT_EQ(list, (std::vector<stream_ptr>{paused, playing}));
  // A paused stream does not consume its source.
  EXPECT_EQ(paused->source->position(), 0u);
  // The list's references were dropped: only ours remain.
  EXPECT_EQ(ending->use_count(), 1u);
  EXPECT_EQ(stopped->use_count(), 1u);
}

TEST(MixStreams, StreamNobodyElseHoldsDiesInTheMixer) {
  samples scratch(mixer_scratch_samples), chunk(4);
  std::vector<stream_ptr> list{loose(constant_clip(2, 1))};
  mix_streams(list, chunk.data(), chunk.size(), scratch.data());
  EXPECT_TRUE(list.empty());
}

struct put_record {
  std::vector<int> sizes;
  samples data;
};

void record(void* context, const std::int16_t* data, int bytes) {
  auto* r = static_cast<put_record*>(context);
  r->sizes.push_back(bytes);
  // Sizes are passed in bytes, two to a sample.
  r->data.insert(r->data.end(), data, data + bytes / 2);
}

TEST(FillRequest, SplitsIntoFrameAlignedChunks) {
  samples scratch(mixer_scratch_samples);
  std::vector<stream_ptr> none;
  put_record r;
  fill_request(none, 5000, scratch.data(), &record, &r);
  EXPECT_EQ(r.sizes, (std::vector<int>{2048, 2048, 904}));
  EXPECT_EQ(r.data, samples(2500, 0));  // silence without streams

  // A request that is not whole frames is rounded up to them.
  r = {};
  // 2049 bytes round up to 2052, the next multiple of the 4-byte stereo frame: one full chunk of
  // 2048 and 4 left over.
  fill_request(none, 2049, scratch.data(), &record, &r);
  EXPECT_EQ(r.sizes, (std::vector<int>{2048, 4}));
  r = {};
  fill_request(none, 6, scratch.data(), &record, &r);
  EXPECT_EQ(r.sizes, (std::vector<int>{8}));
  r = {};
  fill_request(none, 0, scratch.data(), &record, &r);
  EXPECT_TRUE(r.sizes.empty());
}

TEST(FillRequest, StreamsContinueAcrossChunks) {
  samples scratch(mixer_scratch_samples);
  samples ramp(3000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i);
  std::vector<stream_ptr> list{loose(samples_clip(ramp))};
  put_record r;
  // 8000 bytes are 4000 samples in chunks of 1024, so the ramp of 3000 ends inside the third chunk
  // and silence follows.
  fill_request(list, 8000, scratch.data(), &record, &r);
  ASSERT_EQ(r.data.size(), 4000u);
  EXPECT_EQ(samples(r.data.begin(), r.data.begin() + 3000), ramp);
  EXPECT_EQ(samples(r.data.begin() + 3000, r.data.end()), samples(1000, 0));
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace fenmoor::audio
