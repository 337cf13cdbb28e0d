#pragma once
// The watcher, a boss made by its script class "watcher": a floating eye that sleeps until it is
// hit, opens its eye (56 ticks), rises 4 units a tick for 512 ticks (untouchable all that while),
// then hovers and cycles: the eye closes (7 ticks), stays closed (32), opens (7) and the watcher
// picks at random among idling and its casting patterns, more of them as its hit points fall
// ("idle", "cast0", "cast1"; "cast2" from 15 hit points down, "cast3" from 7). A hit while it idles
// or casts closes the eye at once; in the blink it only costs hit points.
//
//   cast0  one "lightning_ball" aimed at the player, arriving in 32 ticks
//   cast1  a spray turning clockwise, a ball every 8 ticks (speed 64) from tick 8 to 184
//   cast2  twelve balls at once, one every 30 degrees (speed 32)
//   cast3  three aimed balls at ticks 32, 64 and 96, all arriving at tick 128
//
// Its death sets the game variable "defeated_watcher" to 1 and rewards the player with nine
// experience points (the player's gain_xp: a chime, and points only at difficulty 1 to 3).
//
// Saved as "brindle::monsters::watcher": the character's fields, then "bob_frame" (optional, 0).

#include <cstdint>

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::monsters {

class watcher : public quillon::has_metaclass<quillon::metaclass<watcher, quillon::metaclass<prop>>, character> {
public:
  explicit watcher(const gc_ptr<quillon::class_object>& cls);
  explicit watcher(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  // Asleep: wakes up unhurt; waking or rising: nothing; otherwise the character's damage, then the
  // reward on death or a closing eye when idle or casting.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // A new state restarts the clock at 4 ticks per frame with the animation of the state's name,
  // except: "rise" shows "idle"; "awaken" (8 ticks per frame), "blink_open" and "blink_close" (1)
  // show "open_eye", the closing one from its last frame backwards; "eye_closed" shows "sleep";
  // the casts show "cast".
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();

  // The twelve directions of the casts, 30 degrees apart, length 32, from straight up clockwise.
  static const vector<int, 2>& direction(std::int32_t i);

  std::int32_t bob_frame = 0;  // the hovering clock

private:
  // A "lightning_ball" toward the player arriving in `ticks`; nothing without a player or when it
  // is exactly here.
  void aimed_shot(std::int32_t ticks);
  void reward();
};

}  // namespace fenmoor::tallow::brindle::monsters
