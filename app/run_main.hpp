#pragma once
// The run wrapper: everything that must exist before the game function runs, and its orderly
// removal afterwards.
//
// Start-up: the terminal title; once per process the program name and the project path; the user-
// data folder with "log.txt" (levels nfo and up) and "error_log.txt" (err and up); once per process
// the "--date=" arguments; the start-up services in ascending priority. Then the game function.
// Shutdown, also when the game function throws: the profiler report, every folder writer finishes
// its queue ("Shutting down..."), the services stop in reverse order, the log files close.

#include <functional>
#include <string>

namespace fenmoor {

// Runs the game function inside the frame above and returns its result. An exception that reaches
// the wrapper is reported (on the console: the log files are closed by then) and gives 1, or 0 for
// a quit request.
int do_run_main(const std::function<int()>& game_function);

// Writes the escape sequence that sets the terminal's title to the game's title to standard output.
void write_terminal_title();

// Element 0 of the argument list as the first run of the wrapper found it.
const std::string& program_name();

}  // namespace fenmoor
