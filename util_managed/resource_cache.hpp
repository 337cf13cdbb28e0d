#pragma once
// The resource cache: every loaded resource (sprites, tile maps, tile sets) kept once in memory,
// keyed by its interned name, in one typed cache per resource type.
//
// An entry counts two kinds of users. Handles are long-lived references that keep the entry but do
// not need its data (a level's tile map); locks are users that need the loaded data now. The data is
// loaded by the first lock and then stays for the rest of the run: nothing is evicted during play,
// so an entry pointer stays valid until resource_cache::clear at shutdown. There the cache discards
// unsaved changes, purges every entry and reports each one still counted as a dangling reference.
//
// A cacheable type T derives from resource_base<T, qstring>, is movable and destructible, and has
//   static T T::load(resource_cache& cache, qstring name);
// which reads its files relative to cache.project_path() and throws on any failure.
//
// Main thread only; the counts are plain integers.

#include <cstdint>
#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include <boost/unordered_map.hpp>

#include "util/fs/path.hpp"
#include "util/qstring.hpp"

namespace fenmoor {

// Tags a type as a resource keyed by Key. No virtual operations, no data.
template <class T, class Key>
struct resource_base {
  using key_type = Key;
};

class resource_cache;

namespace resource_cache_detail {

class typed_resource_cache_base {
public:
  typed_resource_cache_base() = default;
  typed_resource_cache_base(const typed_resource_cache_base&) = delete;
  typed_resource_cache_base& operator=(const typed_resource_cache_base&) = delete;
  virtual ~typed_resource_cache_base();

  // One pass over the entries; true when anything changed. With unload, drops the data of every
  // entry without locks and erases those without handles too.
  virtual bool purge(bool unload) = 0;
  // Clears every modified flag, logging each; true when some entry was modified.
  virtual bool discard_changes() = 0;
  // Logs every entry whose handles or locks are not zero.
  virtual void check_dangling_references() = 0;
};

// The log lines of the typed caches, out of line.
void report_discarded(const qstring& name);
void report_dangling(const qstring& name, const std::type_info& type, std::int32_t handles,
                     std::int32_t locks);
void report_destructor_exception() noexcept;
[[noreturn]] void fail_unbalanced(const char* what, const qstring& name);

template <class T>
class typed_resource_cache final : public typed_resource_cache_base {
public:
  struct entry {
    entry(const qstring& key, resource_cache* cache) : name(key), owner(cache) {}

    bool loaded() const noexcept { return resource.has_value(); }
    // The data; only while the caller holds a lock.
    T& get() noexcept { return *resource; }
    const T& get() const noexcept { return *resource; }

    std::optional<T> resource;  // present while loaded
    qstring name;               // same as the key
    resource_cache* owner;      // passed to the loader
    std::int32_t locks = 0;     // users that need the data now
    std::int32_t handles = 0;   // long-lived references that keep the entry
    bool modified = false;      // the resource holds changes that were not saved (tools set it)
  };

  explicit typed_resource_cache(resource_cache* cache) : owner_(cache) {}
  ~typed_resource_cache() override {
    try {
      check_dangling_references();
    } catch (...) {
      report_destructor_exception();
    }
  }

  // The entry of the name, created unloaded and uncounted on the first request.
  entry& find(const qstring& name) { return entries_.try_emplace(name, name, owner_).first->second; }
  std::size_t size() const noexcept { return entries_.size(); }

  // Adds one lock and loads the data when it is not loaded. When the load throws, the lock is
  // undone, e is set to null and the exception propagates; the entry stays, unloaded, and the next
  // acquire tries again.
  static void acquire(entry*& e) {
    ++e->locks;
    if (e->resource) return;
    try {
      T loaded = T::load(*e->owner, qstring(e->name));
      e->resource.reset();
      e->resource.emplace(std::move(loaded));
    } catch (...) {
      --e->locks;
      e = nullptr;
      throw;
    }
  }
  // Removes one lock; the data stays loaded.
  static void release(entry* e) {
    if (e->locks <= 0) fail_unbalanced("released", e->name);
    --e->locks;
  }
  static void add_handle(entry* e) noexcept { ++e->handles; }
  static void drop_handle(entry* e) {
    if (e->handles <= 0) fail_unbalanced("dropped", e->name);
    --e->handles;
  }

  bool purge(bool unload) override {
    bool changed = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
      entry& e = it->second;
      if (e.locks == 0) {
        if (e.modified) {
          report_discarded(e.name);
          e.modified = false;
          changed = true;
        }
        if (unload) {
          e.resource.reset();
          changed = true;
          it = e.handles == 0 ? entries_.erase(it) : std::next(it);
          continue;
        }
        if (e.handles == 0 && !e.resource) {
          it = entries_.erase(it);
          changed = true;
          continue;
        }
      }
      ++it;
    }
    return changed;
  }

  bool discard_changes() override {
    bool any = false;
    for (auto& [name, e] : entries_) {
      if (!e.modified) continue;
      report_discarded(e.name);
      e.modified = false;
      any = true;
    }
    return any;
  }

  void check_dangling_references() override {
    for (const auto& [name, e] : entries_)
      if (e.handles != 0 || e.locks != 0) report_dangling(e.name, typeid(T), e.handles, e.locks);
  }

private:
  resource_cache* owner_;
  // Interned names compare by identity and hash with the hash they carry. Node-based, so entry
  // addresses survive every insertion.
  boost::unordered_map<qstring, entry> entries_;
};

}  // namespace resource_cache_detail

class resource_cache {
public:
  template <class T>
  using typed_cache = resource_cache_detail::typed_resource_cache<T>;
  template <class T>
  using entry = typename typed_cache<T>::entry;

  // The process-wide cache, made on first use with a copy of the global project path. Making it
  // registers an exit step: a full collection of the garbage collector (when one runs), so that
  // script objects release the resources they hold, then clear.
  static resource_cache& instance();

  // An own cache, for tools and tests; the game uses instance().
  explicit resource_cache(fs::path project_path);
  // Destroys every typed cache (each reports what is still counted).
  ~resource_cache();
  resource_cache(const resource_cache&) = delete;
  resource_cache& operator=(const resource_cache&) = delete;

  // Where loaders read their files.
  const fs::path& project_path() const noexcept { return project_path_; }

  // The typed cache of T, made on first use.
  template <class T>
  typed_cache<T>& cache() {
    auto& slot = caches_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_unique<typed_cache<T>>(this);
    return static_cast<typed_cache<T>&>(*slot);
  }

  // The entry of the name with one lock added, loaded by the first lock. A failing load throws with
  // the lock undone.
  template <class T>
  entry<T>* get(const qstring& name) {
    entry<T>* e = &cache<T>().find(name);
    typed_cache<T>::acquire(e);
    return e;
  }
  // The entry of the name with one handle added; nothing is loaded.
  template <class T>
  entry<T>* get_handle(const qstring& name) {
    entry<T>* e = &cache<T>().find(name);
    typed_cache<T>::add_handle(e);
    return e;
  }

  // Shutdown: discards unsaved changes, runs purge passes while any reports a change (at most 16),
  // reports dangling references, then destroys every typed cache (which reports them again).
  void clear();

  std::size_t typed_cache_count() const noexcept { return caches_.size(); }

private:
  boost::unordered_map<std::type_index, std::unique_ptr<resource_cache_detail::typed_resource_cache_base>,
                       std::hash<std::type_index>>
      caches_;
  fs::path project_path_;
};

// A lock on a cache entry, released when the guard goes. Empty when default-made or moved from.
template <class T>
class resource_lock {
public:
  resource_lock() = default;
  resource_lock(resource_cache& cache, const qstring& name) : entry_(cache.get<T>(name)) {}
  // Adopts a lock the caller already holds.
  explicit resource_lock(resource_cache::entry<T>* locked) noexcept : entry_(locked) {}
  resource_lock(resource_lock&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
  resource_lock& operator=(resource_lock&& other) noexcept {
    if (this != &other) {
      reset();
      entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
  }
  ~resource_lock() { reset(); }

  void reset() noexcept {
    if (entry_) resource_cache::typed_cache<T>::release(std::exchange(entry_, nullptr));
  }
  explicit operator bool() const noexcept { return entry_ != nullptr; }
  T& operator*() const noexcept { return entry_->get(); }
  T* operator->() const noexcept { return &entry_->get(); }
  resource_cache::entry<T>* entry() const noexcept { return entry_; }

private:
  resource_cache::entry<T>* entry_ = nullptr;
};

// A handle on a cache entry, dropped when it goes. Copying adds a handle.
template <class T>
class resource_handle {
public:
  resource_handle() = default;
  resource_handle(resource_cache& cache, const qstring& name) : entry_(cache.get_handle<T>(name)) {}
  resource_handle(const resource_handle& other) noexcept : entry_(other.entry_) {
    if (entry_) resource_cache::typed_cache<T>::add_handle(entry_);
  }
  resource_handle(resource_handle&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
  resource_handle& operator=(resource_handle other) noexcept {
    std::swap(entry_, other.entry_);
    return *this;
  }
  ~resource_handle() { reset(); }

  void reset() noexcept {
    if (entry_) resource_cache::typed_cache<T>::drop_handle(std::exchange(entry_, nullptr));
  }
  explicit operator bool() const noexcept { return entry_ != nullptr; }
  // Locks the entry (loading it on the first lock); throws what the load throws.
  resource_lock<T> lock() const {
    resource_cache::entry<T>* e = entry_;
    resource_cache::typed_cache<T>::acquire(e);
    return resource_lock<T>(e);
  }
  resource_cache::entry<T>* entry() const noexcept { return entry_; }

private:
  resource_cache::entry<T>* entry_ = nullptr;
};

}  // namespace fenmoor
