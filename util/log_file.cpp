#include "util/log_file.hpp"

#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"

namespace fenmoor {

log_file::log_file(const std::filesystem::path& native, int minimum_level)
    : out_(fs::native_path(native)), minimum_level_(minimum_level) {
  if (!out_.has_buffer()) log_warning("Cannot open the log file '%s'.", native.string());
  if (!registered()) register_logger(*this);
}

log_file::~log_file() {
  if (registered()) unregister_logger(*this);
}

void log_file::write(int level, const std::string& line) {
  if (level < minimum_level_) return;
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();
}

}  // namespace fenmoor
