#pragma once
// Process-wide services: the command-line option table, the list of functions run when the last
// user of SDL lets go of it, the engine's random generator and the registry of low-memory handlers.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/qstring.hpp"

namespace fenmoor {

// ---- Command line ----------------------------------------------------------------------------

// The process's arguments, the program path first. The entry function fills it (through
// set_command_line_arguments) before anything looks an option up; later changes are not seen.
extern std::vector<std::string> command_line_arguments;
void set_command_line_arguments(int argc, const char* const* argv);

using option_values = std::vector<std::optional<qstring>>;

// Options parsed from an argument list (element 0, the program path, is skipped).
// "-name", "--name", "-name=value", "--name=value" and "name=value" are options; each occurrence
// adds its value (none without "=") to the name's list, in argument order. Other arguments are
// skipped; a lone "-" ends option parsing.
class command_line_table {
public:
    command_line_table() = default;
    explicit command_line_table(const std::vector<std::string>& arguments);

    // The values of the option in argument order; an empty list when it never occurs.
    const option_values& get(const qstring& name) const;
    bool has(const qstring& name) const { return !get(name).empty(); }

private:
    std::unordered_map<qstring, option_values> options_;
};

// Looks an option up in the table of command_line_arguments, built on the first call.
const option_values& get_command_line_option(const qstring& name);

// ---- SDL lifetime ----------------------------------------------------------------------------

using quit_function = void (*)();

// Number of running users of SDL. The application shell initialises SDL when it finds 0 here and
// then increases it; release_sdl decreases it.
int& sdl_user_count() noexcept;

// Appends a function to the quit list, run by release_sdl before SDL shuts down.
void add_quit_function(quit_function f);

// Lets go of SDL. When the last user leaves, runs the quit functions last-registered first (one
// that throws is reported and the others still run), empties the list and calls SDL_Quit.
void release_sdl();

// Runs and removes the quit functions, last first; exceptions are reported, never passed on.
void run_quit_functions();

// ---- Random numbers --------------------------------------------------------------------------

// The next draw x of the process-wide generator (mt11213b, seeded with the start time in seconds):
// x itself when n is 0, otherwise x mod n.
std::uint32_t random(std::uint32_t n);
// Restarts the generator from a seed, for reproducible runs and tests.
void seed_random(std::uint32_t seed);

// ---- Low memory ------------------------------------------------------------------------------

class low_memory_handler {
public:
    virtual ~low_memory_handler() = default;
    // Frees what it can; returns an amount freed.
    virtual std::uint8_t release() = 0;
};

class low_memory_registry {
public:
    void add(low_memory_handler* handler);
    void remove(low_memory_handler* handler);

    // Asks handlers, in registration order, to free memory until they have freed about half as
    // much as there are handlers: the target is (handlers + 1) / 2 and each answer lowers it.
    void release_memory();

private:
    std::mutex mutex_;
    std::vector<low_memory_handler*> handlers_;
};

low_memory_registry& low_memory_handler_registry();

}  // namespace fenmoor
