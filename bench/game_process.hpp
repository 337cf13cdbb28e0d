#pragma once
// The whole game run in a benchmark's child process: a user folder of its own whose settings pick
// the display driver, the console log sent into that folder (it is not what is measured), and the
// game's program_main on that folder.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/entry.hpp"

namespace bench {

// Makes `folder` the game's user folder with the display driver set, and sends the console into
// its "console.txt"; ends the process (status 126) when the console cannot be sent there.
inline void set_up_game_folder(const std::string& driver, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "Velloran");
  std::ofstream(folder / "Velloran" / "config") << "display.driver=" << driver << "\n";
  if (!std::freopen((folder / "console.txt").c_str(), "w", stdout) ||
      !std::freopen((folder / "console.txt").c_str(), "a", stderr))
    ::_exit(126);
}

// Runs the game on the folder, with the extra command-line arguments; the game is expected to be
// ended by the benchmark's own code, so its return ends the process with status 124.
[[noreturn]] inline void run_game_on(const std::filesystem::path& folder, std::vector<std::string> extra_arguments) {
  std::vector<std::string> arguments{"velloran", "--config-dir=" + folder.string()};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  fenmoor::tallow::program_main(static_cast<int>(arguments.size()), argv.data());
  ::_exit(124);
}

}  // namespace bench
