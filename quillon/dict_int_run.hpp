#pragma once
// The values of a dict's newest int keys while they count up one by one, kept as a list beside its
// table until something needs the table's order.
//
// A dict filled with ids handed out in order (d[i] = ... for i = 0, 1, 2 ...) pays, in its table, a
// hashed probe for every key and a rebuild of every entry each time the table doubles, and for a
// table larger than the cache each of those is a wait for memory. The keys of such a run need no
// table to be found: the value of key k is at place k - first in a list, 16 bytes an entry, written
// and read as a stream. So the dict keeps the run here and hands it to its table (in the order the
// keys came, which gives the table the very layout, and so the order, it would have had with every
// key added at once) only when something reads the table's order or its entries, or adds a key that
// does not continue the run.
//
// The run holds keys first, first + 1, ... first + count - 1, none of them in the table. Handing it
// over moves the values out from the front; an insertion that fails there (out of memory) leaves the
// keys handed over in the table and the rest here, so that each key is always in one of the two.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "quillon/cache_line_allocator.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

class dict_int_run {
public:
  dict_int_run() = default;
  // A dict is never copied, and so neither is its run.
  dict_int_run(const dict_int_run&) = delete;
  dict_int_run& operator=(const dict_int_run&) = delete;
  ~dict_int_run() {
    std::destroy_n(values_ + start_, count_);
    if (values_) allocator().deallocate(values_, capacity_);
  }

  // Whether the run holds int key k; at(k) is then its value.
  [[gnu::always_inline]] bool covers(std::int32_t k) const noexcept {
    return static_cast<std::uint32_t>(k) - static_cast<std::uint32_t>(first_) < count_;
  }
  [[gnu::always_inline]] const value& at(std::int32_t k) const noexcept {
    return values_[start_ + (static_cast<std::uint32_t>(k) - static_cast<std::uint32_t>(first_))];
  }
  [[gnu::always_inline]] value& at(std::int32_t k) noexcept {
    return values_[start_ + (static_cast<std::uint32_t>(k) - static_cast<std::uint32_t>(first_))];
  }
  // Whether v is a number or a bool: a value that is copied and dropped as bytes, with nothing to
  // count, release or fail.
  [[gnu::always_inline]] static bool plain(const value& v) noexcept {
    const std::int32_t t = v.tag();
    return t == 1 || t == 2 || t == 5;
  }
  // Writes v, a plain value, for key k, when the run holds k with a plain value, or when k
  // continues the run, is below `limit` and its list has room; whether it did. Nothing is released,
  // allocated or run.
  [[gnu::always_inline]] bool set_plain(std::int32_t k, const value& v, std::int64_t limit) noexcept {
    if (count_ == 0) return false;  // no run: the one test that dicts of scattered keys pay
    if (covers(k)) {
      value& slot = at(k);
      if (!plain(slot)) return false;
      slot = v;
      return true;
    }
    const std::size_t end = start_ + count_;
    if (!continues(k) || k >= limit || end == capacity_) return false;
    ::new (values_ + end) value(v);  // a number or a bool: the copy cannot fail
    ++count_;
    return true;
  }
  // Fetches ahead the value of covered key k, for a read of it a little later.
  void prefetch(std::int32_t k) const noexcept { __builtin_prefetch(&at(k)); }

  bool empty() const noexcept { return count_ == 0; }
  std::size_t size() const noexcept { return count_; }
  // Whether k is the key that continues the run (the run being held).
  bool continues(std::int32_t k) const noexcept {
    return count_ != 0 && std::int64_t{k} == std::int64_t{first_} + std::int64_t{count_};
  }

  // Starts an empty run with key k, or adds k when it continues the run. May throw std::bad_alloc,
  // leaving the run as it was.
  void append(std::int32_t k, const value& v) {
    if (count_ == 0) {
      start_ = 0;
      first_ = k;
    }
    if (start_ + count_ == capacity_) {
      // v may be a value of this very run, which the growth moves: copied first.
      value copy = v;
      // Room for twice the keys (16 at the first, not one block for each of the first few keys).
      reserve(std::max<std::size_t>(16, 2 * capacity_));
      ::new (values_ + start_ + count_) value(std::move(copy));
    } else {
      ::new (values_ + start_ + count_) value(v);  // a failing copy adds nothing
    }
    ++count_;
  }

  // Hands every key, in order, to `insert` (called with the key and its value, to be moved from),
  // leaving the run empty. When `insert` throws, the keys it took are gone from here and the rest
  // stay, and the exception goes on.
  template <class Insert>
  void hand_over(Insert&& insert) {
    while (count_ != 0) {
      insert(first_, values_[start_]);
      values_[start_].release_inline();
      ++start_;
      --count_;
      first_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(first_) + 1u);  // past the last key: unread
    }
    start_ = 0;
    // A long run's list is given back; a short one's kept for the next run (a dict filled in
    // steps, its order read after each).
    if (capacity_ > 1024) {
      allocator().deallocate(values_, capacity_);
      values_ = nullptr;
      capacity_ = 0;
    }
  }

  // The smallest and largest key of a nonempty run.
  std::int32_t first_key() const noexcept { return first_; }
  std::int32_t last_key() const noexcept { return static_cast<std::int32_t>(std::int64_t{first_} + count_ - 1); }

private:
  static cache_line_allocator<value> allocator() noexcept { return {}; }
  // A list of room for `capacity` keys, at least the run's, holding the run from its first place.
  // May throw std::bad_alloc, leaving the run as it was.
  void reserve(std::size_t capacity) {
    value* const fresh = allocator().allocate(capacity);
    value* const from = values_ + start_;
    // Relocating runs nothing and cannot fail; it leaves the old places invalid, as are those
    // handed over before start_, so that the old block holds nothing to drop. Numbers and bools
    // (a map of ids to counts or flags) go as one block of bytes.
    if (count_ == 0) {
      // The first list, or one whose run was handed over: nothing to move.
    } else if (std::all_of(from, from + count_, plain)) {
      std::memcpy(static_cast<void*>(fresh), from, count_ * sizeof(value));
    } else {
      std::uninitialized_default_construct_n(fresh, count_);
      value::relocate_into_invalid(from, fresh, count_);
    }
    if (values_) allocator().deallocate(values_, capacity_);
    values_ = fresh;
    capacity_ = capacity;
    start_ = 0;
  }

  // Laid out as the table's block is: a run of millions of keys on large pages. The run's keys
  // are at places start_ to start_ + count_ - 1; the places before hold the invalid value or
  // nothing, and those after nothing: room for the keys that continue the run, written in place
  // with no call to grow the list at each key. Only the keys written are moved when the list
  // grows and dropped with the dict.
  value* values_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;    // the place of key first_ in values_
  std::int32_t first_ = 0;   // the run's first key still held
  std::uint32_t count_ = 0;  // the keys held
};

}  // namespace fenmoor::quillon
