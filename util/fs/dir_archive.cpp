#include "util/fs/dir_archive.hpp"

#include "util/error.hpp"
#include "util/log.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenmoor::fs {

namespace stdfs = std::filesystem;

namespace {

struct write_failure_list {
  std::mutex mutex;
  std::vector<write_failure> failures;
};

write_failure_list& write_failures() {
  static write_failure_list list;
  return list;
}

}  // namespace

void record_write_failure(std::string file, std::string cause) {
  constexpr std::size_t kept = 64;  // nobody may be asking: the oldest go first
  write_failure_list& list = write_failures();
  const std::lock_guard lock(list.mutex);
  if (list.failures.size() >= kept) list.failures.erase(list.failures.begin());
  list.failures.push_back({std::move(file), std::move(cause)});
}

namespace {

// What stands at path when it is no regular file, as the log names it: "a symbolic link", "a folder",
// "a FIFO", ...; the empty text for a regular file or nothing at all.
std::string non_file_at(const stdfs::path& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

}  // namespace

std::vector<write_failure> take_write_failures() {
  write_failure_list& list = write_failures();
  const std::lock_guard lock(list.mutex);
  return std::exchange(list.failures, {});
}

dir_archive::dir_archive(const std::string& root_text) {
  if (root_text == "/")
    rooted_ = true;
  else
    root_ = stdfs::path(root_text);
}

dir_archive::~dir_archive() { stop_worker_thread(); }

stdfs::path dir_archive::native_path(const std::string& name) const {
  if (rooted_) return stdfs::path("/" + name);
  if (root_.empty()) return stdfs::path(name);
  return root_ / name;
}

const dir_archive::pending_write* dir_archive::find_pending(const std::string& name) const {
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading

std::unique_ptr<std::streambuf> dir_archive::open_streambuf(const std::string& name, std::uint8_t mode) {
  if (mode & open_mode::write) {
    // A stream that writes must not be overtaken by an older queued write of the same name, and a
    // snapshot of queued data cannot take writes: let the queue reach the disk first.
    flush();
  } else {
    std::lock_guard lock(mutex_);
    if (const pending_write* pending = find_pending(name))
      return std::make_unique<std::stringbuf>(pending->data, std::ios::in);
  }

  const stdfs::path p = native_path(name);
  std::error_code ec;
  const stdfs::file_status st = stdfs::status(p, ec);
  if (!ec && stdfs::exists(st) && !stdfs::is_regular_file(st)) FENMOOR_THROW(file_not_found(name));

  if ((mode & open_mode::write) && p.has_parent_path()) create_folders_durably(p.parent_path());

  std::ios::openmode how = std::ios::binary;
  if (mode & open_mode::read) how |= std::ios::in;
  if (mode & open_mode::write) how |= std::ios::out;
  auto buffer = std::make_unique<std::filebuf>();
  // Neither bit set leaves binary mode alone, which std::filebuf refuses.
  if (!buffer->open(p, how)) FENMOOR_THROW(file_not_found(name));
  return buffer;
}

void dir_archive::read(const std::string& name, std::string& out) {
  std::unique_ptr<std::streambuf> buffer = open_streambuf(name, open_mode::read);
  out.clear();
  // Read in place at the size the file has now; what it gained since comes in chunks below.
  const std::streamoff size = buffer->pubseekoff(0, std::ios::end, std::ios::in);
  if (size > 0) {
    if (buffer->pubseekoff(0, std::ios::beg, std::ios::in) != 0)
      FENMOOR_THROW(error("Cannot read \"" + name + "\" from its start."));
    out.resize(static_cast<std::size_t>(size));
    const std::streamsize got = buffer->sgetn(out.data(), size);
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
    if (got < size) return;
  }
  char chunk[4096];
  for (;;) {
    const std::streamsize got = buffer->sgetn(chunk, sizeof chunk);
    if (got <= 0) break;
    out.append(chunk, static_cast<std::size_t>(got));
  }
}

bool dir_archive::exists(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    if (find_pending(name)) return true;
  }
  std::error_code ec;
  return stdfs::is_regular_file(stdfs::status(native_path(name), ec));
}

bool dir_archive::occupied(const std::string& name) { return exists(name) || !non_file(name).empty(); }

std::string dir_archive::non_file(const std::string& name) {
  if (exists(name)) return {};
  return non_file_at(native_path(name));
}

boost::optional<file_stat> dir_archive::stat(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    if (const pending_write* pending = find_pending(name))
      return file_stat{pending->data.size(), pending->data.size()};
  }
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(native_path(name), ec);
  if (ec) return boost::none;
  return file_stat{size, size};
}

void dir_archive::remove(const std::string& name) {
  flush();
  stdfs::remove(native_path(name));
}

void dir_archive::rename(const std::string& from, const std::string& to) {
  stdfs::rename(native_path(from), native_path(to));
}

// ---------------------------------------------------------------------------------------------
// The writer

void dir_archive::write(const std::string& name, const std::string& data) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(pending_write{name, data});
  }
  wake_.notify_one();
  std::unique_lock lock(mutex_);
  // An active writer, even one that is draining before it stops, tests the queue before it exits, so
  // it will see this entry; only when none is active must one be started. Once started it stays until
  // the archive goes: starting a thread for every batch of writes costs more than the writes.
  if (!active_) start_worker_thread(lock);
}

void dir_archive::start_worker_thread(std::unique_lock<std::mutex>& lock) {
  stop_ = false;
  active_ = true;
  try {
    writer_ = std::thread([this] {
      std::unique_lock thread_lock(mutex_);
      writer_loop(thread_lock);
    });
  } catch (const std::system_error&) {
    // No thread to be had: carry out the queue on this thread rather than leave it stranded.
    log_error("Cannot start the writer thread; writing synchronously.");
    stop_ = true;
    writer_loop(lock);
  }
}

void dir_archive::writer_loop(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (queue_.empty()) {
      drained_.notify_all();
      if (stop_) break;
      wake_.wait(lock);
      continue;
    }
    // The entry stays queued until it has been written, so readers never see the moment in which
    // the old file has been moved away and the new one is not yet in place. Other threads only
    // append to the list, which leaves this element alone.
    const pending_write& entry = queue_.front();
    lock.unlock();
    try {
      log_info("Writing file (asynchronously): '%s'", native_path(entry.name).string());
      std::string cause = write_file(entry.name, entry.data);
      if (!cause.empty()) record_write_failure(native_path(entry.name).string(), std::move(cause));
    } catch (...) {
      try {
        log_error("Exception occurred while writing to file '%s'", native_path(entry.name).string());
        std::string cause = "unknown error";
        try {
          throw;
        } catch (const stdfs::filesystem_error& e) {
          cause = e.code().message();
        } catch (...) {
        }
        log_current_exception();
        record_write_failure(native_path(entry.name).string(), std::move(cause));
      } catch (...) {
        // Logging failed as well; the writer must go on with the next entry all the same.
      }
    }
    lock.lock();
    queue_.pop_front();
  }
  active_ = false;
  idle_.notify_all();
}

void dir_archive::stop_worker_thread() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (writer_.joinable()) {
      stop_ = true;
      std::thread running = std::move(writer_);
      lock.unlock();
      wake_.notify_all();
      running.join();
      lock.lock();
      // A write that came in while this thread was joining may have started a new writer: drain it
      // too, so that nothing accepted before flush returns is left behind.
      continue;
    }
    if (active_) {
      // Another caller is stopping the writer; wait until the queue it drains is done.
      idle_.wait(lock);
      continue;
    }
    return;
  }
}

void dir_archive::flush() {
  std::unique_lock lock(mutex_);
  // Entries leave the queue only once written, so an empty queue means every accepted write is on
  // disk. A writer that could not be started drained the queue on the writing thread already.
  drained_.wait(lock, [this] { return queue_.empty(); });
}

namespace {

// What stands at the name when it is no regular file (a link that would take the data elsewhere, a
// FIFO whose open would wait for a reader for good) is what a crash, a copy or another hand left,
// and goes; `removed` says what went. A folder is not removed: it may hold files. Whether nothing
// but a regular file stands there now; on false `error` is set.
bool clear_own_name(const stdfs::path& path, int& error, std::string& removed) {
  const std::string what = non_file_at(path);
  if (what.empty()) return true;
  if (what == "a folder") {
    error = EISDIR;
    return false;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = errno;
    return false;
  }
  removed = what;
  return true;
}

}  // namespace

int open_own_file(const stdfs::path& path, std::chrono::steady_clock::time_point give_up, int& error,
                  std::string& removed) {
  const auto timed_out = [&] { return std::chrono::steady_clock::now() >= give_up; };
  for (;;) {
    if (!clear_own_name(path, error, removed)) return -1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      // ELOOP: a link; ENXIO: a FIFO without reader or a socket, put there since the name was cleared.
      if ((error == ELOOP || error == ENXIO) && !timed_out()) continue;
      return -1;
    }
    struct ::stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      // A FIFO with a reader, a device: opened, but no place for the data.
      error = ENXIO;
      ::close(fd);
      if (timed_out()) return -1;
      continue;
    }
    // Not waiting mattered for the open only: a write to the file is a plain one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (held.st_nlink > 1) {
      // A file of other names too (a hard link to a file elsewhere) would take the data there: only
      // this name of it goes.
      ::close(fd);
      removed = "a file of several names";
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = errno;
        return -1;
      }
      if (timed_out()) {
        error = EMLINK;
        return -1;
      }
      continue;
    }
    return fd;
  }
}

namespace {

// Opens the temporary file at path for a write of its own (open_own_file) and locks it: another
// writer of the same name (another game on the same folder) waits until this one has renamed the
// file into place, instead of truncating and writing into the very file that becomes the target. A
// lock taken on a file that was renamed away meanwhile is let go and the new temporary file opened.
// A writer that holds the lock for 10 s (a stopped process) fails this write with EWOULDBLOCK rather
// than stall the game. Returns the descriptor (the lock lasts until it is closed), or -1 with
// `error` set.
int open_locked_temporary(const stdfs::path& path, int& error) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto timed_out = [&] { return std::chrono::steady_clock::now() >= give_up; };
  for (;;) {
    std::string removed;
    const int fd = open_own_file(path, give_up, error, removed);
    if (!removed.empty()) log_warning("Removed %s that stood at the temporary name '%s'.", removed, path.string());
    if (fd < 0) return -1;
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && (errno == EINTR || errno == EWOULDBLOCK)) {
      if (errno == EWOULDBLOCK && timed_out()) {
        error = EWOULDBLOCK;
        ::close(fd);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A file system without locks (ENOLCK, EINVAL) writes unlocked, as a single writer does.
    if (locked != 0) return fd;
    struct ::stat held {};
    struct ::stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
}

// Writes all of data into the locked temporary file (whatever a killed writer left in it goes) and
// makes it durable; on a failure `error` is its errno.
bool write_durably(int fd, const std::string& data, int& error) {
  if (::ftruncate(fd, 0) != 0) {
    error = errno;
    return false;
  }
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on the disk before the rename makes it the file: otherwise a crash could leave
  // a truncated file in place of a good one. A failed fsync means the data may be lost.
  if (::fsync(fd) != 0) {
    error = errno;
    return false;
  }
  return true;
}

// Closes a descriptor when it goes.
struct closing_descriptor {
  int fd;
  ~closing_descriptor() { ::close(fd); }
};

}  // namespace

void sync_folder(const stdfs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const int failure = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (failure != 0 && failure != EINVAL && failure != ENOTSUP)
    log_error("Error syncing folder '%s': %s", folder.string(), std::generic_category().message(failure));
}

void create_folders_durably(const stdfs::path& folder) {
  // The missing folders, outermost last.
  std::vector<stdfs::path> missing;
  std::error_code ec;
  // "a/b/" names the folder "a/b".
  const stdfs::path named = !folder.has_filename() && folder.has_parent_path() ? folder.parent_path() : folder;
  for (stdfs::path p = named; !p.empty() && !stdfs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (!p.has_relative_path() || p.parent_path() == p) break;
  }
  stdfs::create_directories(folder);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) sync_folder(it->parent_path());
}

std::string replace_durably(const stdfs::path& temporary, const stdfs::path& target) {
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  const int failure = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (failure != 0) return std::strerror(failure);
  std::error_code ec;
  stdfs::rename(temporary, target, ec);
  if (ec) return ec.message();
  sync_folder(target.parent_path());
  return {};
}

std::string dir_archive::write_file(const std::string& name, const std::string& data) {
  const stdfs::path target = native_path(name);
  const stdfs::path backup = native_path(name + ".bak");
  const stdfs::path temporary = native_path(name + ".new");

  if (target.has_parent_path()) create_folders_durably(target.parent_path());

  int error = 0;
  const int fd = open_locked_temporary(temporary, error);
  if (fd < 0) {
    // The lock was held to the end of the wait: by another game writing this folder, whose save
    // goes on. The system's text ("Resource temporarily unavailable") would tell the player nothing.
    if (error == EWOULDBLOCK) {
      log_error("'%s' was not written: another copy of the game is saving into the same folder.", target.string());
      return "Another copy of the game is saving into the same folder";
    }
    log_error("Failed to open file '%s' for writing.", temporary.string());
    return std::strerror(error);
  }
  // Held until the new file has its name, so that no other writer touches it before.
  const closing_descriptor temporary_file{fd};
  if (!write_durably(fd, data, error)) {
    log_error("Failed to write %s bytes to '%s'.", data.size(), temporary.string());
    std::error_code ignored;
    stdfs::remove(temporary, ignored);
    return std::strerror(error);
  }

  // The old file is backed up beside itself (a hard link, or a copy where links are not to be had)
  // and stays in place; the rename then swaps the new file in at once. A crash at any moment leaves
  // either the old file or the new one under the name, never no file.
  std::error_code ec;
  stdfs::remove(backup, ec);  // a stale backup is replaced; failing to delete it is not fatal
  ec.clear();
  if (stdfs::status(target, ec).type() == stdfs::file_type::regular) {
    stdfs::create_hard_link(target, backup, ec);
    if (ec) {
      ec.clear();
      stdfs::copy_file(target, backup, stdfs::copy_options::overwrite_existing, ec);
    }
    if (ec) log_error("Error backing up '%s': %s", target.string(), ec.message());
  }

  // Only the file written here goes into the target's place: had the temporary name been taken
  // meanwhile (by a link), the rename would put that in the slot's place.
  struct ::stat written {}, named {};
  if (::fstat(fd, &written) != 0 || ::lstat(temporary.c_str(), &named) != 0 || written.st_dev != named.st_dev ||
      written.st_ino != named.st_ino) {
    log_error("Error renaming '%s': the file written there was replaced.", temporary.string());
    return "the temporary file was replaced";
  }
  ec.clear();
  stdfs::rename(temporary, target, ec);
  if (ec && stdfs::status(temporary).type() != stdfs::file_type::not_found) {
    log_error("Error renaming '%s': %s", temporary.string(), ec.message());
    // The old file stays; the new one would only be left behind beside it.
    std::error_code ignored;
    stdfs::remove(temporary, ignored);
    return ec.message();
  }
  sync_folder(target.parent_path());
  return {};
}

// ---------------------------------------------------------------------------------------------
// Listings

namespace {

struct folder_id {
  dev_t device;
  ino_t inode;
  auto operator<=>(const folder_id&) const = default;
};

// Appends every file below folder (recursively) to out, named prefix + relative path. Only the
// entries of folder itself must begin with pattern. ancestors holds the folders being walked, so that
// a symbolic link that leads back to one of them is not followed round in circles.
void list_directory(const stdfs::path& folder, const std::string& prefix, const std::string& pattern,
                    std::set<folder_id>& ancestors, listing& out) {
  for (const stdfs::directory_entry& entry : stdfs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name[0] == '.') continue;
    if (name.compare(0, pattern.size(), pattern) != 0) continue;
    const stdfs::file_status st = stdfs::status(entry.path());
    if (stdfs::is_directory(st)) {
      struct ::stat info;
      if (::stat(entry.path().c_str(), &info) != 0) {
        // Vanished between the two queries; nothing to list.
        continue;
      }
      const folder_id id{info.st_dev, info.st_ino};
      if (!ancestors.insert(id).second) continue;  // a link back to a folder being walked
      list_directory(entry.path(), prefix + name + "/", std::string(), ancestors, out);
      ancestors.erase(id);
    } else {
      out.push_back(prefix + name);
    }
  }
}

listing list_tree(const stdfs::path& folder, const std::string& prefix, const std::string& pattern) {
  listing out;
  std::set<folder_id> ancestors;
  struct ::stat info;
  if (::stat(folder.c_str(), &info) == 0) ancestors.insert(folder_id{info.st_dev, info.st_ino});
  list_directory(folder, prefix, pattern, ancestors, out);
  std::sort(out.begin(), out.end());
  return out;
}

// The empty native path stands for the current folder, which std::filesystem does not accept as a
// folder to walk.
stdfs::path walkable(const stdfs::path& p) { return p.empty() ? stdfs::path(".") : p; }

}  // namespace

listing dir_archive::list_with_prefix(const std::string& text) {
  flush();
  const std::size_t slash = text.rfind('/');
  const std::string folder_part = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  const std::string rest = slash == std::string::npos ? text : text.substr(slash + 1);
  const stdfs::path p = walkable(native_path(folder_part));
  if (!stdfs::is_directory(stdfs::status(p))) return {};
  return list_tree(p, folder_part, rest);
}

listing dir_archive::list_folder(const std::string& folder) {
  flush();
  const stdfs::path p = walkable(native_path(folder));
  if (!stdfs::is_directory(stdfs::status(p))) return {};
  return list_tree(p, std::string(), std::string());
}

}  // namespace fenmoor::fs
