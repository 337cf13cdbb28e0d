#pragma once
// The track language of moving platforms: direction names and the map-cell tags that begin with
// "r". Pure functions over text, so that the reader can be checked (and fed hostile text) without a
// level.
//
// Directions: 16 indices clockwise from north in steps of 22.5 degrees, named n, nne, ne, ene, e,
// ese, se, sse, s, ssw, sw, wsw, w, wnw, nw, nnw. A text names the longest of them it begins with;
// a text beginning with none of them reads as east.
//
// A track tag is "r" followed by options separated by "_". An option is a direction name and its
// modifiers: "+" doubles the speed, "-" halves it (never below 1), a digit 1 to 9 waits 32 times
// that many ticks, "l" or "t" stops for good; anything else (":" among them) is ignored. An option
// that does not start with n, e, s or w means east and its first character is already a modifier.
// The first option is always taken; a later one only when it turns further right relative to the
// heading on arrival ((m - e + 8) mod 16 larger; ties keep the earlier). An option not taken skips
// the text up to and including the next ":" (the tag ends without one).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/vector.hpp"

namespace fenmoor::tallow::brindle::props {

// The step of a direction index (taken modulo 16): x to the right, y downwards, 2 on a main axis.
vector<int, 2> track_step(std::int32_t dir);

// The direction a text begins with, and how many characters its name took (0 when it named none
// and reads as east).
struct direction_match {
  std::int32_t index = 4;
  std::size_t length = 0;
};
direction_match match_direction(std::string_view text);

// What a platform carries from tag to tag.
struct track_state {
  std::int32_t dir = 0;
  std::int32_t speed = 4;
  std::int32_t wait_ticks = 0;
};

// Applies one tag text that begins with "r" (the caller checks) to the state. "r" alone changes
// nothing.
void apply_track_tag(std::string_view text, track_state& state);

}  // namespace fenmoor::tallow::brindle::props
