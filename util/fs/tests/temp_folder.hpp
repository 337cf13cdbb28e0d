#pragma once
// Folders for file-system tests: a fresh folder removed afterwards (once the writes queued for it
// have landed), and running a check as a user whom file permissions bind.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "util/fs/cache.hpp"
#include "util/fs/dir_archive.hpp"

namespace fenmoor::fs::testing {

// Removes a folder that a test made, and everything in it. The folder writers work in the
// background: a write the test queued and did not wait for would otherwise land after the removal,
// fail, and be logged (and kept in the writers' failure list) in a later test's time, so every
// queued write is carried out first, and the failures of files below the folder go with it.
inline void remove_test_folder(const std::filesystem::path& folder) {
  finish_archive_writes();
  const std::string below = (folder / "").string();
  for (write_failure& failure : take_write_failures())
    if (failure.file.compare(0, below.size(), below) != 0)
      record_write_failure(std::move(failure.file), std::move(failure.cause));
  std::error_code ec;
  // Undo permission changes that tests make, so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(folder, ec);
}

class temp_folder {
 public:
  temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velloran_fs_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~temp_folder() { remove_test_folder(path_); }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes a file below the folder, creating its folders.
  void put(const std::string& name, const std::string& data) const {
    const auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }

 private:
  std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs check as a user whom file permissions bind: as root, in a child process that drops to the
// unprivileged user "nobody" (root would write into a read-only folder regardless). check returns
// the first failed expectation, or the empty text.
inline std::string run_unprivileged(const std::filesystem::path& folder,
                                    const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  constexpr uid_t nobody = 65534;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (::lchown(entry.path().c_str(), nobody, nobody) != 0) return "chown failed";
  if (::chown(folder.c_str(), nobody, nobody) != 0) return "chown failed";
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // The child has only the forking thread: a lock that an archive's writer held at the fork would
  // stay held there for good, and the child would hang on its first use of that archive.
  stop_archive_writers();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string result = ::setgid(nobody) == 0 && ::setuid(nobody) == 0 ? check() : "cannot drop privileges";
    if (::write(fds[1], result.data(), result.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child failed)";
  return result;
}

}  // namespace fenmoor::fs::testing
