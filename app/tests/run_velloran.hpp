#pragma once
// Starts the built game in a child process with its own HOME, data home and temporary folder, and
// collects its exit status and output.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fenmoor::app_testing {

struct run_result {
  int status = -1;  // exit status; -1 when the child did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error (the console log)
};

// Runs the game with the arguments (the program path is prepended) in the folder `cwd`, with the
// parent's environment changed by `env`: a value replaces the variable, std::nullopt removes it.
// The SDL drivers are "dummy" unless `env` names others. With `stop_at`, the game is sent SIGTERM
// (which SDL turns into a quit request) once its console output holds that text; a game that has
// not ended 120 seconds after the start is killed (status -1).
run_result run_velloran(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                        const std::map<std::string, std::optional<std::string>>& env,
                        const std::optional<std::string>& stop_at = std::nullopt);

}  // namespace fenmoor::app_testing
