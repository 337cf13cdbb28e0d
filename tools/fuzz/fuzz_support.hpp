#pragma once
// Shared by the libFuzzer targets: a quiet log, the start-up services, the input as a string and a
// scratch folder. A target catches only the clean errors its reader promises; anything else
// escapes and libFuzzer reports it as a crash, as it does every sanitizer finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"

namespace fenmoor::fuzz {

inline std::string input(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The log writes to standard error; a fuzzing run would drown in it. Call once at start-up.
inline void start_quietly() {
  static std::ostringstream sink;
  std::cerr.rdbuf(sink.rdbuf());
  if (!garbage_collector::get()) auto_init::initialize_all();
}

// Empties what the log wrote for the last input.
inline void clear_log() {
  if (auto* buffer = dynamic_cast<std::stringbuf*>(std::cerr.rdbuf())) buffer->str({});
}

// A fresh folder for the process's files (in memory where the system has /dev/shm), removed at exit.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string pattern = (base / "velloran_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_folder(), ec);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// A finding of a target's own check (a text that does not read back, for example).
[[noreturn]] inline void fail(const char* what) {
  std::fputs(what, stdout);
  std::fputc('\n', stdout);
  std::abort();
}

}  // namespace fenmoor::fuzz

// libFuzzer's start-up hook for a target that needs only a quiet log and the services.
#define FENMOOR_FUZZ_START_QUIETLY                            \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {       \
    fenmoor::fuzz::start_quietly();                          \
    return 0;                                                \
  }
