#pragma once
// The train: an invisible controller (script class "train"; levels create it from a script class
// derived from it) that owns its cars and doors, drives them along, reads the map-cell tags under
// itself and runs the stop / doors / start cycle:
//   "move"  speeds up by 1 a tick to velocity.x -128 and moves; a cell tagged "Rs" asks for "stop";
//   "stop"  moves and brakes by 1 a tick; it goes "idle" on the tick velocity.x is exactly 0;
//   "idle"  doors open at frame 32, the zone event "train_doors_open" fires at 64, doors close at
//           448, and the train moves again once frame passes 511.
// A cell tagged "Rj:x:y" shifts everything of the train's zone in the train's box (raised three
// tiles, for the riders) by (x, y) tiles, so that a ride can go on for ever. The game variable
// "train_velocity" holds the velocity after each tick's change.
//
// The class member "pattern" lays out the cars from left to right, one letter each: kind = letter
// - 'A' (upper case, facing left) or - 'a' (lower case, facing right); kind 2 is a passenger car
// with two doors. Each car is two train_section pieces ("bg" on the train's layer, "idle" one
// layer in front) and, for kind 2, two train_doors (in front). The parts are ordinary saved
// entities of the level; the train holds counted references to them and releases its doors before
// its parts.
//
// Saved: the train as the prop, then "doors" and "parts" (arrays of object references) and
// "length"; sections and doors as the prop.

#include <vector>

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class train : public quillon::has_metaclass<quillon::metaclass<train, quillon::metaclass<prop>>, prop> {
public:
  // Built by the script class: velocity (-128, 0), no parts, length 0.
  explicit train(const gc_ptr<quillon::class_object>& cls);
  explicit train(deserializer& in);
  ~train() override;

  void serialize(serializer& out) const override;
  // The prop's set-up from the class and the call, then the cars from the class's "pattern".
  void init_from_arguments(const gc_ptr<quillon::execution_context>& context,
                           const quillon::argument_list& args) override;
  // Nothing of its own: its look is its parts (the level view's bounds switch outlines it).
  void draw(const vector<int, 2>& position) override;
  void update() override;
  std::int32_t draw_depth() const override { return 66; }
  // Puts the parts into the train's level at their offsets: "bg" pieces on the train's layer, the
  // rest one layer in front.
  void on_enter_world() override;
  box<int, 2> local_bounds(const vector<int, 2>& position) const override { return local_box; }

  // Builds the cars of a pattern (replacing nothing: called once on creation).
  void build_cars(const std::string& pattern);
  // Moves the train and its parts by the velocity, then reads the cell tags under the train.
  void move();

  // The shift (position units) of an "Rj" tag's two words, whole tiles each: an empty word is 0;
  // anything but a decimal integer throws boost::bad_lexical_cast.
  static vector<int, 2> jump_shift(const qstring& x, const qstring& y);

  static gc_ptr<quillon::class_object> make_class();

  // Declared doors after parts so that, released in reverse order, the doors go first.
  std::vector<gc_ptr<prop>> parts;
  std::vector<gc_ptr<prop>> doors;
  std::int32_t length = 0;
  box<int, 2> local_box;  // pixels: 64 x length by 32, centred on the position
};

// One drawn piece of a car. Always lights itself.
class train_section : public prop {
public:
  train_section(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit train_section(deserializer& in);

  std::int32_t draw_depth() const override { return 0; }
  bool emits_light() const override { return true; }
};

// A sliding door of a passenger car: "closed", "open" (32 ticks) -> "opened", "close" (32 ticks,
// the opening animation backwards) -> "closed".
class train_door : public prop {
public:
  train_door(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit train_door(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  std::int32_t draw_depth() const override { return 1; }
  void set_state(const qstring& name) override;
};

}  // namespace fenmoor::tallow::brindle::props
