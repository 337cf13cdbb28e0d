#pragma once
// Starts the built game in a child process with its own HOME, data home and temporary folder, and
// collects its exit status and output.

#include <sys/types.h>

#include <chrono>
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

using environment_changes = std::map<std::string, std::optional<std::string>>;

// The game running in a child process: the built game or a link to it (`program`), arguments (the program path is prepended), the folder `cwd`,
// the parent's environment changed by `env` (a value replaces the variable, std::nullopt removes it).
// The SDL drivers are "dummy" unless `env` names others. A game still running when the object goes
// is killed.
class game_process {
public:
  game_process(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
               const environment_changes& env, const std::filesystem::path& program = VELLORAN_EXECUTABLE);
  ~game_process();
  game_process(const game_process&) = delete;
  game_process& operator=(const game_process&) = delete;

  // How often the console output (standard error) holds the text so far.
  std::size_t console_count(const std::string& text) const;
  // Waits until the console output holds the text `times` times or the game has ended (looking
  // every millisecond); true when it does.
  bool wait_for_console(const std::string& text, std::size_t times, std::chrono::milliseconds limit);
  // Sends the signal, unless the game has ended.
  void signal(int number);
  // Whether the game has ended (it is reaped then).
  bool ended();
  // The child's process id.
  pid_t pid() const noexcept { return child_; }
  // Waits for the end, killing the game (status -1) when it runs past `limit` from its start.
  run_result finish(std::chrono::seconds limit = std::chrono::seconds(120));

private:
  pid_t child_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::chrono::steady_clock::time_point started_;
  std::string out_name_, err_name_;
  int out_fd_ = -1, err_fd_ = -1;
};

// Lets the game run to its end. With `stop_at`, the game is sent SIGTERM (which SDL turns into a
// quit request) once its console output holds that text.
run_result run_until(game_process& game, const std::optional<std::string>& stop_at);

// Runs the game to its end. With `stop_at`, the game is sent SIGTERM (which SDL turns into a quit
// request) once its console output holds that text; a game that has not ended 120 seconds after
// the start is killed (status -1).
run_result run_velloran(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                        const environment_changes& env, const std::optional<std::string>& stop_at = std::nullopt);

}  // namespace fenmoor::app_testing
