#pragma once
// Playback of an interactive song: the source that runs the song's program against a sample clock.
// Plays start clips as tracks, waits let time pass while the tracks sound, jumps loop and events
// are handed to the game. When the variant or a variable changes, tracks whose condition no longer
// holds fade out, tracks whose clip name depends on the variant crossfade to the new variant's clip
// at the same position, and plays skipped within the current wait start late, fading in.
//
// The mixer reads it on the audio thread; set_variable, set_property and the taking of events run
// on the game thread under the stream's lock. The song's sum wraps around; only the device clamps.

#include <cstdint>
#include <vector>

#include "audio/isong.hpp"

namespace fenmoor::audio {

// Gains are 1/65536 steps; a step of 1 fades between silence and full gain in 65536 samples.
inline constexpr std::int32_t isong_full_gain = 65536;

struct isong_track {
  std::int32_t index;  // program index of the play that started it
  std::int32_t step;   // gain change per sample: 0 steady, > 0 fading in, < 0 fading out
  std::int32_t gain;   // 0 .. isong_full_gain
  qstring name;        // the clip name, variant applied
  source_ptr source;
};

class isong_source final : public source {
public:
  explicit isong_source(const isong* song);

  std::uint64_t read(std::int16_t* out, std::uint64_t count) override;
  // Stores the variable and marks the song for re-evaluation at the next read.
  void set_variable(const qstring& name, int value) override;
  // "variant" stores the playing variant and marks the song for re-evaluation; other names are
  // ignored.
  void set_property(const qstring& name, const qstring& value) override;

  const std::vector<isong_track>& tracks() const noexcept { return tracks_; }
  const qstring& variant() const noexcept { return variant_; }
  std::int32_t program_counter() const noexcept { return program_counter_; }

private:
  struct pending_play {
    std::int32_t index;
    std::uint64_t start;  // song position at which the play was reached
  };

  bool holds(const isong_instruction& ins) const;
  qstring with_variant(const qstring& pattern) const;
  void start_track(const qstring& pattern, std::int32_t index, std::uint64_t offset, bool fade_in);
  void reevaluate();
  void run_instructions();
  void mix_tracks(std::int16_t* out, std::uint64_t count);

  bool changed_ = false;
  boost::intrusive_ptr<const isong> song_;
  variable_map variables_;
  qstring variant_;
  std::vector<isong_track> tracks_;
  std::vector<pending_play> pending_;
  std::int32_t program_counter_ = 0;
  std::uint64_t wait_counter_ = 0;
  std::vector<std::int16_t> scratch_;
};

}  // namespace fenmoor::audio
