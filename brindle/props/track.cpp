/*
 * Turns the text of a track tag into a new direction, speed and wait for a platform.
 * match_direction() reads a name at the current position, turn_rank() decides whether that option
 * beats the one held so far, and apply_track_tag() loops over the options and writes the winner's
 * direction and speed at the end.
 */
#include "brindle/props/track.hpp"

#include <algorithm>
#include <array>

namespace fenmoor::tallow::brindle::props {
namespace {

constexpr std::array<std::string_view, 16> direction_names{"n", "nne", "ne", "ene", "e", "ese", "se", "sse",
                                                           "s", "ssw", "sw", "wsw", "w", "wnw", "nw", "nnw"};
constexpr std::array<vector<int, 2>, 16> steps{{{0, -2}, {1, -2}, {2, -2}, {2, -1}, {2, 0}, {2, 1}, {2, 2}, {1, 2},
                                                {0, 2}, {-1, 2}, {-2, 2}, {-2, 1}, {-2, 0}, {-2, -1}, {-2, -2}, {-1, -2}}};

// How far right of straight on a direction turns relative to a heading: 8 straight on, 9 to 15
// right turns, 7 to 1 left turns, 0 back.
std::int32_t turn_rank(std::int32_t m, std::int32_t heading) { return ((m - heading + 8) % 16 + 16) % 16; }

}  // namespace

vector<int, 2> track_step(std::int32_t dir) { return steps[static_cast<std::size_t>(dir & 15)]; }

direction_match match_direction(std::string_view text) {
  direction_match best;
  for (std::size_t i = 0; i < direction_names.size(); ++i) {
    const std::string_view name = direction_names[i];
    // Keeps the longest match whatever the table order: "nnex" matches "n", then "nne", and "ne"
    // does not match at all. For "nnx" only "n" fits, so one character is taken.
    if (name.size() > best.length && text.starts_with(name)) best = {static_cast<std::int32_t>(i), name.size()};
  }
  return best;
}

void apply_track_tag(std::string_view text, track_state& state) {
  if (text.size() <= 1) return;
  // Every option is ranked against the heading on arrival, so state.dir stays untouched until the
  // loop ends. With heading east (4), "re_s" first takes east at rank 8, then south (8) at rank
  // 12, and leaves heading south.
  const std::int32_t heading = state.dir;
  bool have_choice = false;
  std::int32_t chosen = heading;
  std::int32_t shift = 0;
  std::size_t pos = 1;
  while (pos < text.size()) {
    const direction_match m = match_direction(text.substr(pos));
    pos += m.length;
    const bool take = !have_choice || turn_rank(m.index, heading) > turn_rank(chosen, heading);
    if (take) {
      have_choice = true;
      chosen = m.index;
      // Drops the wait and the shift of the option being replaced, so modifiers never add up
      // across options. Taking the first option also clears a wait left by an earlier tag.
      state.wait_ticks = 0;
      shift = 0;
      for (; pos < text.size() && text[pos] != '_'; ++pos) {
        const char c = text[pos];
        if (c == '+') {
          ++shift;
        } else if (c == '-') {
          --shift;
        } else if (c >= '1' && c <= '9') {
          state.wait_ticks = 32 * (c - '0');
        } else if (c == 'l') {
          state.wait_ticks = -2;
        } else if (c == 't') {
          state.wait_ticks = -3;
        }
      }
      if (pos < text.size()) ++pos;  // past the "_"
    } else {
      const std::size_t colon = text.find(':', pos);
      if (colon == std::string_view::npos) break;
      pos = colon + 1;
    }
  }
  state.dir = chosen;
  // Shifts beyond the width of the speed are clamped so that hostile text cannot overflow it.
  if (shift > 0) {
    state.speed = shift >= 31 ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(state.speed) << shift);
  } else if (shift < 0) {
    // Speed 4 with "---" shifts to 0 and is raised to 1, so halving cannot bring the platform to a
    // halt.
    state.speed = state.speed >> std::min(-shift, 31);
    if (state.speed == 0) state.speed = 1;
  }
}

}  // namespace fenmoor::tallow::brindle::props
