#pragma once
// A sound device for the demo's tests that plays nothing: the game's sounds load and start on it
// as on a real one, so that what loads when shows in the log.

#include <utility>

#include "audio/device.hpp"

namespace fenmoor::tallow::brindle::test {

class silent_stream final : public audio::stream {
public:
  explicit silent_stream(audio::source_ptr s) : stream(std::move(s)) {}
  void stop() override { finished = true; }
  void lock() override {}
  void unlock() override {}
};

class silent_device final : public audio::device_impl {
public:
  audio::stream_ptr play(audio::source_ptr& s) override { return audio::stream_ptr(new silent_stream(std::move(s))); }
  void set_paused(bool) override {}
};

}  // namespace fenmoor::tallow::brindle::test
