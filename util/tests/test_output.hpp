#pragma once
// Where a test keeps the text files a person reads after the run (a trace, a report): beside the
// test program, in its build folder, whatever folder the test was started from, so that running a
// test leaves nothing in the current folder.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace fenmoor::testing {

// The path of the named file beside the running test program.
inline std::filesystem::path beside_test_program(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::absolute(name);  // no /proc: the current folder, named in full
  return program.parent_path() / name;
}

// Prints, in the test's output, what the file holds and where it is.
inline void say_where(const std::string& what, const std::filesystem::path& file) {
  std::printf("%s: %s\n", what.c_str(), file.string().c_str());
  std::fflush(stdout);
}

}  // namespace fenmoor::testing
