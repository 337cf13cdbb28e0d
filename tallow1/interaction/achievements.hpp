#pragma once
// Achievements: named goals the player reaches across all saved games.
//
// Definitions (title, description, kind, goal, icons) come from the "achievement" blocks of the
// script files. Progress lives in the persistent store under "achievement_" + name, so starting or
// loading a game never touches it. Game code and scripts report progress with update_achievement;
// a report that carries an achievement across its goal announces it with an overlay in the
// top-left corner, unless the setting "achievements.show" is off.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/i18n/istring.hpp"
#include "util/qstring.hpp"

namespace fenmoor {
class token_scanner;
}

namespace fenmoor::tallow {

// How the stored value of an achievement counts.
inline constexpr std::int32_t achievement_discrete = 0;    // a set of steps, bits 0 to 30
inline constexpr std::int32_t achievement_cumulative = 1;  // a running sum
inline constexpr std::int32_t achievement_best = 2;        // the best result so far

struct achievement_definition {
  // Empty for an entry that no script defined (made by a lookup of an unknown name).
  qstring name;
  istring title;
  istring description;
  bool hidden = false;
  std::int32_t kind = achievement_discrete;
  std::int32_t goal = 1;
  glasswing::bitmap icon;
  glasswing::bitmap locked_icon;
};

// The process-wide table of definitions, made on first use.
class achievement_table {
public:
  // The definition of the name; an unknown name gets a default definition (discrete, goal 1,
  // empty name, texts and icons) that is not added to the registration order.
  static achievement_definition& find(const qstring& name);
  // The names defined by scripts, in the order they were first defined.
  static const std::vector<qstring>& names();
  // Tests only: forgets every definition.
  static void reset_for_testing();
};

// The definition of the name for the script loader to fill in. The first registration of a name
// appends it to the registration order and loads its icons from "bitmaps/achievements" ("<name>"
// and "<name>_un", falling back to "default" and "default_un", then to empty bitmaps). Registering
// a name again returns the same definition.
achievement_definition& register_achievement(const qstring& name);

// Reads one "achievement" block whose leading word "achievement" the loader has already taken:
// the name, "{", statements each ended by ";", "}". Registers the name and sets the fields the
// statements give ("name", "description", "hidden", "goal", "progress"); any other word followed
// by ";" is ignored. Syntax errors are the scanner's parse errors.
achievement_definition& read_achievement_block(token_scanner& scanner);

// The stored value; 0 when absent, not an integer, or when the store cannot be read.
std::int32_t achievement_value(const achievement_definition& definition);
// The progress a value means for a definition: set bits for discrete, the value otherwise.
std::int32_t achievement_progress(const achievement_definition& definition, std::int32_t value);

// Reports progress. -1 asks for the kind's ordinary step (bit 0 for discrete, +1 for cumulative,
// 0 for best). Stores the new value when it changed and announces the achievement when this report
// reached its goal.
void update_achievement(const qstring& name, std::int32_t value);

// Reads "achievements.show" (default on), remembers it in achievements_show_flag and returns it.
bool achievements_shown();
// The process-wide flag that the settings menu's toggle shows.
bool& achievements_show_flag();

// The announcement: the achievement's icon and title in a white-framed black box.
class achievement_overlay : public overlay {
public:
  achievement_overlay() = default;
  // Reads the base fields, then "achievement_id".
  explicit achievement_overlay(deserializer& in);
  ~achievement_overlay() override;

  void serialize(serializer& out) const override;
  // Draws at twice the resolution: a box (title width + 48) x 48 units, icon at (8, 8), the title
  // from x 40 centred on the box's middle line.
  void render() override;

  qstring achievement_id;
};

}  // namespace fenmoor::tallow
