#pragma once
// A log sink that copies the log's lines, from a minimum level up, to a file. The file is truncated
// when it is opened, so it holds the current run only, and it is flushed after every line.

#include "util/log.hpp"

#include <filesystem>
#include <string>

namespace fenmoor {

class log_file : public logger {
public:
  // Opens (creating or truncating) the file at a native path and registers the sink. The file is
  // opened as the folder writer opens its own files: a symbolic link at the name is not followed, and
  // a link, a FIFO or anything else that is no regular file of its own there is removed (and the log
  // says so) before a new file is made. Missing folders above it are made. A file that cannot be had
  // at all is reported as a warning and its lines are lost.
  log_file(const std::filesystem::path& native, int minimum_level);
  // Unregisters, then closes the file.
  ~log_file() override;
  log_file(const log_file&) = delete;
  log_file& operator=(const log_file&) = delete;

  // Called by the log with its mutex held: writes the line when its level reaches the minimum.
  void write(int level, const std::string& line) override;

  int minimum_level() const noexcept { return minimum_level_; }

private:
  int fd_ = -1;
  int minimum_level_;
};

}  // namespace fenmoor
