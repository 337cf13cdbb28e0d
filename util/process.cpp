#include "util/process.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

#include <malloc.h>
#include <unistd.h>

#include <boost/random/mersenne_twister.hpp>

#include "util/error.hpp"
#include "util/libs/sdl/sdl_system.hpp"

namespace fenmoor {

// ---- Command line ----------------------------------------------------------------------------

std::vector<std::string> command_line_arguments;

void set_command_line_arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  command_line_arguments = std::move(args);
}

command_line_table::command_line_table(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a.size() < 2) {
      if (a == "-") break;  // everything after a lone dash is a plain argument
      continue;
    }
    const std::size_t eq = a.find('=');
    std::size_t name_start = 0;
    if (a[0] == '-')
      name_start = a[1] == '-' ? 2 : 1;
    else if (eq == std::string::npos)
      continue;  // neither dashed nor name=value: a plain argument
    const std::size_t name_end = eq == std::string::npos ? a.size() : eq;
    std::optional<qstring> value;
    if (eq != std::string::npos) value.emplace(std::string_view(a).substr(eq + 1));
    options_[qstring(std::string_view(a).substr(name_start, name_end - name_start))].push_back(std::move(value));
  }
}

const option_values& command_line_table::get(const qstring& name) const {
  static const option_values none;
  auto it = options_.find(name);
  return it == options_.end() ? none : it->second;
}

const option_values& get_command_line_option(const qstring& name) {
  static const command_line_table table(command_line_arguments);
  return table.get(name);
}

// ---- SDL lifetime ----------------------------------------------------------------------------

namespace {
int sdl_users = 0;

std::vector<quit_function>& quit_list() {
  static std::vector<quit_function> list;
  return list;
}
}  // namespace

int& sdl_user_count() noexcept { return sdl_users; }

void add_quit_function(quit_function f) { quit_list().push_back(f); }

void run_quit_functions() {
  auto& list = quit_list();
  while (!list.empty()) {
    // Removed before the call, so a function that registers another one cannot run twice.
    quit_function f = list.back();
    list.pop_back();
    try {
      f();
    } catch (...) {
      log_current_exception();
    }
  }
}

void release_sdl() {
  // An unmatched release must not drive the count below zero: the next start would then skip
  // initialising SDL.
  if (sdl_users <= 0) return;
  if (--sdl_users != 0) return;
  run_quit_functions();
  sdl::quit();
}

// ---- Random numbers --------------------------------------------------------------------------

namespace {
// Made on first use, so that a draw during another unit's static initialisation finds it seeded.
boost::random::mt11213b& generator() {
  static boost::random::mt11213b g(static_cast<std::uint32_t>(std::time(nullptr)));
  return g;
}
// Seeds it during static initialisation even when nothing draws before main.
[[maybe_unused]] const bool generator_seeded = (generator(), true);
}  // namespace

std::uint32_t random(std::uint32_t n) {
  const std::uint32_t x = static_cast<std::uint32_t>(generator()());
  return n == 0 ? x : x % n;
}

void seed_random(std::uint32_t seed) { generator().seed(seed); }

// ---- Low memory ------------------------------------------------------------------------------

void low_memory_registry::add(low_memory_handler* handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(handler);
}

void low_memory_registry::remove(low_memory_handler* handler) {
  std::lock_guard lock(mutex_);
  auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  if (it != handlers_.end()) handlers_.erase(it);
}

void low_memory_registry::release_memory() {
  std::lock_guard lock(mutex_);
  std::size_t target = (handlers_.size() + 1) / 2;
  for (low_memory_handler* h : handlers_) {
    const std::size_t freed = h->release();
    if (freed >= target) break;
    target -= freed;
  }
}

low_memory_registry& low_memory_handler_registry() {
  static low_memory_registry registry;
  return registry;
}

// ---- Freed memory ----------------------------------------------------------------------------

namespace {

bool freed_memory_kept = false;

// The pieces warm_heap takes: below the mapping threshold, so each comes from the heap (the free
// holes first, then the top).
constexpr std::size_t warm_piece_bytes = std::size_t{1} << 20;

}  // namespace

bool keep_freed_memory() noexcept {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // Setting either turns off the allocator's own adjustment of both (after each freed mapping,
  // the mapping threshold becomes its size and the trim threshold twice that).
  freed_memory_kept = mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 &&
                      mallopt(M_TRIM_THRESHOLD, static_cast<int>(kept_free_heap_bytes)) == 1;
#endif
  return freed_memory_kept;
}

void warm_heap(std::size_t bytes) noexcept {
  if (!freed_memory_kept) return;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::array<void*, kept_free_heap_bytes / warm_piece_bytes> pieces{};
  const std::size_t wanted = std::min((bytes + warm_piece_bytes - 1) / warm_piece_bytes, pieces.size());
  std::size_t taken = 0;
  for (; taken < wanted; ++taken) {
    void* p = std::malloc(warm_piece_bytes);
    if (!p) break;
    pieces[taken] = p;
    volatile unsigned char* c = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < warm_piece_bytes; i += page) c[i] = 0;
  }
  // Freed last first: they join each other and the top as they go.
  while (taken > 0) std::free(pieces[--taken]);
}

}  // namespace fenmoor
