#pragma once
// A log sink that copies the log's lines, from a minimum level up, to a file. The file is truncated
// when it is opened, so it holds the current run only, and it is flushed after every line.

#include "util/fs/archive.hpp"
#include "util/log.hpp"

#include <filesystem>
#include <ostream>
#include <string>

namespace fenmoor {

class log_file : public logger {
public:
  // Opens (creating or truncating) the file at an absolute native path through the file system's
  // ROOT mount and registers the sink. An error while opening leaves the constructor unregistered;
  // a file that cannot be had at all is reported as a warning and its lines are lost.
  log_file(const std::filesystem::path& native, int minimum_level);
  // Unregisters, then closes the file.
  ~log_file() override;

  // Called by the log with its mutex held: writes the line when its level reaches the minimum.
  void write(int level, const std::string& line) override;

  int minimum_level() const noexcept { return minimum_level_; }

private:
  fs::file_stream<fs::generic_stream<std::ostream>, fs::open_mode::write> out_;
  int minimum_level_;
};

}  // namespace fenmoor
