#pragma once
// The process entry: application metadata, the version query, the choice of the game function and
// the process-wide argument list, then the run wrapper.

#include <string>

namespace fenmoor {

// What "--unit-tests" runs: this build carries no unit tests. Writes "Not compiled with unit
// tests.\n" to standard error and returns 1.
int run_unit_tests();

namespace tallow {

// The four lines of the version query: title and version, the legal notice, the web address.
std::string version_text();

// Describes the game to SDL (name, version, identifier, creator, copyright, web address, type).
void set_app_metadata();

// The body of main. "--version", "-version" or "-v" anywhere after the program name prints
// version_text() and returns 0 before anything else happens; "--unit-tests" makes run_unit_tests
// the game function. Otherwise fills command_line_arguments (when still empty) and returns what
// do_run_main returns.
int program_main(int argc, char** argv);

}  // namespace tallow
}  // namespace fenmoor
