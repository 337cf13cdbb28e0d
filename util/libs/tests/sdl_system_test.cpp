#include "util/libs/sdl/sdl_system.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL_events.h>

#include <vector>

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

}  // namespace
}  // namespace fenmoor
