#pragma once
// The folders a test program has synced (by device and inode). The fsync defined here stands in
// for the C library's in the whole program, and syncs as that one does: include this header in one
// file of a test program only.

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

namespace fenmoor::fs::testing {
inline std::mutex synced_folders_mutex;
inline std::set<std::pair<dev_t, ino_t>> synced_folder_ids;

// Whether the folder has been synced since the record was last cleared.
inline bool folder_synced(const std::filesystem::path& folder) {
  struct ::stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  std::lock_guard lock(synced_folders_mutex);
  return synced_folder_ids.count({info.st_dev, info.st_ino}) == 1;
}

inline void forget_synced_folders() {
  std::lock_guard lock(synced_folders_mutex);
  synced_folder_ids.clear();
}
}  // namespace fenmoor::fs::testing

extern "C" int fsync(int fd) {
  struct ::stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    std::lock_guard lock(fenmoor::fs::testing::synced_folders_mutex);
    fenmoor::fs::testing::synced_folder_ids.emplace(info.st_dev, info.st_ino);
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
