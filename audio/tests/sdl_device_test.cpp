/*
 * Runs the SDL back end against SDL's dummy driver, so streams are really pulled in the background
 * while the test watches. Each test opens a device, hands it a source through play, and changes or
 * reads the returned stream between lock and unlock. Progress depends on timing, so the tests poll
 * with a time limit for things that must happen and sleep briefly for things that must not.
 */
#include "audio/sdl_device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "audio/tests/audio_test_support.hpp"
#include "util/error.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::audio {
namespace {

using testing::constant_clip;

// Waits (at most a few seconds) until the condition holds, checking under the stream's lock.
bool wait_until(stream& s, bool (*condition)(const stream&)) {
  // 400 checks 10 ms apart give about four seconds. The lock is released before each sleep, so
  // that the stream can advance between checks.
  for (int i = 0; i < 400; ++i) {
    s.lock();
    const bool done = condition(s);
    s.unlock();
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class SdlDevice : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without SDL audio.
  void SetUp() override { ASSERT_TRUE(sdl.ok); }
  // Declared before sdl, so it is constructed first and destroyed last and covers SDL's start and
  // shutdown.
  fenmoor::testing::cerr_capture quiet;
  testing::sdl_audio sdl;
};

TEST_F(SdlDevice, RegisteredAsTheSdlBackEnd) {
  device_backend* b = find_device_backend("sdl");
  ASSERT_TRUE(b);
  EXPECT_STREQ(b->name, "sdl");
  EXPECT_EQ(b->factory, &create_sdl_device);
  EXPECT_FALSE(find_device_backend("openal"));
  try {
    create_device("openal");
    // Reached only if create_device returns; an unknown name must throw, whereas
    // find_device_backend just gives null.
    ADD_FAILURE() << "no error";
  } catch (const error&) {
  }
}

TEST_F(SdlDevice, OpensLogsAndCloses) {
  fenmoor::testing::recording_logger log;
  {
    // The inner scope destroys the device before the log is read, so the closing line is there to
    // be found.
    const std::unique_ptr<device_impl> d = create_device("sdl");
    ASSERT_TRUE(d);
  }
  const auto lines = log.snapshot();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.front().second.find("SDL Audio driver: 'dummy'"), std::string::npos);
  EXPECT_NE(lines.back().second.find("Closed sdl audio device."), std::string::npos);
  for (const auto& [level, line] : lines) EXPECT_EQ(level, 2) << line;
}

TEST_F(SdlDevice, PlayedStreamRunsToItsEndAndIsDropped) {
  const std::unique_ptr<device_impl> d(create_sdl_device());
  source_ptr src = constant_clip(4800, 100)->make_source();
  // play takes the source over and leaves src null. The stream starts paused, which gives the
  // caller time to set volumes and flags before any sample is used.
  const stream_ptr s = d->play(src);
  EXPECT_FALSE(src);
  s->lock();
  EXPECT_TRUE(s->paused);
  EXPECT_FALSE(s->finished);
  EXPECT_FALSE(s->loop);
  EXPECT_EQ(s->left_volume, 256);
  EXPECT_EQ(s->right_volume, 256);
  s->unlock();
  // Never unpaused: the source does not move.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  s->lock();
  EXPECT_EQ(s->source->position(), 0u);
  s->paused = false;
  s->unlock();
  ASSERT_TRUE(wait_until(*s, [](const stream& x) { return x.finished; }));
  // The mixer removes it; only our reference remains.
  for (int i = 0; i < 400 && s->use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(s->use_count(), 1u);
}

TEST_F(SdlDevice, StopWhilePausedAndPauseTheDevice) {
  const std::unique_ptr<device_impl> d(create_sdl_device());
  source_ptr src = constant_clip(480000, 100)->make_source();
  const stream_ptr s = d->play(src);
  s->stop();
  EXPECT_TRUE(s->finished);
  // A stopped stream is dropped even though it was never unpaused, and its source stays at 0.
  for (int i = 0; i < 400 && s->use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(s->use_count(), 1u);
  EXPECT_EQ(s->source->position(), 0u);

  // A paused device pulls nothing.
  source_ptr src2 = constant_clip(480000, 100)->make_source();
  const stream_ptr t = d->play(src2);
  d->set_paused(true);
  // Gives a pull already under way time to end before the position is noted.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  t->lock();
  t->paused = false;
  const std::uint64_t before = t->source->position();
  t->unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  t->lock();
  EXPECT_EQ(t->source->position(), before);
  t->unlock();
  d->set_paused(false);
  // The position was still 0 when noted, so any advance shows that the device resumed.
  EXPECT_TRUE(wait_until(*t, [](const stream& x) { return x.source->position() > 0; }));
}

TEST_F(SdlDevice, StreamsOutliveTheDeviceFinishedAndDetached) {
  std::unique_ptr<device_impl> d(create_sdl_device());
  source_ptr a = constant_clip(480000, 1)->make_source();
  source_ptr b = constant_clip(480000, 1)->make_source();
  const stream_ptr playing = d->play(a);
  playing->set_volume(100);
  playing->lock();
  playing->paused = false;
  // A looping stream cannot end by itself, so finished can only come from the device closing.
  playing->loop = true;
  playing->unlock();
  const stream_ptr waiting = d->play(b);
  waiting->stop();
  d.reset();
  EXPECT_TRUE(playing->finished);
  EXPECT_TRUE(waiting->finished);
  // None of these touch SDL any more.
  playing->lock();
  playing->unlock();
  playing->stop();
  playing->set_volume(3);
  playing->set_property(qstring("variant"), qstring("x"));
  EXPECT_EQ(playing->left_volume, 3);
  EXPECT_EQ(playing->use_count(), 1u);
}

TEST_F(SdlDevice, SilentStreamsAdvanceWithTheOthers) {
  const std::unique_ptr<device_impl> d(create_sdl_device());
  source_ptr a = constant_clip(96000, 1000)->make_source();
  source_ptr b = constant_clip(96000, 1000)->make_source();
  const stream_ptr sa = d->play(a);
  const stream_ptr sb = d->play(b);
  // Both streams are held while they are unpaused, so that they start in the same mixing pass;
  // otherwise their positions would differ by a chunk.
  sa->lock();
  sb->lock();
  sa->paused = false;
  sb->paused = false;
  sb->left_volume = 0;
  sb->right_volume = 0;
  sb->unlock();
  sa->unlock();
  ASSERT_TRUE(wait_until(*sa, [](const stream& x) { return x.source->position() >= 4096; }));
  sa->lock();
  // Both positions are read under sa's lock alone, so the comparison counts on that lock holding
  // off the mixing of sb too.
  const std::uint64_t pa = sa->source->position(), pb = sb->source->position();
  sa->unlock();
  EXPECT_EQ(pa, pb);  // silent streams still consume their samples
}

}  // namespace
}  // namespace fenmoor::audio
