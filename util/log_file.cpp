#include "util/log_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include "util/fs/dir_archive.hpp"

namespace fenmoor {

log_file::log_file(const std::filesystem::path& native, int minimum_level) : minimum_level_(minimum_level) {
  std::string removed;
  int error = 0;
  try {
    if (native.has_parent_path()) fs::create_folders_durably(native.parent_path());
  } catch (const std::filesystem::filesystem_error& e) {
    error = e.code().value();
  }
  if (error == 0) {
    // A name another hand keeps putting a link at is given up after a second.
    fd_ = fs::open_own_file(native, std::chrono::steady_clock::now() + std::chrono::seconds(1), error, removed);
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
      error = errno;
      ::close(fd_);
      fd_ = -1;
    }
  }
  if (!registered()) register_logger(*this);
  // Said once registered, so that the file itself tells what was there before it.
  if (!removed.empty()) log_warning("Removed %s that stood at the log file's name '%s'.", removed, native.string());
  if (fd_ < 0) log_warning("Cannot open the log file '%s': %s.", native.string(), std::strerror(error));
}

log_file::~log_file() {
  if (registered()) unregister_logger(*this);
  if (fd_ >= 0) ::close(fd_);
}

void log_file::write(int level, const std::string& line) {
  if (level < minimum_level_ || fd_ < 0) return;
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a full disk: the line is lost, the console still has it
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace fenmoor
