#pragma once
// Controllers: what drives a character from tick to tick. A character holds the head of a chain of
// controllers linked by next_sibling; its update clears the input and calls update on the head
// only. An action controller is a scripted task: it holds the script's continuation (callback)
// and the controller that was the head when the task was given (next); finish puts next back in
// its place, leaving the finished task behind it, and resumes the script.
//
// Saved forms: "next_sibling"; action controllers add "callback" and "next"; sleep adds "ticks";
// walk adds its target tag, target, flags and distance without names, then the optional
// "prev_position" and "stuck_counter". References read back are checked for their class.

#include <cstdint>

#include "core/managed_object.hpp"
#include "core/serialization/serializable.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class action;
class character;
class prop;

class character_controller : public serializable {
public:
  character_controller() = default;
  explicit character_controller(deserializer& in);
  ~character_controller() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;

  // Forwards to next_sibling when there is one.
  virtual void update(const gc_ptr<character>& c);
  // Does nothing.
  virtual void cancel(const gc_ptr<character>& c);

  gc_ptr<character_controller> next_sibling;
};

class action_controller : public character_controller {
public:
  action_controller(const gc_ptr<action>& callback, const gc_ptr<character_controller>& next);
  explicit action_controller(deserializer& in);
  ~action_controller() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;

  // Forwards to next_sibling, then finishes when the character is "idle".
  void update(const gc_ptr<character>& c) override;
  // finish.
  void cancel(const gc_ptr<character>& c) override;

  // Takes this task out of c's chain (next takes its place, the task stays behind next's chain;
  // when next already stands above it, the task's slot is emptied), then runs the continuation.
  // The callback is taken out before it runs, so a task left behind its successor resumes the
  // script once only.
  void finish(const gc_ptr<character>& c);

  gc_ptr<action> callback;
  gc_ptr<character_controller> next;
};

// Finishes after a number of updates.
class sleep_controller : public action_controller {
public:
  sleep_controller(std::int32_t ticks, const gc_ptr<action>& callback, const gc_ptr<character_controller>& next);
  explicit sleep_controller(deserializer& in);
  ~sleep_controller() override;

  void serialize(serializer& out) const override;
  // Counts down; finishes at 0 or less. Neither forwards nor looks at the state.
  void update(const gc_ptr<character>& c) override;

  std::int32_t ticks = 0;
};

namespace walk_flags {
inline constexpr std::uint8_t run = 0x01;
inline constexpr std::uint8_t jump = 0x02;        // option letter j
inline constexpr std::uint8_t talk = 0x04;        // give up instead of jumping when blocked
inline constexpr std::uint8_t test_behind = 0x08;  // option letter c: test the tag half a tile behind
}  // namespace walk_flags

// Walks to a prop (stopping `distance` from its x on the side it faces) or, the way the character
// faces, until it stands on a map-cell tag. Stuck for 313 updates it gives up (placing the
// character at the goal).
class walk_controller : public action_controller {
public:
  walk_controller(const gc_ptr<prop>& target, const qstring& target_tag, std::uint8_t flags, std::int32_t distance,
                  const gc_ptr<action>& callback, const gc_ptr<character_controller>& next);
  explicit walk_controller(deserializer& in);
  ~walk_controller() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  void update(const gc_ptr<character>& c) override;

  // Whether the stuck count has reached the limit.
  bool stuck() const noexcept { return static_cast<std::int64_t>(stuck_counter) * 16 > 4999; }

  gc_ptr<prop> target;
  qstring target_tag;
  std::uint8_t flags = 0;
  std::int32_t distance = 256;
  vector<int, 2> prev_position;
  std::int32_t stuck_counter = 0;
};

}  // namespace fenmoor::tallow
