#pragma once
// Shared helpers of the audio tests: generated sounds, a stream without a device, and SDL's dummy
// audio driver.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL3/SDL_init.h>

#include "audio/clip.hpp"
#include "audio/device.hpp"
#include "audio/tools/ogg_opus_writer.hpp"
#include "util/libs/sdl/tests/dummy_drivers.hpp"

namespace fenmoor::audio::testing {

// Stereo frames of a sine at the level (0..1), the same in both channels.
inline std::vector<std::int16_t> sine(std::size_t frames, double frequency = 440, double level = 0.5) {
  std::vector<std::int16_t> out(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto v = static_cast<std::int16_t>(
        std::lround(level * 32767 * std::sin(2 * 3.14159265358979 * frequency * double(f) / 48000.0)));
    out[2 * f] = out[2 * f + 1] = v;
  }
  return out;
}

inline boost::intrusive_ptr<sample_clip> samples_clip(std::vector<std::int16_t> data) {
  return boost::intrusive_ptr<sample_clip>(new sample_clip(std::move(data)));
}

// A clip whose every sample is the value.
inline boost::intrusive_ptr<sample_clip> constant_clip(std::size_t samples, std::int16_t value) {
  return samples_clip(std::vector<std::int16_t>(samples, value));
}

// A stream that no device plays; its lock does nothing.
class loose_stream final : public stream {
public:
  explicit loose_stream(source_ptr s) : stream(std::move(s)) { paused = false; }
  void stop() override { finished = true; }
  void lock() override { ++locks; }
  void unlock() override {}
  int locks = 0;
};

inline stream_ptr loose(const clip_ptr& c) { return stream_ptr(new loose_stream(c->make_source())); }

// SDL's audio subsystem on the dummy driver for the fixture's lifetime.
class sdl_audio {
public:
  sdl_audio() {
    fenmoor::testing::use_dummy_sdl_drivers();
    ok = SDL_InitSubSystem(SDL_INIT_AUDIO);
  }
  ~sdl_audio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
  sdl_audio(const sdl_audio&) = delete;
  sdl_audio& operator=(const sdl_audio&) = delete;
  bool ok = false;
};

}  // namespace fenmoor::audio::testing
