#pragma once
// Hints: short tutorial texts shown in a passive bubble at the player character. Each is defined by
// name in the scene-script files (the hint table); scripts and game code ask for one by name. The
// per-tick step closes the bubble when the player did what the hint asks (the hint is then
// completed and never shown again), when its conditions say so, after 512 ticks, or after a zone
// change. Completed hints are kept by name in the game's `seen_hints`, saved with the game.
//
// Only the first bubble of the running level's list that shows a hint (the current hint bubble) is
// ever examined.

#include <cstdint>
#include <unordered_set>

#include "util/qstring.hpp"

namespace fenmoor {
class deserializer;
class serializer;
}  // namespace fenmoor

namespace fenmoor::tallow {

namespace game {
// The game's hint fields, saved at the end of the game's own (write_seen_hints, read_seen_hints).
extern std::unordered_set<qstring> seen_hints;  // completed hints: never shown again
extern std::int32_t hint_timer;                 // ticks the current hint bubble has left
}  // namespace game

// Ticks a hint bubble stays up at most.
inline constexpr std::int32_t hint_show_ticks = 512;
// After a zone change a hint bubble closes once the timer is at or below this (65 ticks up).
inline constexpr std::int32_t hint_zone_change_timer = 447;

// Shows the hint unless it is completed or already showing; closes another hint's bubble first.
void show_hint(const qstring& name);
// Shows the hint as show_hint does and, while its bubble is the one showing, keeps it from
// lapsing: for a hint that stays true as long as a state lasts. Completing it still closes it.
void hold_hint(const qstring& name);
// Draws the controls pictures of the hints not yet completed, which input_sys::controls_picture then
// keeps: a hint's first showing in play does not draw its picture (level entry calls it). A layout
// that cannot be read is left to the hint's showing, which reports it.
void prepare_hint_pictures();
// Completes the hint: closes its bubble and records it in seen_hints (also without a bubble).
void dismiss_hint(const qstring& name);
// Closes, cancelled, the current bubble of that hint (of any hint for the empty name) without
// completing it.
void close_hint_bubbles(const qstring& name);
// The per-tick hint step (after the world step, before update_speech_bubbles).
void update_hints();

// Writes the fields "seen_hints" and "hint_timer" (the game's writer calls it last).
void write_seen_hints(serializer& out);
// Empties seen_hints, then reads "seen_hints" and "hint_timer" when they come next (older saved
// games have neither).
void read_seen_hints(deserializer& in);

// No hint completed and no zone seen by the hint step (a new game). The timer is left as it is:
// with no hint bubble open it only counts down.
void reset_hints();

}  // namespace fenmoor::tallow
