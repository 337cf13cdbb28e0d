#pragma once
// The script dict: a mapping from values to values.
//
// One table holds the entries: Boost's open-addressing flat map with the value hash (hash_value,
// which asks an object key's "op_hash"), mixed once more by the map as it mixes any hash not
// declared avalanching, and value equality (an object key's "op_eq"; the key looked up stands on
// the left; object keys of different native classes are never equal). Keys that are equal but hash
// differently, such as 1 and 1.0, are different keys. The order of the text form, of "keys", of
// iteration and of saving is the table's own, neither sorted nor insertion order: it follows from
// the hashes, the order in which the keys arrived and the table's growth, so the same operations
// give the same order in every run and after loading. An entry holding the invalid value counts
// as missing for lookups but keeps its place; only native code can store one. Int keys added one by
// one counting up wait beside the table, as a list, until its order is read or another key comes
// (dict_int_run.hpp); they then go into it in the order they came, which leaves the order as if
// each had gone in at once.
//
// Methods (call_method; a missing required argument fails "not enough arguments"):
//   "empty"              bool
//   "op_add" other       a new dict: this dict's entries, then each entry of other whose key it
//                        lacks; other must be a dict, else data_error "type error"
//   "op_eq" other        true when other is a dict of the same size in which each key of this
//                        dict maps to an equal value (other's value on the left); also a dict
//                        compared with itself compares its values, so one holding NaN is unequal
//   "op_get_item" k      the value for k; data_error "Key not found in mapping." when missing
//   "op_set_item" k v    sets the value for k, inserting the key when new; answers v
//   "contains" k         bool
//   "get_default" k [d]  the value for k, or d (default null)
// and the object defaults otherwise. Attributes: "size" (int) and "keys" (a new list of the keys).
// Iterating a dict iterates a snapshot of its keys. Text form: "{" + "k: v, " per entry + "}"; a
// dict met again inside itself, or nested too deeply, prints as "{...}".
//
// Key hashing and comparison may run script methods. While an operation works on the table, a
// script that tries to change the same dict fails with quillon::error "dict changed during
// lookup", and while a change runs (a growing table is rebuilt in place) one that tries to read it
// fails with "dict read while it is being changed": the table is never read while it is rebuilt,
// nor changed under a running lookup or walk. Int and string keys run no scripts, but the same
// rules hold for them, so a script sees one behaviour whatever its keys.
//
// Saved as "fenmoor::quillon::dict_object": one array of [key, value] arrays; on loading the first
// occurrence of a key wins. A dict does not report its keys and values to the collector, so a
// cycle through a dict lives on until the counted references to it drop.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "core/managed_object.hpp"
#include "quillon/cache_line_allocator.hpp"
#include "quillon/dict_int_run.hpp"
#include "quillon/dict_key_index.hpp"
#include "quillon/object.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

// The key equality of dicts: value == (the looked-up key on the left) between keys of one kind.
// Keys of different kinds hash differently and are different keys; == alone would let 1 and 1.0
// meet whenever the table happened to compare them (their short hash fragments matching).
struct value_equal {
  // A string looked up as a qstring meets the stored keys without being made a value.
  using is_transparent = void;
  bool operator()(const qstring& a, const value& b) const noexcept {
    return b.is_qstring() && a == b.plain_qstring();
  }
  bool operator()(const value& a, const qstring& b) const noexcept { return (*this)(b, a); }
  // An int looked up as an int, likewise: it meets int keys only (never 1.0 or true).
  bool operator()(std::int32_t a, const value& b) const noexcept { return b.is_int() && b.plain_int() == a; }
  bool operator()(const value& a, std::int32_t b) const noexcept { return (*this)(b, a); }
  bool operator()(const value& a, const value& b) const {
    // Strings and ints, the usual keys, decided here as == decides them.
    if (a.is_qstring()) return b.is_qstring() && a.plain_qstring() == b.plain_qstring();
    if (a.is_int()) return b.is_int() && a.plain_int() == b.plain_int();
    if (a.kind() != b.kind()) return false;
    // Objects of different native classes (a 2-vector and a 3-vector, a vector and a box) are
    // different keys without asking: their "op_eq" refuses the other with an error, which would
    // otherwise fail a lookup whenever the table happened to compare the two.
    const object* x = a.object_pointer();
    const object* y = b.object_pointer();
    if (x && y && typeid(*x) != typeid(*y)) return false;
    return a == b;
  }
};

// The key hash of dicts: hash_value, computed straight from a string or an int looked up as such.
// It is deliberately not declared avalanching: the table mixes it once more, and the table's
// order (which scripts see) depends on that mixing as much as on the hash.
struct value_key_hash {
  using is_transparent = void;
  std::size_t operator()(const qstring& q) const noexcept { return plain_value_hash(q.hash(), 3); }
  std::size_t operator()(std::int32_t i) const noexcept {
    return plain_value_hash(static_cast<std::uint64_t>(static_cast<std::int64_t>(i)), 2);
  }
  std::size_t operator()(const value& v) const {
    if (v.is_qstring()) return (*this)(v.plain_qstring());
    if (v.is_int()) return (*this)(v.plain_int());
    return hash_value(v);
  }
};

class dict_object : public object {
public:
  // The table; also a way to hand a dict its entries at once.
  using table_type = boost::unordered_flat_map<value, value, value_key_hash, value_equal,
                                                cache_line_allocator<std::pair<const value, value>>>;

  dict_object() = default;
  // Takes over the entries, in the table's order.
  explicit dict_object(table_type&& table);
  // The reading constructor: one array of [key, value] arrays.
  explicit dict_object(deserializer& in);
  ~dict_object() override;

  // A new, empty dict registered with the collector.
  static gc_ptr<dict_object> make();
  static gc_ptr<dict_object> make(table_type&& table);

  // Tables of at least this many entries fetch ahead the places that reads of int keys in a run
  // will need (their entries, 32 bytes each, and the table's index fill more than the
  // second-level cache).
  static constexpr std::size_t read_ahead_size = 1 << 15;

  // The failure of d[k] for a key the dict lacks: data_error "Key not found in mapping.".
  [[noreturn, gnu::cold]] static void fail_missing_key();

  std::string describe() const override;
  void serialize(serializer& out) const override;
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
  value get_attribute(const qstring& name) const override;
  // The iterator of the "keys" list.
  value iter() override;

  std::size_t size() const noexcept { return table_.size() + run_.size(); }
  bool empty() const noexcept { return table_.empty() && run_.empty(); }

  // The value stored for k; the invalid value when there is none. The interpreter calls this for
  // every d[k]: the string key found last is answered here, everything else out of line.
  [[gnu::always_inline]] value lookup(const value& k) const {
    if (k.is_int()) {
      return lookup_int(k.plain_int());
    } else if (k.is_qstring()) {
      const entry_type* const e = recent_.last;
      if (e && in_use_ >= 0 && e->first.plain_qstring() == k.plain_qstring()) return e->second;
      return lookup_string(k.plain_qstring());
    }
    return lookup_general(k);
  }
  // The value stored for k when it is found without running anything that can fail or run a script
  // (an int key looked up in the table, or a remembered string key) and present; null otherwise,
  // where lookup decides.
  [[gnu::always_inline]] const value* find_quick(const value& k) const noexcept {
    const value* found = nullptr;
    if (k.is_int()) {
      // A key that the listing by key covers, in a table too small to fetch ahead in, is read here
      // (the listing is not read while a change runs: see the return).
      const std::int32_t i = k.plain_int();
      if (run_.covers(i))
        found = &run_.at(i);
      else if (const entry_type* e; by_key_.covers(i) && table_.size() < read_ahead_size)
        found = (e = by_key_.at(i)) ? &e->second : nullptr;
      else
        found = find_int(i);
    } else if (k.is_qstring()) {
      if (const entry_type* const e = recent_.find(k.plain_qstring())) {
        recent_.last = e;  // for the write that usually follows (d['k'] = d['k'] + 1)
        found = &e->second;
      }
    }
    return found && in_use_ >= 0 && !found->is_invalid() ? found : nullptr;
  }
  // The value of int key k when the run of keys counting up holds it (never the invalid value);
  // null otherwise. The quickest read, for the sites that read a key straight from the stack.
  [[gnu::always_inline]] const value* find_in_run(std::int32_t k) const noexcept {
    return run_.covers(k) ? &run_.at(k) : nullptr;
  }
  // set(k, v) for a number or a bool v and an int key k of the run of keys counting up (one it
  // holds with a number or a bool, or the next while its list has room): whether it was done, with
  // nothing else done otherwise. Nothing is released, run or failed.
  [[gnu::always_inline]] bool set_in_run(const value& k, const value& v) noexcept {
    // While the run holds keys nothing else works on the table (see run_), and a key below
    // run_table_limit_ is not in it.
    return k.is_int() && dict_int_run::plain(v) && run_.set_plain(k.plain_int(), v, run_table_limit_);
  }
  // Sets the value for k, inserting the key when new. A number or a bool for an int key of the run
  // of keys counting up (one it holds, or the next while its list has room), and overwriting the
  // string entry found last, are done here; the rest out of line.
  [[gnu::always_inline]] void set(const value& k, const value& v) {
    if (!set_in_run(k, v)) set_past_run(k, v);
  }
  // set(k, v) where set_in_run(k, v) did nothing.
  [[gnu::always_inline]] void set_past_run(const value& k, const value& v) {
    if (k.is_int()) return set_int_key(k.plain_int(), v);
    if (const entry_type* e = recent_.last; e && k.is_qstring() && !v.is_invalid() && in_use_ == 0 &&
                                            e->first.plain_qstring() == k.plain_qstring()) {
      value mapped = v;  // a failing copy leaves the entry as it was
      const_cast<entry_type*>(e)->second = std::move(mapped);  // an entry of this very table
      return;
    }
    set_general(k, v);
  }
  // The same as find_quick, for a site that reads or writes many dicts in turn (a record's field
  // read from every record): a string key is first tried at `hint`, a place in the entries of a
  // small table that the site keeps and that this updates. Records made alike keep their fields
  // at the same places, so the site finds each one's entry at once, whatever dict it meets.
  [[gnu::always_inline]] const value* find_quick(const value& k, std::uint8_t& hint) const noexcept {
    if (const value* const found = find_listed_quick(k, hint)) return found;
    return find_quick(k);
  }
  // Only the first try of find_quick(k, hint): the entry at `hint` in a small table's list when
  // its key is k and it holds a value; null otherwise (the hint is left as it is). Reads a few
  // words, for sites that try this before anything else.
  [[gnu::always_inline]] const value* find_at_hint(const qstring& k, std::uint8_t hint) const noexcept {
    const std::size_t place = hint;
    if (place >= recent_.open_count) return nullptr;  // also while a change runs
    const entry_type* const e = recent_.listed_entries[place];
    if (!e->first.is_qstring() || !(e->first.plain_qstring() == k) || e->second.is_invalid()) return nullptr;
    return &e->second;
  }
  // The same entry's value to be overwritten in place (set_existing's first try): null also while
  // anything reads or changes the table.
  [[gnu::always_inline]] value* find_at_hint_to_set(const qstring& k, std::uint8_t hint) noexcept {
    const value* const found = in_use_ == 0 ? find_at_hint(k, hint) : nullptr;
    return const_cast<value*>(found);  // an entry of this very table
  }
  // The value stored for k found as find_quick(k, hint) finds it, to be overwritten in place: null
  // also while anything reads or changes the table.
  [[gnu::always_inline]] value* find_quick_to_set(const value& k, std::uint8_t& hint) noexcept {
    const value* const found = in_use_ == 0 ? find_quick(k, hint) : nullptr;
    return const_cast<value*>(found);  // an entry of this very table
  }
  // Only the first step of find_quick(k, hint): a string key in a small table's list.
  [[gnu::always_inline]] const value* find_listed_quick(const value& k, std::uint8_t& hint) const noexcept {
    if (!k.is_qstring()) return nullptr;
    const entry_type* const e = find_ordered(k.plain_qstring(), hint);
    return e && in_use_ >= 0 && !e->second.is_invalid() ? &e->second : nullptr;
  }
  // Sets the value for k when it is a string key the table holds, found as find_quick(k, hint)
  // finds it; whether it did (set decides otherwise).
  [[gnu::always_inline]] bool set_existing(const value& k, const value& v, std::uint8_t& hint) {
    if (!k.is_qstring() || v.is_invalid() || in_use_ != 0) return false;
    const entry_type* const e = find_ordered(k.plain_qstring(), hint);
    if (!e) return false;
    value mapped = v;  // a failing copy leaves the entry as it was
    const_cast<entry_type*>(e)->second = std::move(mapped);  // an entry of this very table
    return true;
  }
  // For a string or int key, while no change runs: the value stored for k, or null when the table
  // holds none, found without running anything, `decided` set; for any other key, or while a change
  // runs, null with `decided` false, where lookup decides.
  const value* find_plain(const value& k, bool& decided) const noexcept;
  // find_quick for d[keys[at]], the key taken from a list (ids kept in a list and looked up in a
  // large index): an int key in a large table is found as find_quick finds it, and once two steps
  // between the places `at` are the same, the lines that the reads of the keys a few more such
  // steps on in `keys` will need are fetched ahead, whatever order those keys come in.
  const value* find_quick_listed(std::span<const value> keys, std::size_t at, std::uint8_t& hint) const noexcept;
  // Copies of the entries, in table order.
  std::vector<std::pair<value, value>> entries() const;

private:
  class use_guard;
  using entry_type = table_type::value_type;

  // Entries of string keys found lately: the last one, which the inline lookup and set try, and
  // each in the slot that its key's name picks, which the out-of-line ones try before hashing.
  // Counting, grouping, caching and record code read, test and write a few keys in turn (a
  // record's fields, a tally's counters, a key computed again and again); those find their entries
  // here without looking into the table. Names made one after another (a script's literal keys,
  // say) take different slots; a key meets another in its slot only now and then, and is then
  // found in the table. Only entries with string keys are kept (comparing those runs no scripts
  // and is a pointer comparison); all are forgotten before anything adds entries to the table,
  // which may move them. A copy starts empty. The last entry is always in its slot too.
  //
  // A small table is also listed whole (made in table order when first needed, entries added
  // later at the end; forgotten with the rest only when entries of the table move): a
  // string key is found there by comparing names, without hashing, and a site that keeps the place
  // where it found its key finds it at once in the next dict made with the same keys.
  struct recent_entries {
    static constexpr std::size_t slot_count = 8;
    static constexpr std::size_t listed_capacity = 16;
    enum listing : std::uint8_t { unlisted, listed, too_large };
    listing state = unlisted;
    std::uint8_t listed_count = 0;
    // The listed entries a read may take at once: listed_count while the table is listed and no
    // change runs, 0 otherwise, so that the quick reads make one test (what find_at_hint reads
    // first: see dict_object's members). A change closes the list when it starts and opens it
    // again when it ends (use_guard).
    std::uint8_t open_count = 0;
    const entry_type* listed_entries[listed_capacity];
    const entry_type* last = nullptr;
    const entry_type* entries[slot_count] = {};
    // Where in the list the key of each place slot was found last (checked before it is used): a
    // site that reads one small dict by many keys in turn (a table of quests by their names, of
    // handlers by kind) misses its hint at most reads, and finds the key here without walking the
    // list.
    static constexpr std::size_t place_slot_count = listed_capacity;
    std::uint8_t places[place_slot_count] = {};

    recent_entries() = default;
    recent_entries(const recent_entries&) noexcept {}
    recent_entries& operator=(const recent_entries&) noexcept {
      forget();
      return *this;
    }
    static std::size_t slot(const qstring& k) noexcept {
      return (k.identity() >> qstring::identity_alignment_bits) & (slot_count - 1);
    }
    static std::size_t place_slot(const qstring& k) noexcept {
      return (k.identity() >> qstring::identity_alignment_bits) & (place_slot_count - 1);
    }
    [[gnu::always_inline]] const entry_type* find(const qstring& k) const noexcept {
      const entry_type* const e = entries[slot(k)];
      return e && e->first.plain_qstring() == k ? e : nullptr;
    }
    void remember(const entry_type* e) noexcept {
      last = e;
      entries[slot(e->first.plain_qstring())] = e;
    }
    void forget() noexcept {
      last = nullptr;
      for (const entry_type*& e : entries) e = nullptr;
      state = unlisted;
      open_count = 0;
    }
    // After a change: the list, if any, readable again.
    void reopen() noexcept { open_count = state == listed ? listed_count : 0; }
    // After a change that moved no entry of the table: the list as it was (`was`), with the
    // entry `added` (if any) at its end (opened when the change ends).
    void keep_listing(listing was, const entry_type* added) noexcept {
      if (was == listed && added) {
        if (listed_count == listed_capacity) {
          state = too_large;
          return;
        }
        listed_entries[listed_count++] = added;
      }
      state = was;
    }
  };

  // The entry of string key k in a small table's list, tried at `hint` first and then along the
  // list (where `hint` is set to its place); null when the table holds no such key, is not small,
  // or is being changed.
  [[gnu::always_inline]] const entry_type* find_ordered(const qstring& k, std::uint8_t& hint) const noexcept {
    if (hint < recent_.open_count) [[likely]] {
      const entry_type* const e = recent_.listed_entries[hint];
      if (e->first.is_qstring() && e->first.plain_qstring() == k) [[likely]]
        return e;
    }
    if (recent_.state == recent_entries::too_large) return nullptr;
    return find_listed(k, hint);
  }
  // find_ordered past the hint: lists the table when it is not listed.
  const entry_type* find_listed(const qstring& k, std::uint8_t& hint) const noexcept;

  value lookup_general(const value& k) const;
  // A string key that is not the one found last: its remembered entry, else found in the table
  // by the name's stored hash and compared by identity, remembered when found.
  value lookup_string(const qstring& k) const;
  // An int key, hashed and compared as an int, with no general call.
  value lookup_int(std::int32_t k) const;
  // The entry of int key k when it holds a value and the table may be read; null otherwise.
  const value* find_int(std::int32_t k) const noexcept;
  // The entry of int key k in the table, or null: from the listing by key when it covers k (made
  // first when a large table has none at its size), from the table otherwise. The table may be read.
  const entry_type* find_int_entry(std::int32_t k) const noexcept;
  // The value of int key k, from the run or the table; null when neither holds k. The table may be
  // read.
  const value* find_int_value(std::int32_t k) const noexcept;
  // Whether the table holds int key k (one probe, only when k is not above its int keys).
  bool table_holds_int(std::int32_t k) const noexcept;
  // Whether a new int key k goes to the run: it continues the run, or starts one after enough keys
  // added one by one counting up.
  bool runs_on(std::int32_t k) const noexcept;
  // Hands the run to the table (see dict_int_run). Called, with the run held, before the table's
  // order or all its entries are read, and before any key is added to the table. The readers of
  // the order are const members, but a dict is never a const object.
  void hand_over_run() const;
  // hand_over_run for a key that does not continue the run, which then needs a longer count to
  // start again.
  void break_run();
  // The least int key from k on that the table may hold, for a run starting at k: keys of the run
  // below it need no probe of the table. Found by a walk over a small table; for a large one, k.
  std::int64_t least_table_int_from(std::int32_t k) const noexcept;
  // Notes an int key added to the table: the greatest, and the keys counting up for runs_on.
  void note_int_added(std::int32_t k) noexcept;
  // table_.try_emplace, with the listing by key told of the entry added, or forgotten when the
  // table may grow.
  template <class V>
  std::pair<table_type::iterator, bool> emplace(value&& k, V&& v);
  // Called with each int key read from or written to a large table: once two steps between the
  // keys are the same (d[i] for i counting up or down, or going through every other key), fetches
  // the lines that the reads of keys a few more such steps on will need, so that they find them in
  // the cache instead of waiting for memory. Only lines are fetched: the table, and its order,
  // stay as they are.
  void read_ahead(std::int32_t k) const noexcept;
  // The same for keys taken from a list, by their places in it (see find_quick_listed).
  void read_ahead_listed(std::span<const value> keys, std::size_t at) const noexcept;
  // The two reads ahead of the key `further` and of the key `nearer` steps before it.
  void fetch_ahead(std::int64_t nearer, std::int64_t further) const noexcept;
  value lookup_guarded(const value& k) const;
  void set_general(const value& k, const value& v);
  // set_general for an int key.
  void set_int_key(std::int32_t k, const value& v);
  // set_general for a string or int key while nothing else works on the table: one probe finds
  // the entry or makes it, and no guard is taken, since hashing and comparing those runs no script.
  void set_plain(const value& k, const value& v);
  // set_plain for an int key: an entry the listing by key holds is overwritten in place, and a
  // dict that remembers no string entry inserts without forgetting them.
  void set_int(std::int32_t k, const value& v);
  // Stores v for k; an existing entry is replaced only when replace is true. Takes the change guard.
  void insert(value k, value v, bool replace);

  // Laid out for the record reads (find_at_hint): in_use_ and the start of recent_ (its state and
  // listed entries first) follow the object's header, so that reading a field of a dict kept as a
  // record touches the header's line, the next one and the entry. Scripts keep many small dicts
  // (entities, players, items) and walk them all every tick; spread over six lines each, as they
  // were, they fill the first-level cache several times faster.

  // Readers working on the table right now (nested through script methods), or -1 while a change
  // runs.
  mutable int in_use_ = 0;
  mutable recent_entries recent_;
  table_type table_;
  // The entries of int keys 0, 1, 2 ... by key, for the reads by such keys.
  mutable dict_key_index by_key_;
  // The int key seen last and its step from the one before, for read_ahead.
  mutable std::int32_t last_int_key_ = 0;
  mutable std::int32_t int_key_step_ = 0;
  // The place in a list of the key read last by find_quick_listed, and its step from the one before.
  mutable std::int64_t last_listed_place_ = 0;
  mutable std::int64_t listed_step_ = 0;
  // The newest int keys while they count up one by one, not yet in the table. A key is in the
  // table or in the run, never both; while the run holds keys, nothing reads or changes the table
  // (in_use_ is 0).
  mutable dict_int_run run_;
  // No int key in the table is greater (the least int while it has none; the greatest for a table
  // handed over whole): a run above it needs no probe of the table.
  mutable std::int32_t table_int_high_ = INT32_MIN;
  // The int key added last, how many keys before it were added one by one counting up to it, and
  // how many such keys start a run. A run broken by a key that does not continue it doubles the
  // count, so that a dict whose keys only now and then count up stops trying soon.
  mutable std::int32_t last_added_int_ = 0;
  mutable std::uint32_t counting_up_ = 0;
  mutable std::uint32_t counting_up_for_run_ = 16;
  // least_table_int_from(the run's first key), while a run is held.
  std::int64_t run_table_limit_ = 0;
};

}  // namespace fenmoor::quillon
