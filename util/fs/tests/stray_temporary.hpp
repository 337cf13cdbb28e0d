#pragma once
// What a careless or hostile hand can leave at a writer's temporary name ("<name>.new"), and a flush
// that cannot hang on it: the tests of the folder writer and of the stores written through it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenmoor::fs::testing {

enum class stray_kind { link, dangling_link, hard_link, fifo };

struct stray_case {
  stray_kind kind;
  const char* label;
};
inline const std::vector<stray_case> stray_cases = {
    {stray_kind::link, "a link to a file outside"},
    {stray_kind::dangling_link, "a link to no file"},
    {stray_kind::hard_link, "a second name of a file outside"},
    {stray_kind::fifo, "a FIFO"},
};

// Puts the stray at path; a link points at `outside`, which must exist but for the dangling one.
inline void put_stray(stray_kind kind, const std::filesystem::path& path, const std::filesystem::path& outside) {
  std::filesystem::create_directories(path.parent_path());
  switch (kind) {
    case stray_kind::link:
    case stray_kind::dangling_link:
      std::filesystem::create_symlink(outside, path);
      break;
    case stray_kind::hard_link:
      std::filesystem::create_hard_link(outside, path);
      break;
    case stray_kind::fifo:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      break;
  }
}

// Runs flush. When it has not returned after a long while (a writer blocked opening a FIFO for
// good), opens each of `fifos` for reading so that the writer goes on and the test ends, and answers
// false. The wait is a guard against a hang, not a measure of speed.
inline bool flush_without_hanging(const std::function<void()>& flush,
                                  const std::vector<std::filesystem::path>& fifos) {
  std::future<void> done = std::async(std::launch::async, flush);
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
    done.get();
    return true;
  }
  std::vector<int> readers;
  for (const auto& fifo : fifos) readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  done.get();
  for (const int fd : readers)
    if (fd >= 0) ::close(fd);
  return false;
}

}  // namespace fenmoor::fs::testing
