/*
 * Calls the event watch and the error thrower directly, with hand-made events and a hand-set error
 * text.
 */
#include "util/libs/sdl/sdl_system.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>

#include <boost/exception/get_error_info.hpp>

#include <vector>

#include "util/error.hpp"
#include "util/process.hpp"

namespace fenmoor {
namespace {

struct counting_handler : low_memory_handler {
  int calls = 0;
  std::uint8_t release() override {
    ++calls;
    return 1;
  }
};

TEST(sdl_system, low_memory_watch_reacts_only_to_low_memory_events) {
  counting_handler handler;
  // The registry outlives this test and is given the address of a local, so the handler must be
  // removed before returning. The checks between are EXPECT_, which carry on after a failure and
  // so still reach the removal.
  low_memory_handler_registry().add(&handler);
  SDL_Event event{};
  event.type = SDL_EVENT_KEY_DOWN;
  EXPECT_TRUE(sdl::low_memory_event_watch(nullptr, &event));
  EXPECT_EQ(handler.calls, 0);
  event.type = SDL_EVENT_LOW_MEMORY;
  EXPECT_TRUE(sdl::low_memory_event_watch(nullptr, &event));
  EXPECT_EQ(handler.calls, 1);
  low_memory_handler_registry().remove(&handler);
}

TEST(sdl_system, raise_sdl_error_throws_sdls_last_error_text) {
  SDL_SetError("Nothing to open: %s", "joystick 3");
  try {
    raise_sdl_error();
    FAIL() << "raise_sdl_error returned";
  } catch (const error& e) {
    const std::string* text = boost::get_error_info<error_description_info>(e);
    // ASSERT_ leaves the test on null, since the next line dereferences text.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "Nothing to open: joystick 3");
    EXPECT_NE(boost::get_error_info<boost::throw_function>(e), nullptr);
  }
}

}  // namespace
}  // namespace fenmoor
