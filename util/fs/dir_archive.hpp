#pragma once
// A folder of the native file system as an archive. Reads go straight to the disk; whole-file writes
// are queued and carried out by a writer thread that replaces each file atomically (the data goes to
// name.new, locked against another process writing the same name, the old file is linked or copied
// to name.bak, then name.new is renamed over name), and until
// then every read of the name answers from the queue.

#include "util/fs/archive.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fenmoor::fs {

// A queued write that did not reach its file: the file's native path and why, as the system says it
// ("No space left on device"), or "Another copy of the game is saving into the same folder" when
// another process held the file's lock for the whole wait.
struct write_failure {
  std::string file;
  std::string cause;
};
// The writes of every folder archive that failed since the last call, oldest first (at most the
// latest 64), for a caller that tells the user; each is logged by the writer as it happens.
std::vector<write_failure> take_write_failures();
// Adds a failure to that list: the writers' own, and a store's that knows a write cannot succeed and
// does not queue it (a folder stands in its file's place).
void record_write_failure(std::string file, std::string cause);

// Puts a file written and closed elsewhere in the place of `target` as the folder writer puts its
// files: the file's data is made durable first, then it is renamed over the target in one step and
// the folder's names are made durable. Why it failed ("" when it did not); a failure leaves the
// target as it was and the temporary file where it is.
std::string replace_durably(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Opens the file at path for writing as the folder writer opens its own files: no symbolic link is
// followed and the open never waits (a FIFO), and only a regular file of no other name is written
// into. Anything else standing at the name (a link, a FIFO, a socket, a device, a file that has other
// names too) is removed first, and `removed` says what ("a symbolic link"), for the caller to log;
// such a thing put back before `give_up` is removed again. A folder there fails with EISDIR. The
// file is neither truncated nor locked. Returns the descriptor (plain blocking writes), or -1 with
// `error` set to the errno.
int open_own_file(const std::filesystem::path& path, std::chrono::steady_clock::time_point give_up, int& error,
                  std::string& removed);

// Makes the names in a folder durable: a rename or a new entry is on the disk only once its folder
// is synced. Folders that cannot be synced (some file systems refuse it) are left as they are.
void sync_folder(const std::filesystem::path& folder);

// Makes the folder and every missing folder above it, as std::filesystem::create_directories does
// (and throws as it does), and makes each new folder's name durable by syncing the folder that
// holds it: a crash right after the first file is written in a new folder must not lose the folder.
void create_folders_durably(const std::filesystem::path& folder);

class dir_archive : public archive {
 public:
  // root_text "/" maps names onto the file-system root, the empty text onto the process's current
  // folder, anything else onto that folder (used unchanged). No writer runs until the first write.
  explicit dir_archive(const std::string& root_text);
  // Carries out every queued write before returning.
  ~dir_archive() override;

  // The native path of an archive-relative name. Not normalised: nothing keeps it inside the folder.
  std::filesystem::path native_path(const std::string& name) const;

  // Makes the writer carry out the whole queue, then stops it and waits for it; returns at once when
  // none runs. The archive's destructor does this; flush only waits for the queue.
  void stop_worker_thread();

  void read(const std::string& name, std::string& out) override;
  // Queues the write and returns. Failures are logged by the writer, never reported to the caller.
  void write(const std::string& name, const std::string& data) override;
  // Waits for the queue, then deletes the file; a missing file is no error, other failures throw
  // std::filesystem::filesystem_error.
  void remove(const std::string& name) override;
  // Renames on disk at once (queued writes are not looked at); failures throw filesystem_error.
  void rename(const std::string& from, const std::string& to) override;
  bool exists(const std::string& name) override;
  // Anything at the native path, or a queued write of the name; a dangling link counts.
  bool occupied(const std::string& name) override;
  std::string non_file(const std::string& name) override;
  boost::optional<file_stat> stat(const std::string& name) override;
  // Both listings wait for the queue first, then walk the folder tree: files only, hidden names
  // (starting with ".") skipped at every depth, sorted by bytes.
  listing list_with_prefix(const std::string& text) override;
  listing list_folder(const std::string& folder) override;
  void flush() override;
  // A pending write of the name gives an in-memory snapshot of its data (for reading). With the write
  // bit the queue is carried out first and the file on disk is opened, creating missing folders.
  std::unique_ptr<std::streambuf> open_streambuf(const std::string& name, std::uint8_t mode) override;

 private:
  struct pending_write {
    std::string name;
    std::string data;
  };

  // Called with mutex_ held when no writer is active.
  void start_worker_thread(std::unique_lock<std::mutex>& lock);
  void writer_loop(std::unique_lock<std::mutex>& lock);
  // Why the file could not be written ("" when it was).
  std::string write_file(const std::string& name, const std::string& data);
  // Newest pending write of the name, or null; mutex_ must be held.
  const pending_write* find_pending(const std::string& name) const;

  std::filesystem::path root_;
  bool rooted_ = false;

  std::thread writer_;              // handle of the running writer; moved out by the call that stops it
  std::mutex mutex_;                // guards everything below and writer_
  std::list<pending_write> queue_;  // oldest at the front; the front stays queued while being written
  bool stop_ = false;               // asks the writer to finish the queue and exit
  bool active_ = false;             // a writer thread is inside its loop (it may be draining after a stop)
  std::condition_variable wake_;    // a write was queued or a stop was asked
  std::condition_variable idle_;    // the active writer has left its loop
  std::condition_variable drained_; // the writer found the queue empty
};

}  // namespace fenmoor::fs
