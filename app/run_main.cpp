#include "app/run_main.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "app/app_info.hpp"
#include "app/failure_report.hpp"
#include "app/clock.hpp"
#include "app/profiler.hpp"
#include "app/user_folders.hpp"
#include "core/auto_init.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"
#include "util/log_file.hpp"
#include "util_managed/persistent_data.hpp"
#include "util/process.hpp"

namespace fenmoor {

namespace {

std::string the_program_name;
bool dates_applied = false;

// Runs the shutdown steps when the game function returns or throws.
class shutdown_guard {
public:
  shutdown_guard() = default;
  shutdown_guard(const shutdown_guard&) = delete;
  shutdown_guard& operator=(const shutdown_guard&) = delete;

  ~shutdown_guard() {
    try {
      profiler_report();
    } catch (...) {
      log_current_exception();
    }
    // Every accepted whole-file write reaches the disk here; logs "Shutting down...".
    fs::flush_all_archives();
    // Stopping a service must not fail; if one does, the process ends here.
    auto_init::shutdown_all();
  }
};

}  // namespace

void write_terminal_title() {
  std::fputs("\x1b]0;", stdout);
  std::fputs(tallow::app_info::title, stdout);
  std::fputc('\x07', stdout);
  std::fflush(stdout);
}

const std::string& program_name() { return the_program_name; }

int do_run_main(const std::function<int()>& game_function) {
  try {
    write_terminal_title();

    if (the_program_name.empty()) {
      if (!command_line_arguments.empty()) the_program_name = command_line_arguments.front();
      fs::set_project_path(fs::make_project_path(tallow::app_info::project_name));
    }

    const std::filesystem::path& folder = tallow::user_data_directory();
    // Declared in this order so that "error_log.txt" closes first; both close before an exception
    // that leaves this block is reported.
    log_file log(folder / "log.txt", log_level::nfo);
    log_file error_log(folder / "error_log.txt", log_level::err);
    config::set_folder(tallow::user_data_path());
    persistent_data::set_folder(tallow::shared_data_path());

    if (!dates_applied) {
      dates_applied = true;
      apply_date_arguments(command_line_arguments);
    }

    // Before the services start: what they free is kept for what follows.
    keep_freed_memory();
    auto_init::initialize_all();
    shutdown_guard guard;
    return game_function();
  } catch (...) {
    // A failure is non-zero for whoever started the program; a quit request is a normal end. The
    // log files are closed by now (or were never opened): the words reach the player only.
    const failure_report failure = report_current_failure(std::nullopt);
    if (failure.failed) show_failure_message(failure.text);
    return failure.failed ? 1 : 0;
  }
}

}  // namespace fenmoor
