#pragma once
// The script dict: a mapping from values to values.
//
// The table is Boost's open-addressing flat map with the value hash (hash_value, which asks an
// object key's "op_hash") and value equality (an object key's "op_eq"; the key looked up stands on
// the left). Keys that are equal but hash differently, such as 1 and 1.0, are different keys. The
// iteration order is the table's own, neither sorted nor insertion order. An entry holding the
// invalid value counts as missing for lookups.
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
// nor changed under a running lookup or walk.
//
// Saved as "fenmoor::quillon::dict_object": one array of [key, value] arrays; on loading the first
// occurrence of a key wins. A dict does not report its keys and values to the collector, so a
// cycle through a dict lives on until the counted references to it drop.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "core/managed_object.hpp"
#include "quillon/object.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

// The key equality of dicts (value ==, the looked-up key on the left).
struct value_equal {
  bool operator()(const value& a, const value& b) const { return a == b; }
};

class dict_object : public object {
public:
  using table_type = boost::unordered_flat_map<value, value, value_hash, value_equal>;

  dict_object() = default;
  // Takes over the table.
  explicit dict_object(table_type&& table) : table_(std::move(table)) {}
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

  std::size_t size() const noexcept { return table_.size(); }
  const table_type& table() const noexcept { return table_; }

  // The value stored for k; the invalid value when there is none.
  value lookup(const value& k) const;
  // Sets the value for k, inserting the key when new.
  void set(const value& k, const value& v);
  // Copies of the entries, in table order.
  std::vector<std::pair<value, value>> entries() const;

private:
  class use_guard;

  table_type table_;
  // Readers working on the table right now (nested through script methods), or -1 while a change
  // runs.
  mutable int in_use_ = 0;
};

}  // namespace fenmoor::quillon
