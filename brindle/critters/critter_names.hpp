/*
 * Holds one shared set of state and sound names, built at the first call of names(), so that code
 * running during static initialisation can use them whatever order the source files are
 * initialised in.
 */
#pragma once
// The interned names the critters compare by identity.

#include "util/qstring.hpp"

namespace fenmoor::tallow::brindle::critters::detail {

struct critter_names {
  qstring idle{"idle"}, eat{"eat"}, fly{"fly"}, crawl{"crawl"}, walk{"walk"}, fall{"fall"}, blink{"blink"},
      ear_flick{"ear_flick"}, stretch{"stretch"}, lower_head{"lower_head"}, drink{"drink"}, raise_head{"raise_head"},
      flick_tail{"flick_tail"}, move_head{"move_head"}, bah{"bah"}, start_flying_sound{"start_flying_sound"};
};

inline const critter_names& names() {
  static const critter_names n;
  return n;
}

}  // namespace fenmoor::tallow::brindle::critters::detail
