#include "audio/sdl_device.hpp"

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_stdinc.h>

#include <memory>
#include <string>

#include "audio/mixer.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::audio {

namespace {

// A stream on the device's SDL stream. It uses the SDL stream's lock, which SDL also holds while
// the mixer runs, until it is detached (stopped, found finished when locked, or closed with the
// device); a detached stream no longer touches SDL.
class sdl_stream final : public stream {
public:
  sdl_stream(source_ptr s, SDL_AudioStream* handle) : stream(std::move(s)), handle_(handle) {}

  void stop() override {
    if (handle_) {
      SDL_LockAudioStream(handle_);
      SDL_AudioStream* h = handle_;
      handle_ = nullptr;
      finished = true;
      SDL_UnlockAudioStream(h);
    } else {
      finished = true;
    }
  }

  void lock() override {
    if (!handle_) return;
    SDL_LockAudioStream(handle_);
    if (finished) {
      SDL_UnlockAudioStream(handle_);
      handle_ = nullptr;
    }
  }

  void unlock() override {
    if (handle_) SDL_UnlockAudioStream(handle_);
  }

  // For the device's destructor: finishes and detaches the stream. Once SDL's audio subsystem has
  // shut down the handle is dangling and is only forgotten.
  void close(bool sdl_alive) {
    if (sdl_alive) {
      stop();
    } else {
      handle_ = nullptr;
      finished = true;
    }
  }

private:
  SDL_AudioStream* handle_;
};

class sdl_device_impl final : public device_impl {
public:
  sdl_device_impl() {
    const char* driver = SDL_GetCurrentAudioDriver();
    log_info("SDL Audio driver: '%s'", driver ? driver : "");
    int count = 0;
    if (SDL_AudioDeviceID* ids = SDL_GetAudioPlaybackDevices(&count)) {
      for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(ids[i]);
        log(log_level::nfo, "   Device %s: '%s'", static_cast<unsigned>(ids[i]), name ? name : "");
      }
      SDL_free(ids);
    }
    spec_.format = SDL_AUDIO_S16LE;
    spec_.channels = 2;
    spec_.freq = 48000;
    stream_ = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec_, &sdl_device_impl::mix, this);
    device_id_ = stream_ ? SDL_GetAudioStreamDevice(stream_) : 0;
    if (device_id_ != 0) SDL_ResumeAudioDevice(device_id_);
    if (device_id_ == 0) {
      const std::string text = SDL_GetError();
      if (stream_) SDL_DestroyAudioStream(stream_);
      FENMOOR_THROW(error("Failed to open SDL audio device: " + text));
    }
  }

  ~sdl_device_impl() override {
    // After SDL's audio subsystem has shut down (a device still open at process exit) the SDL
    // stream is gone with it: only the streams are finished then.
    const bool sdl_alive = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    if (sdl_alive) SDL_PauseAudioDevice(device_id_);
    for (const stream_ptr& s : streams_)
      if (s) static_cast<sdl_stream&>(*s).close(sdl_alive);
    log_info("Closed sdl audio device.");
    if (sdl_alive) SDL_DestroyAudioStream(stream_);
    streams_.clear();
  }

  stream_ptr play(source_ptr& s) override {
    if (stream_) SDL_LockAudioStream(stream_);
    stream_ptr made;
    try {
      made.reset(new sdl_stream(std::move(s), stream_));
      streams_.push_back(made);
    } catch (...) {
      if (stream_) SDL_UnlockAudioStream(stream_);
      throw;
    }
    if (stream_) SDL_UnlockAudioStream(stream_);
    return made;
  }

  void set_paused(bool paused) override {
    if (paused) SDL_PauseAudioDevice(device_id_);
    else SDL_ResumeAudioDevice(device_id_);
  }

private:
  static void put(void* context, const std::int16_t* data, int bytes) {
    SDL_PutAudioStreamData(static_cast<SDL_AudioStream*>(context), data, bytes);
  }

  // SDL's stream callback, on the audio thread with the stream's lock held.
  static void SDLCALL mix(void* user_data, SDL_AudioStream* s, int additional, int /*total*/) {
    auto* self = static_cast<sdl_device_impl*>(user_data);
    fill_request(self->streams_, additional, self->scratch_.get(), &put, s);
  }

  std::vector<stream_ptr> streams_;
  SDL_AudioDeviceID device_id_ = 0;
  SDL_AudioSpec spec_{};
  SDL_AudioStream* stream_ = nullptr;
  // Receives each source read; used on the audio thread only.
  std::unique_ptr<std::int16_t[]> scratch_{new std::int16_t[mixer_scratch_samples]};
};

device_backend sdl_backend{&create_sdl_device, "sdl", nullptr};

struct register_sdl_backend {
  register_sdl_backend() { register_device_backend(sdl_backend); }
} registration;

}  // namespace

device_impl* create_sdl_device() { return new sdl_device_impl; }

}  // namespace fenmoor::audio
