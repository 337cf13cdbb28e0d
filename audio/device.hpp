#pragma once
// The audio output: devices, the streams that play on them, and the list of device back-ends.
//
// A device plays any number of streams, each wrapping one source. The mixer reads every stream on
// the audio thread while holding the device's lock; the game thread changes a playing stream only
// between the stream's lock() and unlock() (play, stop, set_volume and set_property lock on their
// own; paused, loop and the two volumes are set directly between lock and unlock).

#include <memory>
#include <vector>

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include "audio/clip.hpp"

namespace fenmoor::audio {

// Volume 256 plays a source unchanged.
inline constexpr int unity_volume = 256;

// One playing source. The last reference may go on either thread (the mixer drops its own when it
// removes a finished stream), so the count is atomic and a stream and its source must be
// destructible on the audio thread.
class stream : public boost::intrusive_ref_counter<stream, boost::thread_safe_counter> {
public:
  explicit stream(source_ptr s) : source(std::move(s)) {}
  stream(const stream&) = delete;
  stream& operator=(const stream&) = delete;
  virtual ~stream();

  // Finishes the stream: the mixer drops it at its next pass without reading the source again.
  virtual void stop() = 0;
  // The device's lock. A stream that is finished when locked lets go of the device at once, and
  // from then on lock and unlock do nothing.
  virtual void lock() = 0;
  virtual void unlock() = 0;

  // Under the lock: both volumes.
  void set_volume(int volume);
  // Under the lock: hands the pair to the source (interactive songs react to "variant").
  void set_property(const qstring& name, const qstring& value);
  // Under the lock: moves out the events the source raised, leaving its list empty.
  std::vector<qstring> take_events();

  source_ptr source;
  bool paused = true;
  bool finished = false;
  bool loop = false;
  int left_volume = unity_volume;
  int right_volume = unity_volume;
};
using stream_ptr = boost::intrusive_ptr<stream>;

// An audio device.
class device_impl {
public:
  device_impl() = default;
  device_impl(const device_impl&) = delete;
  device_impl& operator=(const device_impl&) = delete;
  virtual ~device_impl();

  // Takes the source (s is left empty) and starts a stream for it, paused, not looping, at unity
  // volume. The device keeps one reference and the caller gets another. The stream stays silent
  // until the caller clears paused (under the stream's lock), after setting volumes and the like.
  virtual stream_ptr play(source_ptr& s) = 0;
  // A periodic hook; devices that mix on their own thread do nothing here.
  virtual void update();
  // true stops the device from pulling samples (no source advances); false resumes it.
  virtual void set_paused(bool paused) = 0;
};

// One entry of the process-wide list of device back-ends. Back-ends register during static
// initialisation by pushing a statically allocated entry at the head; the list is emptied at exit.
struct device_backend {
  device_impl* (*factory)();  // a new device, owned by the caller
  const char* name;
  device_backend* next;
};

// The head of the list (nullptr when empty).
device_backend*& device_backends() noexcept;
// Pushes an entry at the head of the list.
void register_device_backend(device_backend& entry) noexcept;
// The entry of that name, or nullptr.
device_backend* find_device_backend(const char* name) noexcept;
// A new device from the back-end of that name; error "Unknown sound back-end: <name>" when no
// back-end has it. The factory's errors pass through.
std::unique_ptr<device_impl> create_device(const char* name);

// The SDL back-end ("sdl"): opens the default playback device as one SDL audio stream. SDL's audio
// subsystem must be initialised. Raises error "Failed to open SDL audio device: <SDL's text>".
device_impl* create_sdl_device();

}  // namespace fenmoor::audio
