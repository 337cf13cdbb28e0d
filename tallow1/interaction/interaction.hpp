#pragma once
// Interactions: everything that runs after start-up is one. The game's own interaction lies at the
// bottom of the process-wide interaction stack; every open modal window or pull-down menu puts one
// more on top. The interaction loop (interaction_loop.hpp) drives the top one in fixed 16 ms ticks
// measured against the millisecond tick clock declared here.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

struct SDL_Cursor;

namespace fenmoor::tallow {

// One entry of the interaction stack. A concrete interaction overrides `tick` and at least one of
// `draw` and `draw_frame` (each default calls the other).
class interaction {
public:
  interaction() = default;
  interaction(const interaction&) = delete;
  interaction& operator=(const interaction&) = delete;

  // A key press or a typed character while this interaction's loop runs. Exactly one argument
  // is nonzero: a key-down event gives character 0 and the SDL key code, a text-input event gives
  // one call per Unicode code point with key 0. Default: nothing.
  virtual void handle_input(char32_t character, int key);

  // The mouse pointer wanted while this interaction is on top; empty asks for the default pointer.
  virtual boost::shared_ptr<SDL_Cursor> cursor();

  virtual ~interaction();

  // Draws the interaction without a tick fraction (it lies below a window). Default:
  // draw_frame(0).
  virtual void draw();

  // Draws the interaction as the top of the stack for one frame; `tick_fraction` is how far the
  // clock has run into the next tick, in 1/256 of a tick (0 to 256). Default: draw().
  virtual void draw_frame(int tick_fraction);

  // The interaction's own tick while its loop runs; nonzero ends the loop with that result.
  virtual int tick() = 0;

  // The tick the running loop gives every other interaction on the stack. Default: nothing.
  virtual void background_tick();
};

// The process-wide interaction stack: non-owning pointers, bottom first. Each entry belongs to a
// running interaction loop, which pushes it when it starts and pops it when it ends (also by an
// exception); the stack never owns or deletes an interaction. Readers: the frame renderer (top)
// and the window drawing (find, then the entry below).
class interaction_stack_type {
public:
  using const_iterator = std::vector<interaction*>::const_iterator;

  constexpr interaction_stack_type() = default;

  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }
  // Entry i counted from the bottom.
  interaction* operator[](std::size_t i) const { return entries_[i]; }
  // The top entry, or null when the stack is empty.
  interaction* top() const noexcept { return entries_.empty() ? nullptr : entries_.back(); }
  // The position of the entry counted from the bottom, or -1 when it is not on the stack.
  std::ptrdiff_t find(const interaction* entry) const noexcept;
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  // Only the interaction loop changes the stack. Storage grows by a factor of 8/5.
  void push(interaction& entry);
  // Removes the top entry; nothing when empty.
  void pop() noexcept;
  // Removes the entry (normally the top one); nothing when it is not on the stack.
  void remove(const interaction* entry) noexcept;

private:
  std::vector<interaction*> entries_;
};

extern interaction_stack_type interaction_stack;

// ---- Tick clock ----

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC nanoseconds / 1 000 000, truncated), read
// through the current time source.
std::uint64_t current_milliseconds();

// The source of current_milliseconds: the monotonic clock by default. Tests install a source of
// their own; set_time_source(nullptr) restores the monotonic clock. Returns the previous source.
using time_source = std::uint64_t (*)();
time_source set_time_source(time_source source) noexcept;

// Waits until current_milliseconds() reaches `moment`. With a test's time source installed it
// returns at once: that clock moves only when the test moves it.
void sleep_until_milliseconds(std::uint64_t moment);

// The moment up to which fixed ticks have been run, in milliseconds of current_milliseconds. The
// first call sets it to the current time; the interaction loop moves it.
std::uint64_t& tick_clock();

}  // namespace fenmoor::tallow
