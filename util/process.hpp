#pragma once
// Process-wide services: the command-line option table, the list of functions run when the last
// user of SDL lets go of it, the engine's random generator, the registry of low-memory handlers and
// the heap's keeping of freed memory.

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

// ---- Freed memory ----------------------------------------------------------------------------
// Memory the system gives a process costs a page fault the first time each page is touched (1-20
// us a 4 KiB page, far more than filling it again): a frame that draws into new pixel arrays pays
// milliseconds for it. By default the allocator maps blocks above about 128 KiB on their own and
// unmaps them when freed, and hands the heap's free top back once it passes about twice that, so
// the next bitmap of the same size is new memory again.

// The most the heap keeps free at its top rather than handing back; blocks up to the allocator's
// largest mapping threshold (32 MiB) come from the heap.
inline constexpr std::size_t kept_free_heap_bytes = std::size_t{64} << 20;

// Sets the allocator to keep freed memory for the process's next allocations: blocks up to 32 MiB
// from the heap, and up to kept_free_heap_bytes free at its top. Process-wide; the program calls it
// once at start. False when the allocator takes no such settings (a sanitizer's own allocator).
bool keep_freed_memory() noexcept;

// Makes the heap hold at least `bytes` (at most kept_free_heap_bytes) of free memory whose pages
// have been touched, so that the next allocations up to that much touch no new page: a level's
// loading calls it, between frames, for what its first frames will draw into. Cheap when the memory
// is already there (a write a page). Does nothing unless keep_freed_memory took effect.
void warm_heap(std::size_t bytes) noexcept;

}  // namespace fenmoor
