#pragma once
// Managed objects and the counted pointers that own them.
//
// Every object that may take part in a reference cycle derives from managed_object and is owned
// through base_ptr / gc_ptr<T>, which keep an intrusive, non-atomic 64-bit count: managed objects
// belong to the main thread. When the count reaches zero the object is finalized (its weak block is
// cleared and its outgoing references dropped) and then deleted, unless finalize stored a new
// reference to it, in which case it lives on and a warning is logged.
//
// A new object starts untracked, holding one construction reference. Until it is handed to the
// garbage collector (garbage_collector::track, which gives that reference up), the object records
// the address of every pointer that refers to it, so that if it dies untracked (an embedded, local
// or static object, or one whose construction failed half way) every such pointer is cleared
// instead of dangling. Tracked objects carry no per-pointer cost.
//
// The collector sees references only through visit_references: every class that holds pointers to
// managed objects must hand each of them (null ones included) to the visitor.
//
// Memory: managed objects are made and freed in great numbers (a script's lists, dicts and frames),
// often a whole structure at once, which overflows the C library's small per-thread caches. Objects
// of up to object_cache_max_size bytes therefore come from per-thread free lists, one per 16-byte
// size class, which keep up to object_cache_max_bytes per thread; an object freed on another thread
// (the save writer, the audio thread) goes to that thread's lists. A thread's lists are given back
// when it ends. The sanitized builds use the C++ allocator directly, so that a use after free is
// still found.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace fenmoor {

class managed_object;
class base_ptr;
class garbage_collector;

// A visitor of references: called once for each pointer an object holds.
using reference_visitor = void (*)(base_ptr&);

// Shared between an object and its weak holders. count: the holders (the object while alive, plus
// each weak reference); object: null once the object has been finalized or destroyed.
struct weak_block {
  std::uint64_t count;
  managed_object* object;
};

// Drops one holder of a weak block and frees the block with its last holder. Null does nothing.
void release_weak_block(weak_block* block) noexcept;

namespace detail {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t object_cache_max_size = 0;
#else
inline constexpr std::size_t object_cache_max_size = 256;
#endif
inline constexpr std::size_t object_cache_max_bytes = std::size_t{4} << 20;
inline constexpr std::size_t object_cache_classes = object_cache_max_size / 16 + 1;

// One thread's free lists: head[c] links free blocks of c * 16 bytes through their first word.
struct object_cache {
  void* head[object_cache_classes];
  std::size_t bytes;  // in the lists
  // 0: not used yet on this thread; 1: open; 2: the thread is ending (blocks go straight back).
  unsigned char state;
};
extern constinit thread_local object_cache thread_object_cache;

// The slow half of freeing into the cache: opens it on first use, or hands the block back.
void object_cache_put_slow(void* p, std::size_t size_class) noexcept;

// The set of pointer addresses an untracked object records. Small sets (the usual one or two
// pointers between construction and registration) live inline without allocating; larger ones use
// an open-addressed table.
class pointer_set {
public:
  pointer_set() noexcept { inline_[0] = inline_[1] = nullptr; }
  pointer_set(const pointer_set&) = delete;
  pointer_set& operator=(const pointer_set&) = delete;
  ~pointer_set() {
    if (capacity_) free_table();
  }

  bool empty() const noexcept { return size_ == 0; }
  std::size_t size() const noexcept { return size_; }
  bool contains(const base_ptr* p) const noexcept;
  // Adds an address (an address already present is left alone). May throw std::bad_alloc, and
  // then the set is unchanged.
  void insert(base_ptr* p);
  // Removes an address; an absent one is ignored.
  void erase(const base_ptr* p) noexcept;
  // Swaps a present address for another one; never allocates.
  void replace(const base_ptr* from, base_ptr* to) noexcept;
  // Some element, or null when empty.
  base_ptr* any() const noexcept;
  // Empties the set and frees its storage.
  void clear() noexcept;

private:
  static constexpr std::uint32_t inline_capacity = 2;

  std::size_t find_slot(const base_ptr* p) const noexcept;
  void place(base_ptr* p) noexcept;
  void grow();
  void free_table() noexcept;

  union {
    base_ptr* inline_[inline_capacity];
    base_ptr** table_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;  // 0: inline storage; otherwise the table's slot count (a power of 2)
};

}  // namespace detail

class managed_object {
public:
  // gc_refs values outside a collection. Both fit in 32 bits; the field is 64 bits wide and a
  // collection uses values below TRACKED as working counts.
  static constexpr std::uint64_t UNTRACKED = 4294967295u;
  static constexpr std::uint64_t TRACKED = 4294967294u;

  managed_object() noexcept : gc_prev(this), gc_next(this) {}

  // From the thread's free list of the object's size class (see the top of this file).
  static void* operator new(std::size_t size) {
    const std::size_t c = (size + 15) / 16;
    if (c < detail::object_cache_classes) {
      detail::object_cache& cache = detail::thread_object_cache;
      if (void* p = cache.head[c]) {
        cache.head[c] = *static_cast<void**>(p);
        cache.bytes -= c * 16;
        return p;
      }
      return ::operator new(c * 16);
    }
    return ::operator new(size);
  }
  static void operator delete(void* p, std::size_t size) noexcept {
    const std::size_t c = (size + 15) / 16;
    if (c < detail::object_cache_classes) {
      detail::object_cache& cache = detail::thread_object_cache;
      if (cache.state == 1 && cache.bytes < detail::object_cache_max_bytes) [[likely]] {
        *static_cast<void**>(p) = cache.head[c];
        cache.head[c] = p;
        cache.bytes += c * 16;
        return;
      }
      detail::object_cache_put_slow(p, c);
      return;
    }
    ::operator delete(p);
  }
  // Over-aligned classes bypass the lists.
  static void* operator new(std::size_t size, std::align_val_t alignment) {
    return ::operator new(size, alignment);
  }
  static void operator delete(void* p, std::size_t size, std::align_val_t alignment) noexcept {
    ::operator delete(p, size, alignment);
  }
  // A copy is a new object: it gets a fresh header, never the original's links or count.
  managed_object(const managed_object&) noexcept : managed_object() {}
  managed_object& operator=(const managed_object&) noexcept { return *this; }

  // "<address> of type <run-time type name>", for log messages.
  virtual std::string describe() const;
  // Clears every recorded pointer of an untracked object, clears the weak block and leaves the
  // collector ring. The derived classes' own pointer members release themselves.
  virtual ~managed_object();
  // Hands every base_ptr member to the visitor. The base holds none.
  virtual void visit_references(reference_visitor visitor);
  // Clears the weak block, then drops every outgoing reference (visit_references with
  // release_reference_visitor). Overrides do their own clean-up and end with this; it may run more
  // than once for one object.
  virtual void finalize();

  // Drops one count held without a pointer (the construction reference); at zero the object is
  // finalized and deleted unless finalize revived it.
  void release() {
    if (--ref_count == 0) dispose();
  }
  // The object's weak block with one more holder, created on first use.
  fenmoor::weak_block* make_weak();

  bool is_untracked() const noexcept { return gc_refs == UNTRACKED; }

  // The header. Only the object model and the collector write these.
  managed_object* gc_prev;  // ring neighbours; the object itself when in no ring
  managed_object* gc_next;
  std::uint64_t ref_count = 1;
  std::uint64_t gc_refs = UNTRACKED;
  fenmoor::weak_block* weak_block = nullptr;
  detail::pointer_set tracked_pointers;  // while untracked: every base_ptr pointing here

private:
  friend class base_ptr;
  friend class garbage_collector;

  // The count has reached zero: finalize, then delete unless revived.
  void dispose();
  void clear_weak_block() noexcept;
};

// The counted pointers' common paths (copy, move, destruction) are forced inline: they run for
// nearly every value a script touches, and a call costs as much as the work. The rare paths
// (untracked objects, the last release) stay out of line.
#define FENMOOR_PTR_INLINE [[gnu::always_inline]] inline

// Untyped counted pointer. Every non-null base_ptr holds one count of its object.
class base_ptr {
public:
  constexpr base_ptr() noexcept = default;
  constexpr base_ptr(std::nullptr_t) noexcept {}
  FENMOOR_PTR_INLINE base_ptr(managed_object* o) : object(o) { acquire(); }
  FENMOOR_PTR_INLINE base_ptr(const base_ptr& other) : object(other.object) { acquire(); }
  FENMOOR_PTR_INLINE base_ptr(base_ptr&& other) noexcept : object(other.object) { take_over(other); }
  FENMOOR_PTR_INLINE ~base_ptr() {
    if (object) release_object(object, this);
  }

  base_ptr& operator=(const base_ptr& other) {
    assign(other.object);
    return *this;
  }
  // Inline when the pointers hold different objects and the new one is tracked (the usual case).
  FENMOOR_PTR_INLINE base_ptr& operator=(base_ptr&& other) {
    managed_object* const old = object;
    managed_object* const o = other.object;
    if (old == o || (o && o->gc_refs == managed_object::UNTRACKED)) [[unlikely]]
      return move_assign_slow(other);
    object = o;
    other.object = nullptr;
    if (old) release_object(old, this);
    return *this;
  }
  base_ptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // Points at o. The count on o is taken before the old object's count is dropped, so assigning a
  // pointer to itself, or to an object only the old one kept alive, is safe.
  FENMOOR_PTR_INLINE void assign(managed_object* o) {
    if (o == object) return;
    if (o && o->gc_refs == managed_object::UNTRACKED) [[unlikely]] {
      assign_untracked(o);
      return;
    }
    managed_object* const old = object;
    if (o) ++o->ref_count;
    object = o;
    // Released last: finalizing the old object may free the memory this pointer lives in.
    if (old) release_object(old, this);
  }
  // Drops the reference; the pointer reads null from the moment its old object is released.
  FENMOOR_PTR_INLINE void reset() {
    if (!object) return;
    managed_object* const old = object;
    object = nullptr;
    release_object(old, this);
  }
  // Exchanges the objects of the two pointers; no count changes.
  void swap(base_ptr& other) noexcept {
    managed_object* const mine = object;
    managed_object* const theirs = other.object;
    if (mine == theirs) return;
    if (mine && mine->gc_refs == managed_object::UNTRACKED) mine->tracked_pointers.replace(this, &other);
    if (theirs && theirs->gc_refs == managed_object::UNTRACKED) theirs->tracked_pointers.replace(&other, this);
    object = theirs;
    other.object = mine;
  }

  managed_object* get() const noexcept { return object; }
  managed_object* operator->() const noexcept { return object; }
  managed_object& operator*() const noexcept { return *object; }
  explicit operator bool() const noexcept { return object != nullptr; }

  friend bool operator==(const base_ptr& a, const base_ptr& b) noexcept { return a.object == b.object; }
  friend std::strong_ordering operator<=>(const base_ptr& a, const base_ptr& b) noexcept {
    return std::compare_three_way{}(a.object, b.object);
  }
  friend bool operator==(const base_ptr& a, const managed_object* b) noexcept { return a.object == b; }
  friend std::strong_ordering operator<=>(const base_ptr& a, const managed_object* b) noexcept {
    return std::compare_three_way{}(static_cast<const managed_object*>(a.object), b);
  }
  friend bool operator==(const base_ptr& a, std::nullptr_t) noexcept { return a.object == nullptr; }
  friend std::size_t hash_value(const base_ptr& p) noexcept {
    return std::hash<const void*>{}(p.object);
  }

protected:
  managed_object* object = nullptr;

private:
  friend class managed_object;
  friend class garbage_collector;

  FENMOOR_PTR_INLINE void acquire() {
    if (!object) return;
    if (object->gc_refs == managed_object::UNTRACKED) [[unlikely]] record();
    ++object->ref_count;
  }
  // Enters this pointer in its untracked object's set, or nulls it and rethrows.
  [[gnu::noinline]] void record();
  FENMOOR_PTR_INLINE void take_over(base_ptr& other) noexcept {
    if (object && object->gc_refs == managed_object::UNTRACKED) [[unlikely]]
      object->tracked_pointers.replace(&other, this);
    other.object = nullptr;
  }
  base_ptr& move_assign_slow(base_ptr& other);
  void assign_untracked(managed_object* o);
  FENMOOR_PTR_INLINE static void release_object(managed_object* o, const base_ptr* from) {
    if (o->gc_refs == managed_object::UNTRACKED) [[unlikely]] o->tracked_pointers.erase(from);
    if (--o->ref_count == 0) [[unlikely]] o->dispose();
  }
};

// The visitor that finalization uses: drops the visited reference and nulls the pointer.
void release_reference_visitor(base_ptr& p);

// Typed counted pointer to a T derived from managed_object.
template <class T>
class gc_ptr : public base_ptr {
public:
  using element_type = T;

  constexpr gc_ptr() noexcept = default;
  constexpr gc_ptr(std::nullptr_t) noexcept {}
  FENMOOR_PTR_INLINE gc_ptr(T* p) : base_ptr(static_cast<managed_object*>(p)) {}
  FENMOOR_PTR_INLINE gc_ptr(const gc_ptr& other) : base_ptr(other) {}
  FENMOOR_PTR_INLINE gc_ptr(gc_ptr&& other) noexcept : base_ptr(std::move(other)) {}
  FENMOOR_PTR_INLINE ~gc_ptr() = default;
  template <class U>
    requires std::is_convertible_v<U*, T*>
  FENMOOR_PTR_INLINE gc_ptr(const gc_ptr<U>& other) : base_ptr(other) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  FENMOOR_PTR_INLINE gc_ptr(gc_ptr<U>&& other) noexcept : base_ptr(std::move(other)) {}
  // From a pointer of another static type: a run-time cast, null when the object is no T.
  explicit gc_ptr(const base_ptr& other) : base_ptr(cast_from(other.get())) {}

  gc_ptr& operator=(const gc_ptr&) = default;
  FENMOOR_PTR_INLINE gc_ptr& operator=(gc_ptr&& other) {
    base_ptr::operator=(std::move(other));
    return *this;
  }
  gc_ptr& operator=(T* p) {
    assign(static_cast<managed_object*>(p));
    return *this;
  }
  gc_ptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  gc_ptr& operator=(const gc_ptr<U>& other) {
    assign(other.get());
    return *this;
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  gc_ptr& operator=(gc_ptr<U>&& other) {
    base_ptr::operator=(std::move(other));
    return *this;
  }

  T* get() const noexcept { return static_cast<T*>(object); }
  T* operator->() const noexcept { return get(); }
  T& operator*() const noexcept { return *get(); }

private:
  static managed_object* cast_from(managed_object* o) {
    T* t = o ? dynamic_cast<T*>(o) : nullptr;
    return t;
  }
};

template <class T>
gc_ptr<T> dynamic_pointer_cast(const base_ptr& p) {
  return gc_ptr<T>(p);
}
template <class T>
gc_ptr<T> static_pointer_cast(const base_ptr& p) {
  return gc_ptr<T>(static_cast<T*>(p.get()));
}

// Moves [first, last) into raw storage at dest, leaving the sources null; returns the end of the
// destination range. Moving never allocates, so it cannot fail half way.
template <class Ptr>
  requires std::is_base_of_v<base_ptr, Ptr>
Ptr* uninitialized_move_gc_ptrs(Ptr* first, Ptr* last, Ptr* dest) noexcept {
  for (; first != last; ++first, ++dest) ::new (static_cast<void*>(dest)) Ptr(std::move(*first));
  return dest;
}

// A weak reference: reads null once its object is finalized or destroyed, and keeps only the
// shared block alive, never the object.
template <class T>
class weak_gc_ptr {
public:
  weak_gc_ptr() noexcept = default;
  weak_gc_ptr(T* o) : block_(o ? static_cast<managed_object*>(o)->make_weak() : nullptr) {}
  weak_gc_ptr(const gc_ptr<T>& p) : weak_gc_ptr(p.get()) {}
  weak_gc_ptr(const weak_gc_ptr& other) noexcept : block_(other.block_) {
    if (block_) ++block_->count;
  }
  weak_gc_ptr(weak_gc_ptr&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~weak_gc_ptr() { release_weak_block(block_); }

  weak_gc_ptr& operator=(weak_gc_ptr other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }

  // The object, or null when it is gone.
  T* get() const noexcept { return block_ && block_->object ? static_cast<T*>(block_->object) : nullptr; }
  // A counted pointer to the object, or null when it is gone.
  gc_ptr<T> lock() const { return gc_ptr<T>(get()); }
  bool expired() const noexcept { return get() == nullptr; }
  void reset() noexcept { release_weak_block(std::exchange(block_, nullptr)); }
  fenmoor::weak_block* block() const noexcept { return block_; }

private:
  fenmoor::weak_block* block_ = nullptr;
};

}  // namespace fenmoor

#undef FENMOOR_PTR_INLINE

template <>
struct std::hash<fenmoor::base_ptr> {
  std::size_t operator()(const fenmoor::base_ptr& p) const noexcept { return std::hash<const void*>{}(p.get()); }
};
template <class T>
struct std::hash<fenmoor::gc_ptr<T>> {
  std::size_t operator()(const fenmoor::gc_ptr<T>& p) const noexcept {
    return std::hash<const void*>{}(static_cast<const fenmoor::base_ptr&>(p).get());
  }
};
