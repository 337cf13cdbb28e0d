#pragma once

// Interned, immutable, reference-counted names.
//
// Every distinct text exists once in a process-wide pool; a qstring is one pointer to its pool
// entry, so copying, comparing for equality and hashing never touch the characters. Each entry
// has an id given in creation order. The pool is created with the empty text (id 0) followed by
// the predefined names (ids 1 to predefined_name_count, see util/predefined_names.hpp), so code
// can switch on qstring::id() against the constants in fenmoor::pn.
//
// Threads: copies and destruction of handles are lock-free (atomic count), and dropping the last
// handle never waits for a lock (the audio thread may drop names). Looking up a known text takes
// no lock either; making an entry takes the pool's mutex. Names may be interned and dropped on any
// thread.
//
// An entry whose last handle is gone stays in the pool, unused, until the pool needs its room
// (when its table would pass half full); interning the same text before that takes the entry
// back, id and all, without the lock. Temporary texts that recur (names built by scripts, keys
// read again and again) so cost a lookup, not a new entry each time. Unused entries never hold
// more than the table's room: at most as many as half its slots. Long texts (over 256 bytes) hold
// memory too: every few hundred KiB of them entered, those of them nobody holds any more are
// reclaimed (the pool lists the long texts it enters, so this takes no walk over the table), so
// that lines a script grows and drops reuse memory still in the caches rather than pile up until
// the table fills.
//
// Pinned entries stay for good and are not counted at all: copying, dropping and looking up their
// names changes nothing shared (no locked instruction, no write to the entry). The predefined names
// are pinned, and so is a name once it has been looked up many times (the pool pins at most
// max_pinned_names of those), which takes the count changes off the common paths: the names a
// program interns and copies most are the same few hundred over and over.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>

namespace fenmoor {

// Number of predefined names; their ids are 1 to predefined_name_count.
inline constexpr std::int32_t predefined_name_count = 1561;

namespace detail {
// An entry's count at or above this is pinned (never changes again but for the stragglers below).
// Pinning adds it to the count in one step, so handles that were counted before the entry was
// pinned may still take their count off, and the count stays above it; unpinned counts never
// come near it (that would take a billion handles of one name).
inline constexpr std::int32_t qstring_pinned_count = 1 << 30;

// One cache line, with what a lookup reads first (a lookup mostly misses the cache on it).
struct alignas(64) qstring_entry {
  std::atomic<std::int32_t> count;
  // Lookups that found this entry without the lock; counted loosely (racing lookups may lose
  // some), only to decide when to pin it.
  std::atomic<std::uint32_t> lookups;
  std::uint64_t key;  // the pool's own lookup hash of text (cheaper than hash; never exposed)
  std::string text;
  // boost::hash<std::string> of text, computed on first use (0 until then): most texts a script
  // builds (parts of a line being joined) are never hashed, and the hash reads every byte. Racing
  // threads compute and store the same value.
  std::atomic<std::uint64_t> hash;
  std::int32_t id;  // partial_id for a partial (see qstring_hot.hpp), which is no pool entry
};
inline constexpr std::int32_t partial_id = -1;
}  // namespace detail

class qstring {
public:
  // The empty name (id 0).
  qstring();
  // Interns the bytes up to the terminating NUL; a null pointer gives the empty name.
  qstring(const char* text);
  // Interns all bytes of the text, embedded NULs included.
  qstring(const std::string& text);
  explicit qstring(std::string_view text);

  qstring(const qstring& other) noexcept : entry_(other.entry_) { add_ref(entry_); }
  qstring(qstring&& other) noexcept : entry_(other.entry_) { other.entry_ = nullptr; }
  ~qstring() { release(entry_); }

  qstring& operator=(const qstring& other) noexcept {
    add_ref(other.entry_);  // first, so that self-assignment is safe
    release(entry_);
    entry_ = other.entry_;
    return *this;
  }
  qstring& operator=(qstring&& other) noexcept {
    if (this != &other) {
      release(entry_);
      entry_ = other.entry_;
      other.entry_ = nullptr;
    }
    return *this;
  }

  static qstring intern(std::string_view text);
  // The predefined name with the given id (0 is the empty name); an id outside
  // 0..predefined_name_count throws std::out_of_range.
  static qstring predefined(std::int32_t id);

  // Makes this the empty name.
  void clear();

  // True for the empty name. A moved-from handle (the only kind without an entry) also counts as
  // empty, has id 0 and the empty text.
  bool empty() const noexcept { return entry_ == nullptr || entry_->id == 0; }
  const std::string& text() const noexcept { return entry_ ? entry_->text : empty_text(); }
  std::int32_t id() const noexcept { return entry_ ? entry_->id : 0; }
  std::uint64_t hash() const noexcept {
    if (!entry_) return empty_hash();
    const std::uint64_t h = entry_->hash.load(std::memory_order_relaxed);
    return h != 0 ? h : computed_hash(entry_);
  }
  const char* c_str() const noexcept { return text().c_str(); }
  // A number that equal names share and no two names alive at once do (the entry's place), for
  // caches keyed by name. Names made one after another mostly differ in the bits just above
  // identity_alignment_bits (entries are laid out in turn), which the bits below never tell apart.
  std::uintptr_t identity() const noexcept { return reinterpret_cast<std::uintptr_t>(entry_); }
  static constexpr int identity_alignment_bits = 6;
  // True for a partial: the text of a chain of joins still being made, held outside the pool (see
  // qstring_hot.hpp). Never equal to the name of the same text.
  bool is_partial() const noexcept { return entry_ && entry_->id == detail::partial_id; }
  // Number of references to the entry (0 for a moved-from handle, pinned_use_count for a pinned
  // entry, whose handles are not counted); for tests and diagnostics.
  static constexpr std::int32_t pinned_use_count = std::numeric_limits<std::int32_t>::max();
  std::int32_t use_count() const noexcept {
    if (!entry_) return 0;
    const std::int32_t n = entry_->count.load(std::memory_order_relaxed);
    return n >= detail::qstring_pinned_count ? pinned_use_count : n;
  }
  // True for a pinned name (see above): its handles are copied and dropped without counting.
  bool is_pinned() const noexcept {
    return entry_ && entry_->count.load(std::memory_order_relaxed) >= detail::qstring_pinned_count;
  }
  // Lookups of a name stop counting its entry once it has been found this often.
  static constexpr std::uint32_t pin_after_lookups = 64;
  // At most this many entries are pinned besides the predefined names.
  static constexpr std::int32_t max_pinned_names = 1 << 16;

  friend bool operator==(const qstring& a, const qstring& b) noexcept {
    return a.entry_ == b.entry_;
  }
  // Orders by text, bytes compared as unsigned; a shorter text sorts before its extensions.
  friend std::strong_ordering operator<=>(const qstring& a, const qstring& b) noexcept {
    if (a.entry_ == b.entry_) return std::strong_ordering::equal;
    const int first = first_byte_order(a, b);
    if (first != 0) return first <=> 0;
    return compare_text(a, b);
  }
  // For two different names: below 0 when a's text sorts before b's, above 0 when after, where
  // their first bytes decide it, without a call (names sorted or searched mostly differ there);
  // 0 where they do not (or a handle is moved-from), which leaves it to the full comparison.
  // The byte after a text is its terminator, so an empty text's first byte is 0 and sorts first.
  [[gnu::always_inline]] static int first_byte_order(const qstring& a, const qstring& b) noexcept {
    if (!a.entry_ || !b.entry_) return 0;
    return static_cast<int>(static_cast<unsigned char>(a.entry_->text.data()[0])) -
           static_cast<int>(static_cast<unsigned char>(b.entry_->text.data()[0]));
  }

  friend std::size_t hash_value(const qstring& q) noexcept {
    return static_cast<std::size_t>(q.hash());
  }

private:
  struct adopt_tag {};
  qstring(detail::qstring_entry* entry, adopt_tag) noexcept : entry_(entry) {}

  // Both read the count first (a plain load) and leave a pinned entry alone.
  static void add_ref(detail::qstring_entry* entry) noexcept {
    if (entry && entry->count.load(std::memory_order_relaxed) < detail::qstring_pinned_count)
      entry->count.fetch_add(1, std::memory_order_relaxed);
  }
  // An entry whose count drops to 0 stays in the pool until the pool reclaims it (see above).
  static void release(detail::qstring_entry* entry) noexcept {
    if (entry && entry->count.load(std::memory_order_relaxed) < detail::qstring_pinned_count)
      entry->count.fetch_sub(1, std::memory_order_release);
  }
  static qstring intern_bytes(const char* data, std::size_t length);
  static std::strong_ordering compare_text(const qstring& a, const qstring& b) noexcept;
  static const std::string& empty_text() noexcept;
  static std::uint64_t empty_hash() noexcept;
  // The entry's hash, computed and kept (a text whose hash is 0 computes it on every use).
  static std::uint64_t computed_hash(detail::qstring_entry* entry) noexcept;

  detail::qstring_entry* entry_;

  friend class qstring_pool;
};

// a's text followed by b's; an empty operand gives the other one unchanged.
qstring operator+(const qstring& a, const qstring& b);
// a, "_", b; an empty operand gives the other one unchanged.
qstring join_with_underscore(const qstring& a, const qstring& b);

std::ostream& operator<<(std::ostream& out, const qstring& q);

}  // namespace fenmoor

template <>
struct std::hash<fenmoor::qstring> {
  std::size_t operator()(const fenmoor::qstring& q) const noexcept { return hash_value(q); }
};
