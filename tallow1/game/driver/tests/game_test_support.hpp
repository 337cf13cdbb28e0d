#pragma once
// Shared pieces of the game driver's tests: start-up services, a fixture that installs the game's
// hosts around a clean driver, and a log capture.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "tallow1/game/level/chunk_bitmap_cache.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"

namespace fenmoor {
class resource_cache;
}

namespace fenmoor::tallow::test {

// The start-up services (collector, serializer registry, ...), once per process.
void start_game_services();

// Drops any game and puts every driver variable the tests touch back to its empty value, and
// forgets what the level view drew (forget_drawn_level).
void clear_game();

// Forgets the level the view drew last, its zones' visibility and its chunk bitmaps. The view keeps
// them by level name, so a test drawing a fresh level of a name that an earlier test drew would
// otherwise start from that test's zones and from bitmaps made, and partly made, in its time.
// Inline: the content tests' fixtures call it without linking this file's library.
inline void forget_drawn_level() {
  clear_zone_visibility();
  last_drawn_level = qstring();
  chunk_bitmap_cache::clear();
}

// The game's hosts installed and no game running, for the test's duration.
class game_fixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

// Collects the log lines written during its lifetime.
class game_log : public level_test::log_lines {
public:
  // The messages (without time and level) of the lines that contain any of the texts, in order.
  std::vector<std::string> matching(const std::vector<std::string>& texts) const;
};

// One game update with the canvas as the current draw context (the update measures the screen by
// it).
void update_drawing_into(glasswing::bitmap& canvas);

// Runs the game for the given updates and draws its frame into a new 1024 x 512 canvas, with the
// world's sprites read through the cache.
glasswing::bitmap draw_game_after(int ticks, resource_cache& cache);

}  // namespace fenmoor::tallow::test
