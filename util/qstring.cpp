#include "util/qstring.hpp"

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "util/predefined_names.hpp"
#include "util/qstring_hot.hpp"

namespace fenmoor {

namespace {

// Entry k holds the predefined name with id k + 1. Generated from util/predefined_names.txt.
constexpr std::string_view predefined_name_table[] = {
#include "util/predefined_names.inc"
};
static_assert(std::size(predefined_name_table) == predefined_name_count);
static_assert(alignof(detail::qstring_entry) == std::size_t{1} << qstring::identity_alignment_bits);

// The ids that code elsewhere depends on by number. The generator checks them too; these make
// sure the generated table and constants were not edited apart from each other.
constexpr bool is_pinned(std::int32_t id, std::string_view text) {
  return id >= 1 && id <= predefined_name_count && predefined_name_table[id - 1] == text;
}
static_assert(is_pinned(pn::it, "it") && is_pinned(pn::module_, "module") &&
              is_pinned(pn::opus, "opus") && is_pinned(pn::variant, "variant") &&
              is_pinned(pn::alias, "alias") && is_pinned(pn::jump, "jump") &&
              is_pinned(pn::play, "play") && is_pinned(pn::wait, "wait") &&
              is_pinned(pn::repeat, "repeat") && is_pinned(pn::section, "section") &&
              is_pinned(pn::event, "event") && is_pinned(pn::globals, "globals") &&
              is_pinned(pn::events, "events") && is_pinned(pn::key, "key") &&
              is_pinned(pn::translate_flag, "translate_flag") &&
              is_pinned(pn::domain, "domain") && is_pinned(pn::arguments, "arguments") &&
              is_pinned(pn::name, "name"));
static_assert(pn::it == 1 && pn::name == 18 && pn::key == 14 && pn::arguments == 17);
static_assert(pn::op_subtract == 539 && is_pinned(539, "op_subtract"));
static_assert(pn::op_add == 542 && is_pinned(542, "op_add"));
static_assert(pn::default_ == 677 && is_pinned(677, "default"));
static_assert(pn::en == 729 && is_pinned(729, "en") && pn::ar == 763 && is_pinned(763, "ar"));
static_assert(pn::zone_info == 1559 && is_pinned(1559, "zone_info"));
static_assert(pn::on_enter == 1560 && is_pinned(1560, "on_enter"));
static_assert(pn::enter_zone == 1561 && is_pinned(1561, "enter_zone"));

// The language codes with plural rules of their own sit between "en" and "ar".
constexpr bool is_language_code(std::string_view code) {
  for (std::int32_t id = pn::en; id <= pn::ar; ++id)
    if (predefined_name_table[id - 1] == code) return true;
  return false;
}
static_assert(is_language_code("bg") && is_language_code("id") && is_language_code("nl") &&
              is_language_code("es") && is_language_code("pt") && is_language_code("sv") &&
              is_language_code("de") && is_language_code("nb") && is_language_code("nn") &&
              is_language_code("da") && is_language_code("fo") && is_language_code("el") &&
              is_language_code("fi") && is_language_code("et") && is_language_code("he") &&
              is_language_code("eo") && is_language_code("tr") && is_language_code("hu") &&
              is_language_code("fr") && is_language_code("ga") && is_language_code("lv") &&
              is_language_code("ro") && is_language_code("mo") && is_language_code("lt") &&
              is_language_code("ru") && is_language_code("uk") && is_language_code("be") &&
              is_language_code("sr") && is_language_code("hr") && is_language_code("cs") &&
              is_language_code("sk") && is_language_code("pl") && is_language_code("sl"));

std::uint64_t hash_bytes(const char* data, std::size_t length) {
  // The same value as boost::hash<std::string> of the text.
  return boost::hash_range(data, data + length);
}

std::uint64_t load64(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::uint64_t load32(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The 128-bit product folded to 64 bits: every input bit reaches every output bit.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

// The bulk of a long text for lookup_hash: four lanes of 16 bytes each step, whose multiplications
// overlap, folded into one at the end; p is left with at most 64 bytes to go. Out of line, so that
// lookup_hash stays small enough to inline.
[[gnu::noinline]] std::uint64_t lookup_hash_lanes(const char*& p, const char* end, std::uint64_t seed) noexcept {
  constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull,
                          k2 = 0x8ebc6af09c88c6e3ull;
  std::uint64_t s1 = seed ^ k1, s2 = seed ^ k2, s3 = ~seed;
  for (; end - p > 64; p += 64) {
    seed = fold(load64(p) ^ k1, load64(p + 8) ^ seed);
    s1 = fold(load64(p + 16) ^ k1, load64(p + 24) ^ s1);
    s2 = fold(load64(p + 32) ^ k1, load64(p + 40) ^ s2);
    s3 = fold(load64(p + 48) ^ k1, load64(p + 56) ^ s3);
  }
  return fold(seed ^ k2, s1) ^ fold(s2 ^ k0, s3 ^ k1);
}

// The pool's lookup hash. The stored hash (Boost's, which hash containers and dict order depend
// on) mixes every 4 bytes through two dependent multiplications; looking up a known name needs only
// some hash, so this one reads 8 or 16 bytes per step (overlapping loads for the last, partial
// step) and folds them with one wide multiplication. Boost's is computed once, when an entry's
// hash is first asked for. The length is part of the hash, so texts differing only in trailing bytes read twice
// still differ.
[[gnu::always_inline]] inline std::uint64_t lookup_hash(const char* p, std::size_t n) noexcept {
  constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull,
                          k2 = 0x8ebc6af09c88c6e3ull;
  std::uint64_t seed = k0 ^ n, a, b;
  if (n <= 16) {
    if (n >= 8) {
      a = load64(p);
      b = load64(p + n - 8);
    } else if (n >= 4) {
      a = load32(p);
      b = load32(p + n - 4);
    } else if (n > 0) {
      a = std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
          std::uint64_t{static_cast<unsigned char>(p[n >> 1])} << 8 |
          static_cast<unsigned char>(p[n - 1]);
      b = 0;
    } else {
      a = b = 0;
    }
  } else {
    const char* const end = p + n;
    // Long texts (lines a script grows a piece at a time are hashed again at every piece) in four
    // lanes; below two of their steps the folding costs more than the overlap saves.
    if (n > 128) seed = lookup_hash_lanes(p, end, seed);
    for (; end - p > 16; p += 16) seed = fold(load64(p) ^ k1, load64(p + 8) ^ seed);
    a = load64(end - 16);
    b = load64(end - 8);
  }
  return fold(k2 ^ n, fold(a ^ k1, b ^ seed));
}

// Whether the n bytes at a and b are equal; short texts (most names) without a library call.
bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
  if (n >= 8 && n <= 16)
    return ((load64(a) ^ load64(b)) | (load64(a + n - 8) ^ load64(b + n - 8))) == 0;
  if (n >= 4 && n < 8) return ((load32(a) ^ load32(b)) | (load32(a + n - 4) ^ load32(b + n - 4))) == 0;
  return n == 0 || std::memcmp(a, b, n) == 0;
}

}  // namespace

// The pool. Looking up a text that is already interned (by far the most frequent use: names
// made from literals, read from files and built by scripts are mostly known ones) takes no lock:
// the lookup table is an open-addressing table whose slots are atomics, which only the holder of
// the mutex changes. Making entries, reclaiming unused ones and growing the table take the mutex;
// dropping a handle never does.
//
// An entry's count is above 0 while handles hold it, 0 while it is unused (still in the table,
// and a lookup may take it back), and -1 once the pool has reclaimed it: under the mutex, an
// unused entry's count is changed from 0 to -1 in one step, so a lookup taking it back and the
// reclaiming never both succeed. Unused entries are reclaimed when the table would pass half
// full, before it is rebuilt or grown, so they never take more than the table's room. A pinned
// entry's count is at or above detail::qstring_pinned_count: it is never unused, never reclaimed,
// and its handles leave the count alone.
//
// A reader may meet an entry that is unused, reclaimed, or reclaimed and reused for another text,
// so it only trusts an entry once it holds a counted reference to it (taken only from a count of
// 0 or more; a held entry cannot be reclaimed). The reader then checks the text. To make that
// safe, entries and replaced tables are never freed: reclaimed entries wait on a free list for
// the next new text, and a reader still probing a replaced table finds entries that are alive,
// unused, reclaimed or reused, never freed memory. A reader that misses for any reason (a table
// being replaced, a racing reclaim) takes the locked path, which decides.
namespace {
// The memo of joined names (see qstring_pool::joined): sets of four ways, the newest join and the
// last one recalled in the first, the oldest made in the last. Four ways rather than two: a
// program's recurring joins (keys built from a vocabulary) come near the memo's size, and two ways
// lost a third of them to collisions within a set. 2048 sets rather than 1024: a vocabulary of a
// few thousand recurring joins filled 1024 sets more than half, and then one set in twelve met five
// or more of them, which pushed one another out at every turn (a fifth of those joins were made
// again from their text each time). Plain data, so a thread's copy needs no set-up: 192 KiB of
// zeros in each thread's block.
struct join_memo_way {
  const detail::qstring_entry* first;
  std::uintptr_t second;
  detail::qstring_entry* result;
};
constexpr std::size_t join_memo_ways = 4;
constexpr std::size_t join_memo_sets = 2048;
constinit thread_local join_memo_way join_memo[join_memo_ways * join_memo_sets] = {};

// The pool's tombstone (see qstring_pool::tombstone): only its address is used, so plain bytes
// serve (an entry holds a std::string, which not every standard library builds at compile time).
alignas(detail::qstring_entry) constinit unsigned char tombstone_mark[sizeof(detail::qstring_entry)] = {};
}  // namespace

class qstring_pool {
  // The pool's lock. It is held only to enter a text, reclaim entries or rebuild the table (looking
  // up and dropping names take no lock), mostly for a few hundred instructions and without a
  // contender: one atomic flag serves that at a fraction of a mutex's instructions. A waiter spins a
  // little, then yields its core, so that a holder rebuilding a large table gets on.
  class pool_lock {
  public:
    void lock() noexcept {
      while (held_.exchange(true, std::memory_order_acquire)) {
        for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins) {
          if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
          } else {
            std::this_thread::yield();
          }
        }
      }
    }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> held_{false};
  };
  using pool_guard = std::lock_guard<pool_lock>;

public:
  using entry = detail::qstring_entry;

  qstring_pool() {
    install_table(initial_capacity);
    predefined_.reserve(predefined_name_count + 1);
    predefined_.push_back(keep(intern("", 0)));
    for (std::string_view name : predefined_name_table)
      predefined_.push_back(keep(intern(name.data(), name.size())));
    // Held for good anyway: their handles need not count.
    for (entry* e : predefined_) e->count.fetch_add(detail::qstring_pinned_count, std::memory_order_release);
  }

  // The one pool of the process. It is never destroyed: handles held by static objects may be
  // released during static destruction in any order.
  static qstring_pool& instance() {
    static qstring_pool* const pool = new qstring_pool;
    return *pool;
  }

  // With taken, the text is the caller's string (data and length are its own), whose buffer a new
  // entry too small for the text takes over by swapping: the string is left holding the entry's
  // old buffer (contents unspecified). A long text made to be interned (a line joined from pieces)
  // is so copied once, or twice where the entry has room, which keeps the caller's buffer and its
  // memory in the caches; buffers go round between the caller and reused entries instead of being
  // allocated for each text. One body for both, so that its parts stay inlined here.
  qstring intern(const char* data, std::size_t length, std::string* taken = nullptr) {
    const std::uint64_t h = lookup_hash(data, length);
    const std::uint64_t seen = changes_.load(std::memory_order_acquire);
    if (entry* e = find_unlocked(h, data, length)) return qstring(e, qstring::adopt_tag{});
    pool_guard lock(mutex_);
    // Under the lock nothing changes the table; the same probe decides, unless no entry was placed
    // since the probe above began (most texts made are new ones): then that miss stands.
    if (changes_.load(std::memory_order_relaxed) != seen)
      if (entry* e = find_unlocked(h, data, length)) return qstring(e, qstring::adopt_tag{});
    entry* made = make_entry(h, data, length, taken);
    insert(made);
    return qstring(made, qstring::adopt_tag{});
  }

  qstring predefined(std::int32_t id) const {
    if (id < 0 || id > predefined_name_count)
      throw std::out_of_range("qstring::predefined: no predefined name " + std::to_string(id));
    entry* e = predefined_[static_cast<std::size_t>(id)];
    qstring::add_ref(e);
    return qstring(e, qstring::adopt_tag{});
  }

  entry* empty_entry() const noexcept { return predefined_[0]; }

private:
  static constexpr std::size_t initial_capacity = 4096;
  // Below this many slots the table grows rather than reclaim unused entries: at most half of it,
  // some 8,000 entries, are kept unused.
  static constexpr std::size_t unused_room_capacity = 16384;

  struct slot {
    std::atomic<std::uint64_t> key{0};  // the lookup hash of the entry's text
    std::atomic<entry*> e{nullptr};
  };
  struct table {
    explicit table(std::size_t capacity) : mask(capacity - 1), slots(new slot[capacity]) {}
    std::size_t mask;
    std::unique_ptr<slot[]> slots;
  };

  // Marks a slot whose entry was removed: probes go past it. A constant address (see
  // tombstone_mark), so that probes and the walks over a whole table test it without the guard
  // of a function's static.
  static entry* tombstone() noexcept { return reinterpret_cast<entry*>(tombstone_mark); }

  // The slot a lookup hash starts probing at (its low bits depend on all of the text).
  static std::size_t home(const table* t, std::uint64_t h) noexcept {
    return static_cast<std::size_t>(h) & t->mask;
  }

  // The live entry holding the text, with a reference taken for the caller, or null. Safe
  // without the lock (see the class comment).
  entry* find_unlocked(std::uint64_t h, const char* data, std::size_t length) noexcept {
    const table* t = table_.load(std::memory_order_acquire);
    for (std::size_t i = home(t, h), n = 0; n <= t->mask; i = (i + 1) & t->mask, ++n) {
      const slot& s = t->slots[i];
      entry* e = s.e.load(std::memory_order_acquire);
      if (e == nullptr) return nullptr;
      if (e == tombstone() || s.key.load(std::memory_order_relaxed) != h) continue;
      if (!try_add_ref(e)) continue;
      // Held now: the entry cannot be reused under us, so its fields are stable.
      if (e->key == h && e->text.size() == length && same_bytes(e->text.data(), data, length)) {
        if (e->count.load(std::memory_order_relaxed) < detail::qstring_pinned_count) note_lookup(e);
        return e;
      }
      qstring::release(e);
    }
    return nullptr;
  }

  // The text is copied from data, or taken over from *taken (which holds data) by swapping.
  [[gnu::always_inline]] entry* make_entry(std::uint64_t h, const char* data, std::size_t length, std::string* taken) {
    entry* e;
    const bool long_text = length > long_text_length;
    if (long_text) recent_long_.reserve(recent_long_.size() + 1);  // so that nothing below can fail halfway
    bool reused = !free_.empty();
    if (reused) {
      e = free_.back();
    } else {
      e = next_fresh_entry();
    }
    if (taken && e->text.capacity() < length)
      e->text.swap(*taken);
    else
      e->text.assign(data, length);  // may throw: nothing was changed yet
    if (long_text) {
      long_text_bytes_ += length;
      recent_long_.push_back(e);
    }
    e->lookups.store(0, std::memory_order_relaxed);
    e->hash.store(0, std::memory_order_relaxed);  // computed when first asked for
    e->key = h;
    e->id = next_id_;
    // Ids only grow, except that after 2^31 entries they start again above the predefined ones
    // rather than overflow: a made name must never take a predefined id.
    next_id_ = next_id_ == std::numeric_limits<std::int32_t>::max() ? predefined_name_count + 1
                                                                      : next_id_ + 1;
    // Published last: a reader that takes a reference sees the fields above.
    e->count.store(1, std::memory_order_release);
    if (reused)
      free_.pop_back();
    else
      ++block_used_;
    return e;
  }

  // Under the lock: the next entry of the last block (a new block when it is full), not handed out
  // yet (the caller counts it in block_used_).
  entry* next_fresh_entry() {
    if (block_used_ == entries_per_block) {
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(std::make_unique<entry[]>(entries_per_block));
      block_used_ = 0;
    }
    return &blocks_.back()[block_used_];
  }

  // Under the lock: stores the entry in the table. When entries (used or not) and tombstones
  // together would fill more than half of it, a small table doubles, keeping its unused entries
  // (a program's recurring temporary texts fit, and come back without the lock); a table of
  // unused_room_capacity slots or more has its unused entries reclaimed first, and is rebuilt
  // without tombstones, at a larger size only if the entries left need it.
  [[gnu::always_inline]] void insert(entry* e) {
    table* t = table_.load(std::memory_order_relaxed);
    // Long texts dropped (lines a script grows, then replaces) are not kept until the table fills:
    // reclaimed early, their buffers are taken again while the processor's caches still hold them.
    if (long_text_bytes_ > long_text_budget) [[unlikely]] {
      reclaim_recent_long_texts(t);
      long_text_bytes_ = 0;
    }
    if ((live_ + tombstones_ + 1) * 2 > t->mask + 1) {
      if (t->mask + 1 >= unused_room_capacity) reclaim_unused(t);
      std::size_t capacity = t->mask + 1 < unused_room_capacity ? 2 * (t->mask + 1) : t->mask + 1;
      while ((live_ + 1) * 4 > capacity) capacity *= 2;
      t = rebuild(capacity);
    }
    if (place(t, e, e->key)) --tombstones_;
    ++live_;
    // After the entry is in place (see intern): a lookup that read the count before it may trust
    // its miss only while the count is unchanged.
    changes_.store(changes_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // Under the lock: the long texts entered since the last time that nobody holds any more are
  // reclaimed, as reclaim_unused reclaims every unused entry, but without walking the table: the
  // pool lists the long texts it enters, and finds each one's slot by its key. A text still held
  // is looked at once more the next time (the line a script is growing, or keeps as the last one),
  // then left to reclaim_unused. The work is so in proportion to the texts entered, whatever the
  // size of the table, and a script that grows and drops long lines takes their entries and
  // buffers again while the caches hold them. An entry listed may since have been reclaimed (its
  // count is -1: passed by) or reused for another text (treated as that text's entry).
  [[gnu::noinline]] void reclaim_recent_long_texts(table* t) {
    free_.reserve(free_.size() + recent_long_.size() + older_long_.size());  // nothing below can fail
    std::size_t kept = 0;
    for (entry* e : older_long_) reclaim_if_unused(t, e);
    for (entry* e : recent_long_)
      if (!reclaim_if_unused(t, e) && e->count.load(std::memory_order_relaxed) > 0) recent_long_[kept++] = e;
    recent_long_.resize(kept);
    older_long_.swap(recent_long_);
    recent_long_.clear();
  }

  // Under the lock: an unused entry of the table (count 0) that no lookup takes back at the same
  // moment becomes a tombstone and waits for reuse (free_ has room for it). Answers whether it did.
  bool reclaim_if_unused(table* t, entry* e) noexcept {
    if (e->count.load(std::memory_order_relaxed) != 0) return false;
    std::int32_t unused = 0;
    if (!e->count.compare_exchange_strong(unused, -1, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    for (std::size_t i = home(t, e->key), n = 0; n <= t->mask; i = (i + 1) & t->mask, ++n) {
      slot& s = t->slots[i];
      entry* const found = s.e.load(std::memory_order_relaxed);
      if (found == nullptr) break;
      if (found != e) continue;
      s.e.store(tombstone(), std::memory_order_release);
      --live_;
      ++tombstones_;
      free_.push_back(e);
      return true;
    }
    // Not in the table (never the case for an entry the pool entered): left as it was.
    e->count.store(0, std::memory_order_release);
    return false;
  }

  // Under the lock: every unused entry of the table (count 0) that no lookup takes back at the
  // same moment becomes a tombstone, and the entry waits for reuse.
  void reclaim_unused(table* t) {
    free_.reserve(free_.size() + live_);  // so that nothing below can fail halfway
    for (std::size_t i = 0; i <= t->mask; ++i) {
      slot& s = t->slots[i];
      entry* e = s.e.load(std::memory_order_relaxed);
      if (e == nullptr || e == tombstone()) continue;
      // Held entries (most) are passed by without a locked instruction.
      if (e->count.load(std::memory_order_relaxed) != 0) continue;
      std::int32_t unused = 0;
      if (!e->count.compare_exchange_strong(unused, -1, std::memory_order_acquire,
                                            std::memory_order_relaxed))
        continue;
      s.e.store(tombstone(), std::memory_order_release);
      --live_;
      ++tombstones_;
      free_.push_back(e);
    }
  }

  // Stores the entry in the first free or removed slot of its probe sequence; answers whether
  // that slot held a tombstone.
  static bool place(table* t, entry* e, std::uint64_t key) noexcept {
    for (std::size_t i = home(t, key);; i = (i + 1) & t->mask) {
      slot& s = t->slots[i];
      entry* old = s.e.load(std::memory_order_relaxed);
      if (old == nullptr || old == tombstone()) {
        s.key.store(key, std::memory_order_relaxed);
        s.e.store(e, std::memory_order_release);
        return old != nullptr;
      }
    }
  }

  // The live entries moved to a table of the capacity, without tombstones. A larger table is a
  // new one, published, and the old one is kept; at the same size the slots are cleared and
  // refilled in place, during which readers may miss and take the locked path. Replaced tables
  // are therefore only as many as the pool doubled in size, and churn costs no memory.
  table* rebuild(std::size_t capacity) {
    table* old = table_.load(std::memory_order_relaxed);
    // With the keys from the slots: the entries themselves are not touched.
    std::vector<std::pair<std::uint64_t, entry*>> entries;
    entries.reserve(live_);
    for (std::size_t i = 0; i <= old->mask; ++i) {
      entry* e = old->slots[i].e.load(std::memory_order_relaxed);
      if (e != nullptr && e != tombstone())
        entries.emplace_back(old->slots[i].key.load(std::memory_order_relaxed), e);
    }
    table* t = old;
    if (capacity != old->mask + 1) {
      tables_.reserve(tables_.size() + 1);  // so that publishing cannot fail halfway
      t = new table(capacity);
    } else {
      for (std::size_t i = 0; i <= old->mask; ++i) old->slots[i].e.store(nullptr, std::memory_order_release);
    }
    for (const auto& [key, e] : entries) place(t, e, key);
    tombstones_ = 0;
    if (t != old) publish(std::unique_ptr<table>(t));
    return t;
  }

  void install_table(std::size_t capacity) { publish(std::make_unique<table>(capacity)); }

  table* publish(std::unique_ptr<table> t) {
    tables_.push_back(std::move(t));
    table* now = tables_.back().get();
    table_.store(now, std::memory_order_release);
    return now;
  }

  // Counts a lookup (or a counted copy) of a held, unpinned entry in its lookups; pins the entry
  // at the threshold. The count is a plain load and store rather than an increment: a lost count only delays the pinning.
  void note_lookup(entry* e) noexcept {
    const std::uint32_t n = e->lookups.load(std::memory_order_relaxed) + 1;
    if (n < qstring::pin_after_lookups) {
      e->lookups.store(n, std::memory_order_relaxed);
      return;
    }
    pin(e);
  }

public:
  // A counted copy of a handle's entry (see counted_copy): the reference, then the use.
  static qstring counted_copy(const qstring& q) noexcept {
    entry* const e = q.entry_;
    if (e && e->count.load(std::memory_order_relaxed) < detail::qstring_pinned_count) {
      e->count.fetch_add(1, std::memory_order_relaxed);
      instance().note_lookup(e);
    }
    return qstring(e, qstring::adopt_tag{});
  }

  // a's entry followed by b's text, or by the decimal digits of an int (b is null), through a
  // memo of the joins made on this thread. Scripts join the same names over and over (keys and
  // labels built from a prefix and a name or a number), and a hit skips copying, hashing and
  // probing the table. Only pinned entries enter the memo: they are never reclaimed, so an entry
  // pointer there always stands for the same text, and a hit takes no count.
  // The memo's key for a's entry followed by b's, or by an int (b null).
  static std::uintptr_t memo_second(const qstring* b, std::int32_t b_int) noexcept {
    // Entries are 64-byte aligned: an int tagged in the low bit is never an entry's address.
    return b ? reinterpret_cast<std::uintptr_t>(b->entry_) : (std::uintptr_t{static_cast<std::uint32_t>(b_int)} << 1 | 1);
  }
  static join_memo_way* memo_set(const entry* ea, std::uintptr_t second) noexcept {
    const std::uint64_t h = (reinterpret_cast<std::uintptr_t>(ea) >> 6) * 0x9e3779b97f4a7c15ull ^
                            second * 0xc2b2ae3d27d4eb4full;
    return &join_memo[join_memo_ways * (static_cast<std::size_t>(h >> 40) & (join_memo_sets - 1))];
  }
  // The remembered join of ea (not null) and second, or null (a mark of chain_step's is none).
  static entry* recalled(join_memo_way* set, const entry* ea, std::uintptr_t second) noexcept {
    if (set[0].first == ea && set[0].second == second) [[likely]]
      return set[0].result;
    for (std::size_t w = 1; w < join_memo_ways; ++w) {
      if (set[w].first == ea && set[w].second == second && set[w].result) {
        // Swapped to the front (moving every way back would cost more than the order it keeps).
        std::swap(set[0], set[w]);
        return set[0].result;
      }
    }
    return nullptr;
  }

  // Pairs a chain's step met once (see chain_step): a way with no result. Only the last way
  // takes a mark, and only over another mark or nothing, so that marks of one-off joins never
  // push out a remembered join.
  static bool marked_once(const join_memo_way* set, const entry* ea, std::uintptr_t second) noexcept {
    const join_memo_way& last = set[join_memo_ways - 1];
    return last.first == ea && last.second == second && last.result == nullptr;
  }
  static void mark_once(join_memo_way* set, const entry* ea, std::uintptr_t second) noexcept {
    join_memo_way& last = set[join_memo_ways - 1];
    if (last.result == nullptr) last = {ea, second, nullptr};
  }

  static qstring joined(const qstring& a, const qstring* b, std::int32_t b_int) {
    entry* const ea = a.entry_;
    entry* const eb = b ? b->entry_ : nullptr;
    // Only joins whose first part is pinned are remembered: a line being grown (never pinned)
    // skips the memo.
    const bool memo = ea && is_pinned(ea);
    const std::uintptr_t second = memo ? memo_second(b, b_int) : 0;
    join_memo_way* const set = memo ? memo_set(ea, second) : nullptr;
    if (memo)
      if (entry* const r = recalled(set, ea, second)) return qstring(r, qstring::adopt_tag{});
    const std::string& first_text = ea ? ea->text : qstring::empty_text();
    char digits[16];
    const std::string_view second_text = eb ? std::string_view(eb->text) : decimal(b_int, digits);
    qstring made = intern_joined(first_text, second_text);
    // A partial's entry stands for no text for good: it is never remembered.
    if ((ea && ea->id == detail::partial_id) || (eb && eb->id == detail::partial_id)) [[unlikely]]
      return made;
    if (memo && (!eb || is_pinned(eb)) && is_pinned(made.entry_)) {
      // The newest join takes the first way; the others move one way back, the last one's going.
      for (std::size_t w = join_memo_ways - 1; w > 0; --w) set[w] = set[w - 1];
      set[0] = {ea, second, made.entry_};
    }
    return made;
  }

  // i in decimal, in digits (room for 16 characters).
  static std::string_view decimal(std::int32_t i, char* digits) noexcept {
    return std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + 16, i).ptr - digits));
  }

  // One step of a chain of joins (see qstring_hot.hpp): a followed by b's text, or by i's digits
  // when b is null; the last step interns the text.
  static void chain_step(qstring& a, const qstring* b, std::int32_t i, bool last) {
    entry* const e = a.entry_;
    const bool partial = e && e->id == detail::partial_id;
    if (!partial) {
      if (last) {
        a = b ? a + *b : joined(a, nullptr, i);
        return;
      }
      // A join the thread remembers is a name at once (remembered joins are of pinned names).
      if (e && is_pinned(e)) {
        const std::uintptr_t second = memo_second(b, i);
        join_memo_way* const set = memo_set(e, second);
        if (entry* const r = recalled(set, e, second)) {
          a = qstring(r, qstring::adopt_tag{});
          return;
        }
        // A chain's first steps never reach joined, so their joins would never be remembered: a
        // key built again and again from recurring names (prefix + ' ' + name) would be copied into
        // a partial and hashed whole at every build. A join of pinned names met a second time is
        // therefore made a name (remembered once it is pinned in turn, as joined remembers); the
        // first time only marks its pair, so that one-off joins stay partials. Not onto the empty
        // text ('' + n, a number written out): that join is only the other operand's text, and
        // numbers made keys recur too seldom to be worth a name for each step.
        if (!a.empty() && (!b || is_pinned(b->entry_))) {
          if (marked_once(set, e, second)) {
            a = joined(a, b, i);
            return;
          }
          mark_once(set, e, second);
        }
      }
    }
    char digits[16];
    const std::string_view tail = b ? std::string_view(b->text()) : decimal(i, digits);
    if (partial && e->count.load(std::memory_order_acquire) == 1) {
      // Held by a alone: no other thread reads the text.
      e->text.append(tail);
      e->hash.store(0, std::memory_order_relaxed);
      if (last) {
        qstring made = instance().intern(e->text.data(), e->text.size(), &e->text);
        a = std::move(made);  // the partial is unused now, and only this thread takes it again
        if (e->text.capacity() > max_kept_buffer) std::string().swap(e->text);
      }
      return;
    }
    if (last) {
      a = intern_joined(a.text(), tail);
      return;
    }
    if (!partial && tail.empty()) return;  // a + '' is a
    if (!partial && a.empty() && b && !b->is_partial()) {
      a = *b;  // '' + b is b
      return;
    }
    qstring made(take_partial(), qstring::adopt_tag{});  // released again if copying fails
    const std::string& head = a.text();
    // Room for a few more short pieces, which chains mostly add: growing would copy the text again.
    made.entry_->text.reserve(head.size() + tail.size() + 48);
    made.entry_->text.assign(head).append(tail);
    a = std::move(made);
  }

  // See copy_within_thread and drop_within_thread.
  static qstring copy_within_thread(const qstring& q) noexcept {
    entry* const e = q.entry_;
    if (!e || e->id != detail::partial_id) return q;
    e->count.store(e->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return qstring(e, qstring::adopt_tag{});
  }
  static void drop_within_thread(qstring& q) noexcept {
    entry* const e = q.entry_;
    if (!e || e->id != detail::partial_id) {
      const qstring gone(std::move(q));
      return;
    }
    e->count.store(e->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    q.entry_ = nullptr;
  }

  // See settle_partial.
  static void settle(qstring& a) {
    entry* const e = a.entry_;
    if (!e || e->id != detail::partial_id) return;
    if (e->count.load(std::memory_order_acquire) == 1) {
      // Held by a alone: the entry takes the buffer, as the last step of a chain does.
      qstring made = instance().intern(e->text.data(), e->text.size(), &e->text);
      a = std::move(made);
      if (e->text.capacity() > max_kept_buffer) std::string().swap(e->text);
      return;
    }
    a = qstring::intern(e->text);
  }

  static constexpr std::size_t max_kept_buffer = std::size_t{1} << 20;

private:

  // An unused partial of this thread, held once, with no hash. Partials are made from fresh
  // entries, never from reclaimed ones: no lookup in a replaced table can meet them. The pool owns
  // them; a thread's partials are taken again only by that thread (left unused when it ends).
  static entry* take_partial() {
    thread_local std::vector<entry*> partials;
    for (entry* e : partials) {
      // A count of 0 means no handle is left anywhere: nothing can make one again.
      if (e->count.load(std::memory_order_acquire) == 0) {
        e->count.store(1, std::memory_order_relaxed);
        e->hash.store(0, std::memory_order_relaxed);
        return e;
      }
    }
    partials.reserve(partials.size() + 1);
    qstring_pool& pool = instance();
    pool_guard lock(pool.mutex_);
    entry* e = pool.next_fresh_entry();
    ++pool.block_used_;
    e->id = detail::partial_id;
    e->count.store(1, std::memory_order_relaxed);
    partials.push_back(e);
    return e;
  }

  static bool is_pinned(const entry* e) noexcept {
    return e->count.load(std::memory_order_relaxed) >= detail::qstring_pinned_count;
  }

  // Pins a held entry, unless the pool has pinned as many as it may.
  void pin(entry* e) noexcept {
    if (pinned_.load(std::memory_order_relaxed) >= qstring::max_pinned_names) return;
    // Held by the caller, so the count is at least 1 and the entry cannot be reclaimed meanwhile;
    // of racing pinnings one adds the bias.
    std::int32_t count = e->count.load(std::memory_order_relaxed);
    while (count < detail::qstring_pinned_count) {
      if (e->count.compare_exchange_weak(count, count + detail::qstring_pinned_count,
                                         std::memory_order_acq_rel, std::memory_order_relaxed)) {
        pinned_.fetch_add(1, std::memory_order_relaxed);
        return;
      }
    }
  }

  // Takes over the handle's reference for good.
  static entry* keep(qstring q) noexcept {
    entry* e = q.entry_;
    q.entry_ = nullptr;
    return e;
  }

  // Adds a reference unless the entry was reclaimed (count -1; it waits for reuse, or was reused
  // and is being filled in under the lock). Such an entry is treated as absent. An unused entry
  // (count 0) is taken back.
  // A pinned entry is taken as it is: it is never reclaimed (an acquire load, so that its fields,
  // written before it was pinned, are seen).
  static bool try_add_ref(entry* e) noexcept {
    std::int32_t n = e->count.load(std::memory_order_acquire);
    while (n >= 0) {
      if (n >= detail::qstring_pinned_count) return true;
      if (e->count.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel,
                                         std::memory_order_relaxed))
        return true;
    }
    return false;
  }

  pool_lock mutex_;
  // Entries placed in the table so far (changed under the lock, after each placing).
  std::atomic<std::uint64_t> changes_{0};
  std::atomic<table*> table_{nullptr};
  // Every table ever made, the current one last; readers may still probe the older ones.
  std::vector<std::unique_ptr<table>> tables_;
  // Texts longer than long_text_length entered since the last reclaim_recent_long_texts, in bytes:
  // past long_text_budget (well within a core's own cache), those nobody holds are reclaimed.
  static constexpr std::size_t long_text_length = 256;
  static constexpr std::size_t long_text_budget = std::size_t{256} << 10;
  std::size_t long_text_bytes_ = 0;
  // The long texts entered since then, and those still held the time before.
  std::vector<entry*> recent_long_;
  std::vector<entry*> older_long_;
  std::size_t live_ = 0;        // entries in the current table
  std::size_t tombstones_ = 0;  // removed slots in the current table
  std::vector<entry*> free_;    // removed entries, waiting to be reused
  // Entries are never freed (see above), so they are made in blocks: one aligned allocation for
  // many cache-line entries.
  static constexpr std::size_t entries_per_block = 64;
  std::vector<std::unique_ptr<entry[]>> blocks_;
  std::size_t block_used_ = entries_per_block;  // entries handed out of the last block
  std::vector<entry*> predefined_;  // element N is the entry with id N, one reference held
  std::int32_t next_id_ = 0;
  std::atomic<std::int32_t> pinned_{0};  // entries pinned by note_lookup
};

qstring::qstring() : entry_(qstring_pool::instance().empty_entry()) { add_ref(entry_); }

qstring::qstring(const char* text)
    : qstring(text ? intern_bytes(text, std::strlen(text)) : qstring()) {}

qstring::qstring(const std::string& text) : qstring(intern_bytes(text.data(), text.size())) {}

qstring::qstring(std::string_view text) : qstring(intern_bytes(text.data(), text.size())) {}

qstring qstring::intern(std::string_view text) { return intern_bytes(text.data(), text.size()); }

qstring qstring::intern_bytes(const char* data, std::size_t length) {
  return qstring_pool::instance().intern(data, length);
}

qstring intern_joined(std::string_view a, std::string_view b) {
  const std::size_t length = a.size() + b.size();
  char joined[256];
  if (length > sizeof joined) {
    // A line grown a piece at a time is joined again and again: the text is built in a buffer kept
    // per thread, which a new entry takes over, handing its old buffer back (one copy, and no
    // allocation once the buffers going round are large enough). Interning calls nothing that joins.
    thread_local std::string long_text;
    long_text.reserve(length);
    long_text.assign(a).append(b);
    qstring made = qstring_pool::instance().intern(long_text.data(), long_text.size(), &long_text);
    if (long_text.capacity() > (std::size_t{1} << 20)) std::string().swap(long_text);  // no huge leftovers
    return made;
  }
  if (!a.empty()) std::memcpy(joined, a.data(), a.size());
  if (!b.empty()) std::memcpy(joined + a.size(), b.data(), b.size());
  return qstring::intern(std::string_view(joined, length));
}

qstring counted_copy(const qstring& q) noexcept { return qstring_pool::counted_copy(q); }

qstring qstring::predefined(std::int32_t id) { return qstring_pool::instance().predefined(id); }

void qstring::clear() { *this = qstring(); }

std::strong_ordering qstring::compare_text(const qstring& a, const qstring& b) noexcept {
  const std::string& x = a.text();
  const std::string& y = b.text();
  const std::size_t common = std::min(x.size(), y.size());
  // Bytes compare as unsigned, so UTF-8 lead bytes sort after ASCII (as memcmp does). Names are
  // mostly short and differ early: a loop over them costs less than the call.
  if (common <= 16) {
    const auto* const p = reinterpret_cast<const unsigned char*>(x.data());
    const auto* const q = reinterpret_cast<const unsigned char*>(y.data());
    for (std::size_t i = 0; i < common; ++i)
      if (p[i] != q[i]) return p[i] <=> q[i];
  } else if (const int c = std::memcmp(x.data(), y.data(), common); c != 0) {
    return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return x.size() <=> y.size();
}

const std::string& qstring::empty_text() noexcept {
  return qstring_pool::instance().empty_entry()->text;
}

std::uint64_t qstring::empty_hash() noexcept {
  return computed_hash(qstring_pool::instance().empty_entry());
}

std::uint64_t qstring::computed_hash(detail::qstring_entry* entry) noexcept {
  const std::uint64_t h = hash_bytes(entry->text.data(), entry->text.size());
  entry->hash.store(h, std::memory_order_relaxed);
  return h;
}

qstring operator+(const qstring& a, const qstring& b) {
  // A partial operand gives a name all the same.
  if (a.empty()) return b.is_partial() ? qstring::intern(b.text()) : b;
  if (b.empty()) return a.is_partial() ? qstring::intern(a.text()) : a;
  return qstring_pool::joined(a, &b, 0);
}

void append_to_partial(qstring& a, const qstring& b) { qstring_pool::chain_step(a, &b, 0, false); }
void append_to_partial(qstring& a, std::int32_t i) { qstring_pool::chain_step(a, nullptr, i, false); }
void finish_partial(qstring& a, const qstring& b) { qstring_pool::chain_step(a, &b, 0, true); }
void finish_partial(qstring& a, std::int32_t i) { qstring_pool::chain_step(a, nullptr, i, true); }
void settle_partial(qstring& a) { qstring_pool::settle(a); }
qstring copy_within_thread(const qstring& q) noexcept { return qstring_pool::copy_within_thread(q); }
void drop_within_thread(qstring& q) noexcept { qstring_pool::drop_within_thread(q); }

qstring joined_with_decimal(const qstring& a, std::int32_t i) { return qstring_pool::joined(a, nullptr, i); }

qstring join_with_underscore(const qstring& a, const qstring& b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  std::string joined;
  joined.reserve(a.text().size() + 1 + b.text().size());
  joined.append(a.text()).append(1, '_').append(b.text());
  return qstring(joined);
}

std::ostream& operator<<(std::ostream& out, const qstring& q) { return out << q.text(); }

}  // namespace fenmoor
