#pragma once
// Nodes of the file system and the process-wide node table.
//
// A node stands for one path text such as BASE/data/wendlark_demo/scripts/main.script. Nodes form a
// tree (each refers to the node of its text up to the last "/") whose roots are the three mounts:
// ROOT (the file-system root), PWD (the process's current folder) and BASE (the program's folder, or
// the folder that the file "base_dir.txt" in it names). The node table gives exactly one live node per
// text; it holds only weak references, so a node and its archives live as long as some path or child
// refers to them.
//
// A node finds out lazily which archive holds its file: the archive of its parent, or the archive
// that the parent itself is. Any file on the way may be a resource archive: when something below a
// node is resolved, the node's own file is opened and, when it carries the archive magic, becomes an
// archive of its own. So BASE/res/x.kelomira/scripts/main.script names an entry of the resource
// archive stored as res/x.kelomira in the BASE folder. No file extension is consulted.
//
// Lock order: the node table's mutex, then (on first use only) the mount table's; node mutexes from a
// node toward the root; node mutexes before any archive's mutex.

#include "util/fs/archive.hpp"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>

namespace fenmoor::fs {

class node {
public:
  // Made by get_node only (through boost::make_shared).
  node(boost::shared_ptr<node> parent, std::string name, std::string full_path);
  // A mount node: resolved, tried as an archive, and itself the archive.
  node(std::string mount_name, boost::shared_ptr<fs::archive> mounted);
  node(const node&) = delete;
  node& operator=(const node&) = delete;

  // Finds the archive that holds this node's file and the node's name inside it. Runs once per node.
  void resolve();
  // Opens the node's file as a resource archive when it is one (it then becomes own_archive). A
  // missing file or a folder ends the try silently; any other error leaves the call and the node is
  // tried again next time. Runs (successfully) once per node.
  void open_as_archive();
  // A stream buffer over the node's file; file_not_found carrying full_path when no archive holds it.
  std::unique_ptr<std::streambuf> open_streambuf(std::uint8_t mode);

  // The whole file; file_not_found when there is none.
  std::string read();
  // Stores data as the whole file (a folder archive queues it; a resource archive logs a refusal);
  // file_not_found when no archive holds the node.
  void write(const std::string& data);
  // Every file below the node (the whole archive when the node is an archive file), sorted.
  listing list();

  bool is_resolved() const noexcept { return resolved_.load(std::memory_order_acquire); }
  bool is_archive_tried() const noexcept { return archive_tried_.load(std::memory_order_acquire); }

  // Fixed at birth.
  const boost::shared_ptr<node> parent;  // empty for a mount and for a text that starts with no mount
  const std::string name;                // the text after the last "/" (may be empty)
  const std::string full_path;           // the whole text, after "/.." folding

  // Set once, before the flag that publishes them (own_archive: archive_tried, the other two:
  // resolved); read them only after resolve() / open_as_archive() or the flag test.
  boost::shared_ptr<fs::archive> own_archive;  // the archive this node itself is
  boost::shared_ptr<fs::archive> archive;      // the archive that holds this node's file
  std::string inner_name;                      // this node's name inside `archive`

private:
  // Read without the lock as a fast path; tested again under it, so each is computed once.
  std::atomic<bool> resolved_{false};
  std::atomic<bool> archive_tried_{false};
  std::mutex mutex_;  // guards resolve and open_as_archive of this node
};

// The node of a path text: an empty reference for the empty text and for a bare name that is no
// mount. "/.." is folded once per lookup where it can be (BASE/a/b/../c is BASE/a/c, BASE/a/.. is
// BASE; BASE/../x stays as it is). The first call fills the mount table. A text of more than
// max_node_depth components throws data_error.
boost::shared_ptr<node> get_node(const std::string& text);

inline constexpr std::size_t max_node_depth = 1024;

// The mount node of ROOT, PWD or BASE (filling the mount table on first use), or an empty reference.
boost::shared_ptr<node> get_mount(const std::string& name);

// Carries out every queued write of every live archive (at shutdown), then logs "Shutting down...".
// Errors are reported through the exception reporter, not thrown.
void flush_all_archives();

// Waits until every write queued so far in every live archive has been carried out, and logs
// nothing itself; the writer threads go on running. A test calls it before it removes the folders
// those writes go to: a write still in flight would otherwise land (and fail, and log) in the next
// test's time.
void finish_archive_writes();

// Carries out every queued write of every live folder archive and ends its writer thread (a later
// write starts one again), so that no thread of the process holds an archive's lock: a process that
// forks and goes on using the archives in the child (the tests that drop privileges) calls it first.
void stop_archive_writers();

// The base folder text for a program folder: the folder named by "base_dir.txt" in it (decoded, one
// trailing line feed removed) when that file exists, else the program folder itself.
std::string base_folder_from(const std::string& program_folder);

// Test hook: makes the mount table take program_folder in place of the one the platform reports (a
// "base_dir.txt" in it is still honoured). Returns false, and changes nothing, once the mounts exist.
bool set_program_folder_for_testing(const std::string& program_folder);

}  // namespace fenmoor::fs
