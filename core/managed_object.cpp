#include "core/managed_object.hpp"

#include <bit>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "util/log.hpp"

namespace fenmoor {

// ---------------------------------------------------------------------------------------------
// pointer_set

namespace detail {

constinit thread_local object_cache thread_object_cache{};

namespace {

// Gives a thread's free lists back when the thread ends; made on the thread's first free.
struct object_cache_closer {
  ~object_cache_closer() {
    object_cache& cache = thread_object_cache;
    cache.state = 2;
    for (void*& head : cache.head) {
      while (void* p = head) {
        head = *static_cast<void**>(p);
        ::operator delete(p);
      }
    }
    cache.bytes = 0;
  }
};

}  // namespace

void object_cache_put_slow(void* p, std::size_t size_class) noexcept {
  object_cache& cache = thread_object_cache;
  if (cache.state == 0) {
    // Constructing the thread_local registers its destructor for this thread's end.
    static thread_local object_cache_closer closer;
    (void)closer;
    cache.state = 1;
  }
  if (cache.state == 1 && cache.bytes < object_cache_max_bytes) {
    *static_cast<void**>(p) = cache.head[size_class];
    cache.head[size_class] = p;
    cache.bytes += size_class * 16;
    return;
  }
  ::operator delete(p);
}

namespace {

std::size_t home_slot(const base_ptr* p, std::uint32_t capacity) noexcept {
  // Fibonacci hashing of the address; its low bits are always zero.
  const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p) >> 3);
  const int shift = 64 - std::countr_zero(capacity);
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
}

}  // namespace

std::size_t pointer_set::find_slot(const base_ptr* p) const noexcept {
  const std::size_t mask = capacity_ - 1;
  for (std::size_t i = home_slot(p, capacity_);; i = (i + 1) & mask) {
    if (table_[i] == p || table_[i] == nullptr) return i;
  }
}

bool pointer_set::contains(const base_ptr* p) const noexcept {
  if (capacity_ == 0) {
    for (std::uint32_t i = 0; i < size_; ++i)
      if (inline_[i] == p) return true;
    return false;
  }
  return table_[find_slot(p)] == p;
}

void pointer_set::place(base_ptr* p) noexcept {
  table_[find_slot(p)] = p;
  ++size_;
}

void pointer_set::grow() {
  const std::uint32_t new_capacity = capacity_ ? capacity_ * 2 : 8;
  base_ptr** fresh = new base_ptr*[new_capacity]();
  base_ptr** old_table = nullptr;
  base_ptr* old_inline[inline_capacity] = {nullptr, nullptr};
  if (capacity_) {
    old_table = table_;
  } else {
    old_inline[0] = inline_[0];
    old_inline[1] = inline_[1];
  }
  const std::uint32_t old_capacity = capacity_;
  const std::uint32_t old_size = size_;
  table_ = fresh;
  capacity_ = new_capacity;
  size_ = 0;
  if (old_capacity == 0) {
    for (std::uint32_t i = 0; i < old_size; ++i) place(old_inline[i]);
  } else {
    for (std::uint32_t i = 0; i < old_capacity; ++i)
      if (old_table[i]) place(old_table[i]);
    delete[] old_table;
  }
}

void pointer_set::insert(base_ptr* p) {
  if (contains(p)) return;
  if (capacity_ == 0) {
    if (size_ < inline_capacity) {
      inline_[size_++] = p;
      return;
    }
    grow();
  } else if ((size_ + 1) * 2 > capacity_) {
    grow();
  }
  place(p);
}

void pointer_set::erase(const base_ptr* p) noexcept {
  if (capacity_ == 0) {
    for (std::uint32_t i = 0; i < size_; ++i) {
      if (inline_[i] == p) {
        inline_[i] = inline_[--size_];
        inline_[size_] = nullptr;
        return;
      }
    }
    return;
  }
  std::size_t hole = find_slot(p);
  if (table_[hole] != p) return;
  // Backward-shift deletion keeps every probe sequence unbroken without tombstones.
  const std::size_t mask = capacity_ - 1;
  for (std::size_t j = (hole + 1) & mask; table_[j]; j = (j + 1) & mask) {
    const std::size_t home = home_slot(table_[j], capacity_);
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (!stays) {
      table_[hole] = table_[j];
      hole = j;
    }
  }
  table_[hole] = nullptr;
  --size_;
}

void pointer_set::replace(const base_ptr* from, base_ptr* to) noexcept {
  if (capacity_ == 0) {
    for (std::uint32_t i = 0; i < size_; ++i) {
      if (inline_[i] == from) {
        inline_[i] = to;
        return;
      }
    }
    return;
  }
  const std::uint32_t before = size_;
  erase(from);
  if (size_ != before) place(to);
}

base_ptr* pointer_set::any() const noexcept {
  if (size_ == 0) return nullptr;
  if (capacity_ == 0) return inline_[0];
  for (std::uint32_t i = 0; i < capacity_; ++i)
    if (table_[i]) return table_[i];
  return nullptr;
}

void pointer_set::free_table() noexcept { delete[] table_; }

void pointer_set::clear() noexcept {
  if (capacity_) free_table();
  capacity_ = 0;
  size_ = 0;
  inline_[0] = inline_[1] = nullptr;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// managed_object

std::string managed_object::describe() const {
  const char* type_name = typeid(*this).name();
  if (*type_name == '*') ++type_name;
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  std::string text = address;
  text += " of type ";
  text += type_name;
  return text;
}

managed_object::~managed_object() {
  if (gc_refs == UNTRACKED) {
    // Nothing may keep pointing at a dead object. The object is already dying, so each pointer is
    // only detached: its count is dropped without another finalize or delete.
    while (base_ptr* p = tracked_pointers.any()) {
      tracked_pointers.erase(p);
      p->object = nullptr;
      --ref_count;
    }
  }
  clear_weak_block();
  gc_prev->gc_next = gc_next;
  gc_next->gc_prev = gc_prev;
}

void managed_object::visit_references(reference_visitor) {}

void managed_object::finalize() {
  clear_weak_block();
  visit_references(release_reference_visitor);
}

namespace {

// Releasing the last reference to an object releases what it alone held, and so on down: a long
// chain (a list of 100,000 controllers, each holding the next) would nest one release per link.
// Disposals deeper than this wait instead, and the outermost disposal carries them out one by one
// before it returns, so nothing outlives the release that freed it and the stack stays shallow.
constexpr int max_dispose_depth = 256;
int dispose_depth = 0;
std::vector<managed_object*> waiting_disposals;
std::unordered_set<managed_object*> waiting_set;  // the same objects, to find them again

void finalize_and_delete(managed_object* o) {
  o->finalize();
  if (o->ref_count == 0) {
    delete o;
  } else {
    log_warning("Object ressurected in finalize function: %s", o->describe());
  }
}

}  // namespace

void managed_object::dispose() {
  // Waiting already (revived and released again meanwhile): its turn comes.
  if (!waiting_set.empty() && waiting_set.contains(this)) return;
  if (dispose_depth >= max_dispose_depth) {
    waiting_disposals.push_back(this);
    waiting_set.insert(this);
    return;
  }
  ++dispose_depth;
  finalize_and_delete(this);
  if (dispose_depth == 1) {
    while (!waiting_disposals.empty()) {
      managed_object* const o = waiting_disposals.back();
      waiting_disposals.pop_back();
      waiting_set.erase(o);
      // Revived while it waited: it lives on and is disposed when its count next reaches zero.
      if (o->ref_count == 0) finalize_and_delete(o);
    }
  }
  --dispose_depth;
}

void managed_object::clear_weak_block() noexcept {
  if (!weak_block) return;
  weak_block->object = nullptr;
  release_weak_block(weak_block);
  weak_block = nullptr;
}

weak_block* managed_object::make_weak() {
  if (weak_block) {
    ++weak_block->count;
  } else {
    weak_block = new fenmoor::weak_block{2, this};
  }
  return weak_block;
}

void release_weak_block(weak_block* block) noexcept {
  if (block && --block->count == 0) delete block;
}

// ---------------------------------------------------------------------------------------------
// base_ptr

void base_ptr::record() {
  try {
    object->tracked_pointers.insert(this);
  } catch (...) {
    object = nullptr;
    throw;
  }
}

void base_ptr::assign_untracked(managed_object* o) {
  managed_object* old = object;
  o->tracked_pointers.insert(this);
  ++o->ref_count;
  object = o;
  // Released last: finalizing the old object may free the memory this pointer lives in.
  if (old) release_object(old, this);
}

base_ptr& base_ptr::move_assign_slow(base_ptr& other) {
  if (&other == this) return *this;
  managed_object* old = object;
  if (other.object == old) {
    if (old) {
      other.object = nullptr;
      release_object(old, &other);  // this pointer still holds a count: no finalize here
    }
    return *this;
  }
  object = other.object;
  take_over(other);
  if (old) release_object(old, this);
  return *this;
}

void release_reference_visitor(base_ptr& p) { p.reset(); }

}  // namespace fenmoor
