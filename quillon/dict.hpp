#pragma once
// The script dict: a mapping from values to values.
//
// Two parts hold the entries. The dense part is an array of the values of the int keys 0..n-1,
// all present: a script filling a dict by counting up indexes it directly, as it would a list.
// Every other key lives in the hash part, Boost's open-addressing flat map with the value hash
// (hash_value, which asks an object key's "op_hash") and value equality (an object key's "op_eq";
// the key looked up stands on the left; object keys of different native classes are never equal). The hash part never holds an int key below n: setting key
// n appends it and pulls n+1, n+2, ... over from the hash part while they follow on. Keys that are
// equal but hash differently, such as 1 and 1.0, are different keys (only int-tagged keys enter
// the dense part; true and 1.0 do not). The iteration order is the table's own, neither sorted nor
// insertion order: the dense part in index order, then the hash part in its order. An entry
// holding the invalid value counts as missing for lookups; only native code can store one, and
// storing it at a dense index moves the whole dense part into the hash part, so that the dense
// part never has to tell a missing entry from a present one.
//
// Methods (call_method; a missing required argument fails "not enough arguments"):
//   "empty"              bool
//   "op_add" other       a new dict: this dict's entries, then each entry of other whose key it
//                        lacks; other must be a dict, else data_error "type error"
//   "op_eq" other        true when other is this dict, or a dict of the same size in which each
//                        key of this dict maps to an equal value (other's value on the left)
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
// nor changed under a running lookup or walk. Int keys run no scripts, but the same rules hold for
// them, so a script sees one behaviour whatever part a key lives in.
//
// Saved as "fenmoor::quillon::dict_object": one array of [key, value] arrays; on loading the first
// occurrence of a key wins. A dict does not report its keys and values to the collector, so a
// cycle through a dict lives on until the counted references to it drop.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "core/managed_object.hpp"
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

// The key hash of dicts: hash_value, with its rule for strings and ints inline.
struct value_key_hash {
  using is_transparent = void;
  // A string key's hash, as for the string value.
  std::size_t operator()(const qstring& q) const noexcept { return combined(static_cast<std::size_t>(q.hash()), 3); }
  // An int key's hash, as for the int value.
  std::size_t operator()(std::int32_t i) const noexcept {
    return combined(static_cast<std::size_t>(static_cast<std::int64_t>(i)), 2);
  }
  std::size_t operator()(const value& v) const {
    if (v.is_qstring()) return combined(static_cast<std::size_t>(v.plain_qstring().hash()), 3);
    if (v.is_int()) return (*this)(v.plain_int());
    return hash_value(v);
  }
  static std::size_t combined(std::size_t seed, std::int32_t tag) {
    boost::hash_combine(seed, tag);
    return seed;
  }
};

class dict_object : public object {
public:
  // The hash part; also a way to hand a dict its entries at once.
  using table_type = boost::unordered_flat_map<value, value, value_key_hash, value_equal>;

  dict_object() = default;
  // Takes over the entries; the int keys 0, 1, 2, ... move to the dense part.
  explicit dict_object(table_type&& table);
  // The reading constructor: one array of [key, value] arrays.
  explicit dict_object(deserializer& in);
  ~dict_object() override;

  // A new, empty dict registered with the collector.
  static gc_ptr<dict_object> make();
  static gc_ptr<dict_object> make(table_type&& table);

  std::string describe() const override;
  void serialize(serializer& out) const override;
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
  value get_attribute(const qstring& name) const override;
  // The iterator of the "keys" list.
  value iter() override;

  std::size_t size() const noexcept { return dense_.size() + hash_.size(); }
  bool empty() const noexcept { return dense_.empty() && hash_.empty(); }

  // The value stored for k; the invalid value when there is none. The interpreter calls this for
  // every d[k]: an index into the dense part is answered here, everything else out of line.
  [[gnu::always_inline]] value lookup(const value& k) const {
    if (k.is_int()) {
      // A negative key turns into an index past any dense part.
      const std::size_t i = static_cast<std::uint32_t>(k.to_int());
      if (i < dense_.size() && in_use_ >= 0) [[likely]]
        return dense_[i];
    } else if (k.is_qstring()) {
      const entry_type* const e = recent_.entry;
      if (e && in_use_ >= 0 && e->first.plain_qstring() == k.plain_qstring()) return e->second;
      return lookup_string(k.plain_qstring());
    }
    return lookup_general(k);
  }
  // Sets the value for k, inserting the key when new. Overwriting a dense entry, appending when no
  // int key in the hash part could follow the new one, and overwriting the remembered string entry
  // are done here; the rest out of line.
  [[gnu::always_inline]] void set(const value& k, const value& v) {
    if (k.is_int()) {
      if (!v.is_invalid() && in_use_ == 0) {
        const std::size_t i = static_cast<std::uint32_t>(k.to_int());
        if (i < dense_.size()) {
          value mapped = v;  // a failing copy leaves the entry as it was
          dense_[i] = std::move(mapped);
          return;
        }
        if (i == dense_.size() && i + 1 < hash_int_floor_) {
          append_dense(v);
          return;
        }
      }
    } else if (const entry_type* e = recent_.entry; e && k.is_qstring() && !v.is_invalid() && in_use_ == 0 &&
                                                     e->first.plain_qstring() == k.plain_qstring()) {
      value mapped = v;  // a failing copy leaves the entry as it was
      const_cast<entry_type*>(e)->second = std::move(mapped);  // an entry of this very table
      return;
    }
    set_general(k, v);
  }
  // Copies of the entries, in table order.
  std::vector<std::pair<value, value>> entries() const;

private:
  class use_guard;
  using entry_type = table_type::value_type;

  // The entry of the string key found last. Testing, reading and writing one key follow each other
  // in the usual counting, grouping and caching code; the second and third find it here without
  // hashing. Only an entry with a string key is kept (comparing those runs no scripts and is a
  // pointer comparison); it is forgotten before anything adds or removes entries of the hash part,
  // which may move them. A copy starts empty.
  struct recent_entry {
    const entry_type* entry = nullptr;
    recent_entry() = default;
    recent_entry(const recent_entry&) noexcept {}
    recent_entry& operator=(const recent_entry&) noexcept {
      entry = nullptr;
      return *this;
    }
  };

  value lookup_general(const value& k) const;
  // A string key that is not the remembered one: hashed from the string's stored hash, compared
  // by identity, remembered when found.
  value lookup_string(const qstring& k) const;
  // An int key: its dense entry, else hashed and compared as an int, with no general call.
  value lookup_int(std::int32_t k) const;
  value lookup_guarded(const value& k) const;
  void set_general(const value& k, const value& v);
  // Sets a valid value for an int key that belongs in the hash part (past the dense part and not
  // its next index), hashed and compared as an int. Takes the change guard.
  void set_hashed_int(std::int32_t k, const value& v);
  // Stores v for k; an existing entry is replaced only when replace is true. Takes the change guard.
  void insert(value k, value v, bool replace);
  // Appends v to the dense part (a lean call while there is room, growing out of line).
  void append_dense(const value& v);
  [[gnu::noinline]] void append_dense_growing(const value& v);
  // Appends the entries of the hash part whose keys continue the dense part.
  void absorb_following();
  // Moves every dense entry into the hash part.
  void spill_dense();
  // Notes an int key that entered the hash part.
  void note_hash_key(const value& k) noexcept;

  // The values of the int keys 0..size-1.
  std::vector<value> dense_;
  table_type hash_;
  // No int key in the hash part is in [0, hash_int_floor_): while the next dense index and the one
  // after stay below it, appending needs no look into the hash part.
  std::size_t hash_int_floor_ = std::numeric_limits<std::size_t>::max();
  // Readers working on the table right now (nested through script methods), or -1 while a change
  // runs.
  mutable int in_use_ = 0;
  mutable recent_entry recent_;
};

}  // namespace fenmoor::quillon
