#pragma once
// The entries of a dict's int keys 0, 1, 2 ... listed by key beside its table, for reads by such keys.
//
// A dict keyed by ids handed out in order (or by cell numbers, or by turns) is read through the
// table's index: the key hashed, its group read, the entries there compared. That is some forty
// instructions, and in a table larger than the cache two waits for memory. This lists the entry of
// each key k below a bound at place k, so that such a read is one step into a vector (which a run
// of keys in order reads as a stream) and one into the entries. Only places are kept: the table,
// and with it the dict's order, stays as it is.
//
// The listing holds while no entry of the table moves. Adding an entry moves none unless the table
// grows; the dict tells the listing of each one added, and forgets it when the table grows. It is
// made again from the table by the next read that asks for it, at most once for each size of the
// table, and only when at least half the table's keys are such ints (a table of other keys is
// looked up as before, and costs a look at its first entries each time it doubles).
//
// Int keys that come counting up are kept apart from the table while they do (dict_int_run); the
// listing serves the tables that such keys reached in another order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "quillon/cache_line_allocator.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

class dict_key_index {
public:
  using entry = std::pair<const value, value>;
  // Tables smaller than this are read through their index alone: hashing a key is cheap next to
  // what a listing costs to make and keep.
  static constexpr std::size_t least_table_size = 64;

  dict_key_index() = default;
  // A copy of a dict has entries of its own: its listing starts empty.
  dict_key_index(const dict_key_index&) noexcept {}
  dict_key_index& operator=(const dict_key_index&) noexcept {
    forget();
    return *this;
  }

  // Whether the listing answers for int key k; at(k) is then its entry, or null for a key the table
  // does not hold.
  [[gnu::always_inline]] bool covers(std::int32_t k) const noexcept {
    return static_cast<std::uint32_t>(k) < static_cast<std::uint32_t>(by_key_.size());
  }
  [[gnu::always_inline]] const entry* at(std::int32_t k) const noexcept {
    return by_key_[static_cast<std::size_t>(k)];
  }
  // Fetches ahead the place of covered key k, for a read of it a little later.
  void prefetch_place(std::int32_t k) const noexcept { __builtin_prefetch(&by_key_[static_cast<std::size_t>(k)]); }

  // Whether a read of a key the listing does not cover should make it first: the table is large
  // enough and has not been tried at this size (`buckets`, its bucket count).
  bool worth_making(std::size_t table_size, std::size_t buckets) const noexcept {
    return table_size >= least_table_size && tried_for_ != buckets;
  }
  // Lists the table's entries of keys 0 ... 2 * size - 1 when they are at least half of it; else
  // leaves the listing empty. Either way the table is not tried again at this size.
  // Out of memory, the listing stays empty: reads go to the table.
  template <class Table>
  void make(const Table& table) noexcept {
    forget();
    tried_for_ = table.bucket_count();
    const std::size_t bound = 2 * table.size();
    // A table of other keys (sparse ones, names) is told from its first entries, which its hashes
    // spread over all of it, before a listing is laid out and every entry walked.
    std::size_t sampled = 0, in_bound = 0;
    for (const entry& e : table) {
      if (sampled++ == least_table_size) break;
      in_bound += e.first.is_int() && static_cast<std::uint32_t>(e.first.plain_int()) < bound;
    }
    if (in_bound * 4 < least_table_size) return;
    try {
      by_key_.assign(bound, nullptr);
    } catch (const std::bad_alloc&) {
      return;
    }
    std::size_t count = 0, length = 0;
    for (const entry& e : table) {
      if (!e.first.is_int() || static_cast<std::uint32_t>(e.first.plain_int()) >= bound) continue;
      const auto k = static_cast<std::size_t>(e.first.plain_int());
      by_key_[k] = &e;
      ++count;
      length = std::max(length, k + 1);
    }
    if (count * 2 < table.size()) length = 0;
    by_key_.resize(length);  // no larger: cannot fail
  }

  // After an entry was added to the table without moving the others: lists it when its key is
  // within the listing or the next one past its end (keys added in order). Out of memory, the key
  // is left to the table, as any key past the listing is.
  void added(const entry* e) noexcept {
    if (by_key_.empty() || !e->first.is_int()) return;
    const std::int32_t k = e->first.plain_int();
    if (covers(k))
      by_key_[static_cast<std::size_t>(k)] = e;
    else if (static_cast<std::size_t>(k) == by_key_.size() && k >= 0) {
      try {
        by_key_.push_back(e);
      } catch (const std::bad_alloc&) {
      }
    }
  }
  // After the table's entries moved (it grew) or it was replaced.
  void forget() noexcept {
    by_key_.clear();
    tried_for_ = 0;
  }

private:
  // Laid as the table's block is: a listing of millions of keys on large pages.
  std::vector<const entry*, cache_line_allocator<const entry*>> by_key_;
  // The bucket count of the table when the listing was last made or refused (0: never at this size).
  std::size_t tried_for_ = 0;
};

}  // namespace fenmoor::quillon
