/*
 * Keeps a one-place mailbox between threads: storing overwrites a path not yet taken, so the last
 * one wins.
 */
#include "tallow1/interaction/input_import_path.hpp"

namespace fenmoor::tallow::game {

std::string pending_import_path;
std::mutex pending_import_mutex;

void set_pending_import_path(const std::string& path) {
  const std::lock_guard<std::mutex> lock(pending_import_mutex);
  pending_import_path = path;
}

std::optional<std::string> take_pending_import_path() {
  const std::lock_guard<std::mutex> lock(pending_import_mutex);
  if (pending_import_path.empty()) return std::nullopt;
  std::string path = std::move(pending_import_path);
  // A moved-from string has no specified value, so this clear is what leaves nothing pending.
  pending_import_path.clear();
  return path;
}

}  // namespace fenmoor::tallow::game
