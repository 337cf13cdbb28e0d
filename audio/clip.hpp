#pragma once
// Sound data and playback cursors.
//
// A clip is immutable sound data shared by an atomic reference count: decoded samples, the bytes
// of an Ogg Opus file, or an interactive song. A source is one playback cursor over a clip, owned
// by exactly one stream or song track; any number of sources may read one clip at the same time.
//
// Samples everywhere are signed 16-bit, two channels interleaved (left, right, ...), 48000 frames
// per second. Lengths, positions and counts are in samples, two per frame.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include "util/qstring.hpp"

namespace fenmoor::audio {

class source;
using source_ptr = std::unique_ptr<source>;
using variable_map = std::unordered_map<qstring, int>;

// Counted with atomic operations: the catalogue on the game thread and the sources on the audio
// thread share clips.
class clip : public boost::intrusive_ref_counter<clip, boost::thread_safe_counter> {
public:
  clip() = default;
  clip(const clip&) = delete;
  clip& operator=(const clip&) = delete;
  virtual ~clip();

  // A new source at position 0 that keeps this clip alive.
  virtual source_ptr make_source() const = 0;
};
using clip_ptr = boost::intrusive_ptr<clip>;

// One playback cursor. Used by one thread at a time: the audio thread while its stream plays, the
// game thread only under the stream's lock.
class source {
public:
  source() = default;
  source(const source&) = delete;
  source& operator=(const source&) = delete;
  virtual ~source();

  // Samples in the source; 0 when the length is not known.
  virtual std::uint64_t length() const;
  // Moves the cursor. The base class only sets the position (no range test); the finished flag
  // keeps its value.
  virtual void seek(std::uint64_t position);
  // The next sample to be produced.
  virtual std::uint64_t position() const;
  // Writes up to count samples to out and answers how many it wrote; 0 means the source has ended.
  virtual std::uint64_t read(std::int16_t* out, std::uint64_t count) = 0;
  // Set when a read reached the end or failed. Informational: seeking back makes the source
  // readable again without clearing it.
  virtual bool finished() const;
  // Song variables and properties; the base class ignores them.
  virtual void set_variable(const qstring& name, int value);
  virtual void set_property(const qstring& name, const qstring& value);
  // set_variable for every entry, in the map's order.
  virtual void set_variables(const variable_map& variables);

  // Names of the events the source raised that nobody has taken yet (interactive songs only). The
  // game takes them under the stream's lock.
  std::vector<qstring> events;

protected:
  std::uint64_t length_ = 0;
  std::uint64_t position_ = 0;
  bool finished_ = false;
};

// Decoded samples in memory; its sources read them with a block copy.
class sample_clip : public clip {
public:
  sample_clip() = default;
  explicit sample_clip(std::vector<std::int16_t> data) : samples(std::move(data)) {}
  source_ptr make_source() const override;

  std::vector<std::int16_t> samples;
};

// Decodes a whole clip into a sample_clip and releases the given one. An empty pointer and a clip
// that already is a sample_clip come back unchanged. Making the source may raise (an Opus clip
// whose bytes are not Ogg Opus); a stream that fails half way gives the samples decoded before the
// failure.
clip_ptr decode_clip(clip_ptr c);

}  // namespace fenmoor::audio
