/*
 * Plays an interactive song by alternating between its program and its tracks. read() runs
 * instructions until one waits, mixes the tracks for that long, and repeats until the request is
 * filled or the song is over. Setting a variable or the variant just raises a flag; the next
 * read() then calls reevaluate(), which fades tracks out, starts replacements and starts skipped
 * plays late. Positions and waits are counted in samples, so that late or replacement tracks join
 * at the matching place.
 */
#include "audio/isong_source.hpp"

#include <algorithm>

#include <boost/format.hpp>

#include "util/error.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::audio {

namespace {

// A step at or beyond this fades out within one sample; doubling stops there instead of
// overflowing.
constexpr std::int32_t fastest_fade_out = -isong_full_gain;

// Adds modulo 65536 without signed overflow: 30000 + 10000 is stored as -25536.
inline void add_wrapping(std::int16_t& out, std::int64_t value) noexcept {
  out = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(out) +
                                                             static_cast<std::uint16_t>(value)));
}

// Rounds up for a of at least 0 and a positive b: 10 over 3 gives 4. Callers negate a falling step
// first.
inline std::int64_t ceil_div(std::int64_t a, std::int64_t b) noexcept { return (a + b - 1) / b; }

// Steps are negative here, so max picks the slower fade and thereby caps the doubling: -1, -2, -4
// and so on.
void fade_out_faster(isong_track& t) noexcept {
  t.step = std::max(t.step * 2, fastest_fade_out);
}

}  // namespace

source_ptr isong::make_source() const { return std::make_unique<isong_source>(this); }

isong_source::isong_source(const isong* song) : song_(song) {}

void isong_source::set_variable(const qstring& name, int value) {
  variables_[name] = value;
  changed_ = true;
}

void isong_source::set_property(const qstring& name, const qstring& value) {
  if (name.id() != pn::variant) return;
  variant_ = value;
  changed_ = true;
}

bool isong_source::holds(const isong_instruction& ins) const {
  const isong_condition& c = ins.condition;
  switch (c.kind) {
  case isong_condition::constant: return c.value != 0;
  case isong_condition::variable: {
    const auto it = variables_.find(c.name);
    // A variable that was never set counts as 0.
    return it != variables_.end() && it->second != 0;
  }
  case isong_condition::variant: return c.name == variant_;
  default: return false;
  }
}

// With the variant "calm", 'theme_%s' becomes "theme_calm". A pattern that does not take exactly
// one argument, such as one with two placeholders, raises an error, which the callers of this path
// log.
qstring isong_source::with_variant(const qstring& pattern) const {
  if (pattern.text().find('%') == std::string::npos) return pattern;
  try {
    return qstring((boost::format(pattern.text()) % variant_.text()).str());
  } catch (const boost::io::format_error&) {
    FENMOOR_THROW(error("Bad clip name in interactive song: " + pattern.text()));
  }
}

void isong_source::start_track(const qstring& pattern, std::int32_t index, std::uint64_t offset,
                               bool fade_in) {
  const qstring name = with_variant(pattern);
  const clip_ptr c = song_->find_clip(name);
  if (!c) return;
  source_ptr s = c->make_source();
  if (offset != 0) s->seek(offset);
  // The name is stored with the variant filled in, so that reevaluate() can tell whether another
  // clip is due. A fade-in starts at gain 0 and rises by 1 per sample.
  tracks_.push_back(isong_track{index, fade_in ? 1 : 0, fade_in ? 0 : isong_full_gain, name, std::move(s)});
}

void isong_source::reevaluate() {
  // Only the tracks present now; tracks started here are appended behind them.
  const std::size_t present = tracks_.size();
  for (std::size_t i = 0; i < present; ++i) {
    isong_track& t = tracks_[i];
    const isong_instruction& ins = song_->program[static_cast<std::size_t>(t.index)];
    if (!holds(ins)) {
      // The first change starts a slow fade-out from the current gain; each later one that finds
      // the track still unwanted doubles its speed.
      if (t.step >= 0) t.step = -1;
      else fade_out_faster(t);
      continue;
    }
    try {
      const qstring name = with_variant(ins.name);
      if (name == t.name) continue;
      // A track already fading out gets no replacement here, otherwise each further change would
      // add another.
      if (t.step < 0) {
        fade_out_faster(t);
        continue;
      }
      t.step = -1;
      // The new variant takes over at the old one's position, so both run in step while they
      // cross-fade.
      const std::uint64_t at = t.source->position();
      const std::int32_t index = t.index;
      start_track(ins.name, index, at, true);  // may reallocate tracks_: t is not used after this
    } catch (...) {
      log_current_exception();
    }
  }
  for (std::size_t i = 0; i < pending_.size();) {
    const pending_play p = pending_[i];
    const isong_instruction& ins = song_->program[static_cast<std::size_t>(p.index)];
    if (!holds(ins)) {
      ++i;
      continue;
    }
    // Removed before the start is tried, so a clip that fails is not tried again. A play skipped
    // at position 96000 and enabled at 144000 starts 48000 samples into its clip.
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    try {
      start_track(ins.name, p.index, position_ - p.start, true);
    } catch (...) {
      log_current_exception();
    }
  }
  changed_ = false;
}

void isong_source::run_instructions() {
  const auto& program = song_->program;
  const std::size_t size = program.size();
  // Within one run nothing that steers the program changes, so coming back to an instruction
  // without time passing would repeat for ever: a run longer than the program is such a loop.
  std::size_t executed = 0;
  while (wait_counter_ == 0 && static_cast<std::size_t>(program_counter_) < size) {
    if (++executed > size) {
      log_error("Interactive song loops without waiting: %s", song_->path_text);
      program_counter_ = static_cast<std::int32_t>(size);
      return;
    }
    // The counter moves on before the instruction runs, so a jump can simply overwrite it.
    const std::int32_t index = program_counter_++;
    const isong_instruction& ins = program[static_cast<std::size_t>(index)];
    switch (ins.operation) {
    case isong_instruction::wait:
      // Two samples per frame: a wait of 48000 frames lasts 96000 samples, one second. A wait of 0
      // does not leave the loop.
      wait_counter_ = 2 * static_cast<std::uint64_t>(ins.count);
      break;
    case isong_instruction::play:
      if (holds(ins)) {
        // A clip that cannot be played is skipped like a missing one; the song goes on.
        try {
          start_track(ins.name, index, 0, false);
        } catch (...) {
          log_current_exception();
        }
      } else {
        // Remembered with its time, so that it can join late if its condition comes to hold during
        // the next wait.
        pending_.push_back(pending_play{index, position_});
      }
      break;
    case isong_instruction::jump:
      if (holds(ins)) {
        const auto it = song_->labels.find(ins.name);
        if (it == song_->labels.end()) {
          // Nowhere to go: the program ends here, and the tracks play out.
          log_error("Undefined isong label: %s:%s", song_->path_text, ins.name);
          program_counter_ = static_cast<std::int32_t>(size);
          return;
        }
        program_counter_ = it->second;
      }
      break;
    case isong_instruction::event:
      if (holds(ins)) events.push_back(ins.name);
      break;
    default:
      break;
    }
  }
}

// Adds each track to out, which must hold silence or earlier tracks already. All tracks share
// scratch_, one after the other.
void isong_source::mix_tracks(std::int16_t* out, std::uint64_t count) {
  for (std::size_t i = 0; i < tracks_.size();) {
    isong_track& t = tracks_[i];
    std::uint64_t n = 0;
    try {
      n = std::min(t.source->read(scratch_.data(), count), count);
    } catch (...) {
      log_current_exception();
      n = 0;
    }
    // The track has ended or failed. Erasing moves the next one into slot i, so i stays.
    if (n == 0) {
      tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const std::int16_t* s = scratch_.data();
    if (t.step == 0) {
      for (std::uint64_t k = 0; k < n; ++k) add_wrapping(out[k], s[k]);
    } else if (t.step > 0) {
      // The number of samples until full gain. If 100 are missing at step 1 and n is 480, 100
      // samples are scaled and 380 added unchanged; at full gain r is 0.
      const std::int64_t r = std::max<std::int64_t>(0, ceil_div(isong_full_gain - t.gain, t.step));
      const std::uint64_t ramp = std::min<std::uint64_t>(static_cast<std::uint64_t>(r), n);
      for (std::uint64_t k = 0; k < ramp; ++k)
        add_wrapping(out[k], (std::int64_t(s[k]) * (t.gain + std::int64_t(k) * t.step)) >> 16);
      t.gain = static_cast<std::int32_t>(
          std::min<std::int64_t>(t.gain + std::int64_t(ramp) * t.step, isong_full_gain));
      for (std::uint64_t k = ramp; k < n; ++k) add_wrapping(out[k], s[k]);
    } else {
      // The number of samples until silence: gain 1000 at step -3 takes 334, the last at gain 1.
      // Samples after the ramp add nothing.
      const std::int64_t r = ceil_div(t.gain, -std::int64_t(t.step));
      const std::uint64_t ramp = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(r, 0)), n);
      for (std::uint64_t k = 0; k < ramp; ++k)
        add_wrapping(out[k], (std::int64_t(s[k]) * (t.gain + std::int64_t(k) * t.step)) >> 16);
      const std::int64_t g = t.gain + std::int64_t(ramp) * t.step;
      t.gain = static_cast<std::int32_t>(std::max<std::int64_t>(g, 0));
      // In that example g is -2, so the gain is set to 0 and the track goes at the next pass,
      // where the ramp is empty and g is exactly 0.
      if (g == 0) {
        tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
    }
    ++i;
  }
}

std::uint64_t isong_source::read(std::int16_t* out, std::uint64_t count) {
  if (changed_) reevaluate();
  if (scratch_.size() < count) scratch_.resize(count);
  // Tracks are added onto this, and stretches without a track stay silent but still count as
  // produced.
  std::fill_n(out, count, std::int16_t(0));
  const std::size_t size = song_->program.size();
  std::uint64_t produced = 0;
  std::uint64_t remaining = count;
  for (;;) {
    const bool program_done = static_cast<std::size_t>(program_counter_) >= size;
    if (program_done && tracks_.empty()) return produced;
    run_instructions();
    const bool ended = static_cast<std::size_t>(program_counter_) >= size;
    // With 300 samples of wait left and 1000 requested, 300 are mixed before the program goes on.
    // After the program's end only the tracks matter, so the rest of the request is a single
    // chunk.
    const std::uint64_t chunk = ended ? remaining : std::min(remaining, wait_counter_);
    // run_instructions() stops at a wait above 0 or at the end, so a chunk of 0 means the request
    // is filled.
    if (chunk == 0) return produced;
    if (chunk < wait_counter_) {
      wait_counter_ -= chunk;
    } else {
      wait_counter_ = 0;
      // A skipped play can only start late within the wait that followed it.
      pending_.clear();
    }
    produced += chunk;
    position_ += chunk;
    mix_tracks(out, chunk);
    out += chunk;
    remaining -= chunk;
  }
}

}  // namespace fenmoor::audio
