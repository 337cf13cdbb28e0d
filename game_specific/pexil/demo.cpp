// Attract demos: the six demo files, replay and recording.
//
// A demo record is the start level followed by the stream: the level build's random choices
// (each monster's start direction, two more for the sliders, then the star's column and row), then
// for every unpaused tick the input byte (bit 0 up, 1 down, 2 left, 3 right) followed by one byte
// per random walker or bouncer choice of that tick. A demo file is the start level, three unused
// bytes and the stream.

#include <string>

#include "game_specific/pexil/game.hpp"
#include "util/fs/project_path.hpp"

namespace fenmoor::tallow::pexil {

std::vector<std::vector<std::uint8_t>> pexil_app::read_demo_files() {
  std::vector<std::vector<std::uint8_t>> records;
  for (int n = 0; n < demo_count; ++n) {
    const std::string file = fs::read_project_file("demo" + std::to_string(n));
    std::vector<std::uint8_t>& demo = records.emplace_back();
    if (file.empty()) continue;
    demo.push_back(static_cast<std::uint8_t>(file[0]));
    for (std::size_t k = 4; k < file.size(); ++k) demo.push_back(static_cast<std::uint8_t>(file[k]));
  }
  return records;
}

void pexil_app::start_demo(int n) {
  demo_recording = false;
  current_demo = n;
  demo_running = true;
  demo_pos = 0;
  const std::vector<std::uint8_t>* demo =
      n >= 0 && static_cast<std::size_t>(n) < demos.size() ? &demos[static_cast<std::size_t>(n)] : nullptr;
  // A demo that starts outside the level range is skipped like an empty one.
  if (!demo || demo->empty() || (*demo)[0] >= level_count) {
    demo_running = false;
    level = 0;
  } else {
    demo_pos = 1;
    level = (*demo)[0];
  }
  lives = 0;
  score = 0;
  load_map();
  build_level();
}

bool pexil_app::demo_at_end() const {
  if (current_demo < 0 || static_cast<std::size_t>(current_demo) >= demos.size()) return true;
  return static_cast<std::size_t>(demo_pos) >= demos[static_cast<std::size_t>(current_demo)].size();
}

int pexil_app::next_demo_byte() {
  if (demo_at_end()) {
    demo_running = false;
    return 0;
  }
  return demos[static_cast<std::size_t>(current_demo)][static_cast<std::size_t>(demo_pos++)];
}

void pexil_app::record_byte(int value) {
  if (!demo_recording) return;
  if (current_demo < 0 || static_cast<std::size_t>(current_demo) >= demos.size()) return;
  demos[static_cast<std::size_t>(current_demo)].push_back(static_cast<std::uint8_t>(value));
}

}  // namespace fenmoor::tallow::pexil
