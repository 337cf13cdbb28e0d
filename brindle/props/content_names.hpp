#pragma once
// The interned names the props and people of the levels compare by identity, and the small pieces
// their spawn codes share.

#include <boost/rational.hpp>

#include "tallow1/game/entity/map_object.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow::brindle::props::detail {

struct content_names {
  qstring idle{"idle"}, levitate{"levitate"}, fall{"fall"}, closed{"closed"}, open{"open"}, opened{"opened"},
      interact{"interact"}, poison_gas{"poison_gas"}, jar_explode{"jar_explode"}, hang{"hang"}, carried{"carried"},
      full_suffix{"_full"}, player_lantern_used{"player_lantern_used"}, lantern1{"lantern1"}, flicker{"flicker"},
      fade_in{"fade_in"}, fade_out{"fade_out"}, explode{"explode"}, dead{"dead"}, attack{"attack"}, blast{"blast"},
      sink{"sink"}, vanish{"vanish"}, drip{"drip"}, missile_type{"missile_type"}, fireball{"fireball"},
      lava_chunk{"lava_chunk"}, coffin{"coffin"}, left{"left"}, right{"right"}, down{"down"}, read{"read"},
      go{"go"}, play_flute{"play_flute"}, physical{"physical"}, sprite_id{"sprite_id"};
};

inline const content_names& names() {
  static const content_names n;
  return n;
}

// Whether `frame` has reached k animation frames of `ticks_per_frame` ticks, the time t = k x
// ticks_per_frame being exact: for a whole t, frame >= t; otherwise frame > floor(t).
inline bool reached_animation_frames(std::int32_t frame, std::int32_t k,
                                     const boost::rational<std::int32_t>& ticks_per_frame) {
  const boost::rational<std::int32_t> t = ticks_per_frame * k;
  if (t.denominator() == 1) return frame >= t.numerator();
  return frame > boost::rational_cast<std::int32_t>(t) - (t < 0 ? 1 : 0);
}

// A spawn code carried out by a plain function; one static object per code.
class spawn_code final : public spawn_function {
public:
  using function = void (*)(const map_object&);
  spawn_code(const char* code, function f) : spawn_function(qstring(code)), function_(f) {}
  void spawn(const map_object& object) override { function_(object); }

private:
  function function_;
};

}  // namespace fenmoor::tallow::brindle::props::detail
