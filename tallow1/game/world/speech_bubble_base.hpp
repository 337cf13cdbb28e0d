#pragma once
// What the running level and the world model know of an open speech bubble: who speaks, in which
// border style, whether it ignores input, and how to close it. The bubble itself (text, answers,
// typing, drawing) lives with the game driver, above this library (tallow1/game/driver/
// speech_bubble.hpp); it derives from this class and writes these fields in its own saved form.

#include <cstdint>

#include "core/managed_object.hpp"
#include "core/serialization/serializable.hpp"
#include "util/i18n/istring.hpp"

namespace fenmoor::tallow {

class action;
class entity;

// One answer of a bubble, as shown.
struct bubble_option {
  istring text;
  istring description;     // shown under the menu while the answer is selected
  bool enabled = true;     // a disabled answer is shown but cannot be chosen
  gc_ptr<tallow::action> action;  // run when the answer is chosen; may be null
};

namespace bubble_style {
inline constexpr std::int32_t speech = 0;
inline constexpr std::int32_t silent = 1;
inline constexpr std::int32_t thought = 2;
inline constexpr std::int32_t book = 3;
inline constexpr std::int32_t hint = 4;
}  // namespace bubble_style

class speech_bubble_base : public serializable {
public:
  speech_bubble_base() = default;
  explicit speech_bubble_base(deserializer& in) : serializable(in) {}
  ~speech_bubble_base() override;

  // The speaker.
  void visit_references(reference_visitor visitor) override;

  // Takes the bubble out of its running level's list and runs what waited on it; `cancelled` when
  // it goes before being answered (its speaker talks again or left the level).
  virtual void close(bool cancelled) = 0;

  gc_ptr<entity> speaker;                       // may be null: a bubble centred on the screen
  std::int32_t style = bubble_style::speech;    // see bubble_style
  bool passive = false;                         // ignores input and closes by itself
};

}  // namespace fenmoor::tallow
