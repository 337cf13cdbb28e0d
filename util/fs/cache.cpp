#include "util/fs/cache.hpp"

#include "util/fs/dir_archive.hpp"
#include "util/fs/res_archive.hpp"
#include "util/log.hpp"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>

#include <boost/exception/info.hpp>
#include <boost/functional/hash.hpp>
#include <boost/make_shared.hpp>
#include <boost/unordered_map.hpp>
#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace fenmoor::fs {

namespace {

// One weak entry per path text ever asked for; an entry whose node has died is reused when the same
// text is asked for again.
struct node_table {
  std::mutex mutex;
  boost::unordered_map<std::string, boost::weak_ptr<node>, boost::hash<std::string>> nodes;
};

node_table& the_node_table() {
  static node_table table;
  return table;
}

struct mount_table {
  std::mutex mutex;
  boost::unordered_map<std::string, boost::shared_ptr<node>, boost::hash<std::string>> mounts;
  bool mounted = false;
  std::optional<std::string> program_folder_override;

  void mount(const std::string& name, boost::shared_ptr<fs::archive> mounted_archive) {
    mounts[name] = boost::make_shared<node>(name, std::move(mounted_archive));
  }
};

mount_table& the_mount_table() {
  static mount_table table;
  return table;
}

std::string platform_program_folder() {
  if (const char* base = SDL_GetBasePath()) return base;
  // Without a program folder BASE falls back to the current folder.
  log_warning("Cannot find the program's folder (%s); using the current folder.", SDL_GetError());
  return std::string();
}

// Called with the node table's mutex held (lock order: node table, then mount table).
boost::shared_ptr<node> find_mount(const std::string& name) {
  mount_table& table = the_mount_table();
  std::lock_guard lock(table.mutex);
  if (!table.mounted) {
    // Set first: when reading "base_dir.txt" fails, the table stays without BASE rather than
    // trying again on every lookup.
    table.mounted = true;
    table.mount("ROOT", boost::make_shared<dir_archive>("/"));
    table.mount("PWD", boost::make_shared<dir_archive>(""));
    const std::string program =
        table.program_folder_override ? *table.program_folder_override : platform_program_folder();
    table.mount("BASE", boost::make_shared<dir_archive>(base_folder_from(program)));
  }
  const auto it = table.mounts.find(name);
  return it == table.mounts.end() ? boost::shared_ptr<node>() : it->second;
}

// Removes "<component>/.." where the first "/.." of the text allows it, as often as it does.
std::string fold_parent_references(std::string text) {
  for (;;) {
    if (text.size() <= 2) return text;
    const std::size_t pos = text.find("/..");
    if (pos == std::string::npos || pos == 0) return text;
    if (pos + 3 != text.size() && text[pos + 3] != '/') return text;
    const std::size_t previous = text.rfind('/', pos - 1);
    if (previous == std::string::npos) return text;
    text = text.substr(0, previous) + text.substr(pos + 3);
  }
}

// Called with the node table's mutex held; recursion depth is bounded by the caller's depth test.
boost::shared_ptr<node> get_node_locked(node_table& table, const std::string& raw_text) {
  if (raw_text.empty()) return {};
  const std::string text = fold_parent_references(raw_text);
  if (text.empty()) return {};

  if (const auto it = table.nodes.find(text); it != table.nodes.end())
    if (boost::shared_ptr<node> existing = it->second.lock()) return existing;

  boost::shared_ptr<node> result;
  const std::size_t slash = text.rfind('/');
  if (slash != std::string::npos) {
    boost::shared_ptr<node> parent = get_node_locked(table, text.substr(0, slash));
    result = boost::make_shared<node>(std::move(parent), text.substr(slash + 1), text);
  } else {
    result = find_mount(text);
  }
  table.nodes[text] = result;
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

node::node(boost::shared_ptr<node> parent_node, std::string node_name, std::string text)
    : parent(std::move(parent_node)), name(std::move(node_name)), full_path(std::move(text)) {}

node::node(std::string mount_name, boost::shared_ptr<fs::archive> mounted)
    : name(mount_name), full_path(mount_name), own_archive(std::move(mounted)) {
  resolved_.store(true, std::memory_order_release);
  archive_tried_.store(true, std::memory_order_release);
}

void node::resolve() {
  if (resolved_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  // Tested again under the lock, so that the fields are written once and never change after the
  // flag has published them.
  if (resolved_.load(std::memory_order_relaxed)) return;
  if (parent) {
    parent->open_as_archive();
    if (parent->own_archive) {
      archive = parent->own_archive;
      inner_name = name;
    } else {
      archive = parent->archive;
      // Names inside an archive never start with "/": below an empty component next to an archive
      // root (BASE//x) the name is "x", not "/x", which a folder archive would take as absolute and
      // so leave its folder.
      inner_name = parent->inner_name.empty() ? name : parent->inner_name + "/" + name;
    }
  }
  resolved_.store(true, std::memory_order_release);
}

void node::open_as_archive() {
  if (archive_tried_.load(std::memory_order_acquire)) return;
  resolve();
  std::lock_guard lock(mutex_);
  if (archive_tried_.load(std::memory_order_relaxed)) return;
  auto candidate = boost::make_shared<res_archive>();
  try {
    std::unique_ptr<std::streambuf> buffer = open_streambuf(open_mode::read);
    log_debug("Opening res_archive");
    candidate->open(std::move(buffer));
    if (candidate->is_open()) own_archive = std::move(candidate);
  } catch (const file_not_found&) {
    // No containing archive, no such file, or a folder: the node is simply no archive.
  }
  archive_tried_.store(true, std::memory_order_release);
}

std::unique_ptr<std::streambuf> node::open_streambuf(std::uint8_t mode) {
  resolve();
  if (!archive) FENMOOR_THROW(file_not_found(full_path));
  return archive->open_streambuf(inner_name, mode);
}

std::string node::read() {
  resolve();
  if (!archive) FENMOOR_THROW(file_not_found(full_path));
  std::string out;
  archive->read(inner_name, out);
  return out;
}

void node::write(const std::string& data) {
  resolve();
  if (!archive) FENMOOR_THROW(file_not_found(full_path));
  archive->write(inner_name, data);
}

listing node::list() {
  open_as_archive();
  if (own_archive) return own_archive->list_folder(std::string());
  if (archive) return archive->list_folder(inner_name);
  return {};
}

// ---------------------------------------------------------------------------------------------
// The node table

boost::shared_ptr<node> get_node(const std::string& text) {
  if (text.empty()) return {};
  // Each component is one level of recursion here and one nested destructor when the chain dies:
  // a name from damaged data must not be able to exhaust the stack.
  if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '/')) >= max_node_depth)
    FENMOOR_THROW(data_error("Path has too many components") << file_name_info(text.substr(0, 256)));
  node_table& table = the_node_table();
  std::lock_guard lock(table.mutex);
  return get_node_locked(table, text);
}

boost::shared_ptr<node> get_mount(const std::string& name) {
  if (name.find('/') != std::string::npos) return {};
  return get_node(name);
}

void finish_archive_writes() {
  // The archives are gathered under the table's lock and waited for outside it: a wait may last as
  // long as a write does, and nothing else should stop looking up nodes meanwhile.
  std::vector<boost::shared_ptr<fs::archive>> archives;
  {
    node_table& table = the_node_table();
    std::lock_guard lock(table.mutex);
    for (const auto& entry : table.nodes) {
      const boost::shared_ptr<node> n = entry.second.lock();
      if (n && n->is_archive_tried() && n->own_archive) archives.push_back(n->own_archive);
    }
  }
  for (const boost::shared_ptr<fs::archive>& a : archives) a->flush();
}

void flush_all_archives() {
  try {
    finish_archive_writes();
    log_info("Shutting down...");
  } catch (...) {
    log_current_exception();
  }
}

void stop_archive_writers() {
  node_table& table = the_node_table();
  std::lock_guard lock(table.mutex);
  for (const auto& entry : table.nodes) {
    const boost::shared_ptr<node> n = entry.second.lock();
    if (!n || !n->is_archive_tried()) continue;
    if (auto* folder = dynamic_cast<dir_archive*>(n->own_archive.get())) folder->stop_worker_thread();
  }
}

std::string base_folder_from(const std::string& program_folder) {
  dir_archive program(program_folder);
  if (!program.exists("base_dir.txt")) return program_folder;
  std::string bytes;
  program.read("base_dir.txt", bytes);
  std::string text = decode_text(bytes);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool set_program_folder_for_testing(const std::string& program_folder) {
  mount_table& table = the_mount_table();
  std::lock_guard lock(table.mutex);
  if (table.mounted) return false;
  table.program_folder_override = program_folder;
  return true;
}

}  // namespace fenmoor::fs
