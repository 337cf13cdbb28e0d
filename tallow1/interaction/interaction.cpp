#include "tallow1/interaction/interaction.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <time.h>

namespace fenmoor::tallow {

namespace {

// The interaction whose default draw is running. The two defaults call each other, so an
// interaction that overrides neither would recurse without end; the second default call on the
// same object draws nothing instead.
thread_local const interaction* in_default_draw = nullptr;

std::uint64_t monotonic_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

time_source current_source = nullptr;

}  // namespace

void interaction::handle_input(char32_t, int) {}

boost::shared_ptr<SDL_Cursor> interaction::cursor() { return {}; }

interaction::~interaction() = default;

void interaction::draw() {
  if (in_default_draw == this) return;
  const interaction* outer = in_default_draw;
  in_default_draw = this;
  try {
    draw_frame(0);
  } catch (...) {
    in_default_draw = outer;
    throw;
  }
  in_default_draw = outer;
}

void interaction::draw_frame(int) {
  if (in_default_draw == this) return;
  const interaction* outer = in_default_draw;
  in_default_draw = this;
  try {
    draw();
  } catch (...) {
    in_default_draw = outer;
    throw;
  }
  in_default_draw = outer;
}

void interaction::background_tick() {}

// ---- Stack ----

constinit interaction_stack_type interaction_stack;

std::ptrdiff_t interaction_stack_type::find(const interaction* entry) const noexcept {
  auto it = std::find(entries_.begin(), entries_.end(), entry);
  return it == entries_.end() ? -1 : it - entries_.begin();
}

void interaction_stack_type::push(interaction& entry) {
  if (entries_.size() == entries_.capacity()) entries_.reserve(std::max<std::size_t>(4, entries_.capacity() * 8 / 5));
  entries_.push_back(&entry);
}

void interaction_stack_type::pop() noexcept {
  if (!entries_.empty()) entries_.pop_back();
}

void interaction_stack_type::remove(const interaction* entry) noexcept {
  auto it = std::find(entries_.rbegin(), entries_.rend(), entry);
  if (it != entries_.rend()) entries_.erase(std::next(it).base());
}

// ---- Tick clock ----

std::uint64_t current_milliseconds() { return current_source ? current_source() : monotonic_milliseconds(); }

void sleep_until_milliseconds(std::uint64_t moment) {
  if (current_source) return;
  const timespec until{static_cast<time_t>(moment / 1000u), static_cast<long>(moment % 1000u) * 1000000L};
  // The same clock as monotonic_milliseconds, so the wait never ends before that clock reads
  // `moment`; a signal only interrupts it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

time_source set_time_source(time_source source) noexcept {
  time_source previous = current_source;
  current_source = source;
  return previous;
}

std::uint64_t& tick_clock() {
  static std::uint64_t stamp = current_milliseconds();
  return stamp;
}

}  // namespace fenmoor::tallow
