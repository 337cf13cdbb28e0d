#include "quillon/dict.hpp"

#include "core/garbage_collector.hpp"
#include "core/serialization/encoder.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/list.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value_support.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

// Marks the table as in use for the lifetime of the guard. Reads may nest; a change may start only
// when nothing else uses the table, and while a change runs (its hashing and comparisons may run
// scripts, and a growing table is rebuilt in place) nothing else may read it.
class dict_object::use_guard {
public:
  use_guard(const dict_object& d, bool changing) : d_(d), changing_(changing) {
    if (changing) {
      if (d.in_use_ != 0) FENMOOR_THROW(error("dict changed during lookup"));
      d.in_use_ = -1;
    } else {
      if (d.in_use_ < 0) FENMOOR_THROW(error("dict read while it is being changed"));
      ++d.in_use_;
    }
  }
  ~use_guard() {
    if (changing_)
      d_.in_use_ = 0;
    else
      --d_.in_use_;
  }
  use_guard(const use_guard&) = delete;
  use_guard& operator=(const use_guard&) = delete;

private:
  const dict_object& d_;
  bool changing_;
};

dict_object::dict_object(deserializer& in) : object(in) {
  serialization_detail::decoder& dec = in.decoder();
  dec.begin_array();
  while (!dec.next_is_end()) {
    dec.begin_array();
    value k;
    in.read(k);
    value v;
    in.read(v);
    dec.end_array();
    use_guard guard(*this, true);
    table_.try_emplace(std::move(k), std::move(v));  // the first occurrence of a key wins
  }
  dec.end_array();
}

dict_object::~dict_object() = default;

gc_ptr<dict_object> dict_object::make() { return gc_new<dict_object>(); }

gc_ptr<dict_object> dict_object::make(table_type&& table) { return gc_new<dict_object>(std::move(table)); }

value dict_object::lookup(const value& k) const {
  use_guard guard(*this, false);
  auto it = table_.find(k);
  if (it == table_.end()) return value();
  return it->second;
}

void dict_object::set(const value& k, const value& v) {
  // Copies: the arguments may be entries of this very table, which an insertion can move.
  value key = k;
  value mapped = v;
  use_guard guard(*this, true);
  auto [it, inserted] = table_.try_emplace(std::move(key), mapped);
  if (!inserted) it->second = std::move(mapped);
}

std::vector<std::pair<value, value>> dict_object::entries() const {
  use_guard guard(*this, false);
  std::vector<std::pair<value, value>> out;
  out.reserve(table_.size());
  for (const auto& entry : table_) out.emplace_back(entry.first, entry.second);
  return out;
}

std::string dict_object::describe() const {
  describe_guard guard(this);
  if (!guard.active()) return "{...}";
  std::string out = "{";
  for (const auto& [k, v] : entries()) {
    out += k.to_string();
    out += ": ";
    out += v.to_string();
    out += ", ";
  }
  out += '}';
  return out;
}

void dict_object::serialize(serializer& out) const {
  use_guard guard(*this, false);
  serialization_detail::encoder& enc = out.encoder();
  enc.begin_array();
  for (const auto& [k, v] : table_) {
    enc.begin_array();
    out.write(k);
    out.write(v);
    enc.end_array();
  }
  enc.end_array();
}

value dict_object::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                               const argument_list& args) {
  // Hashing and comparing keys may run scripts that drop the caller's references.
  gc_ptr<dict_object> self(this);
  switch (name.id()) {
    case pn::empty: return value(table_.empty());
    case pn::op_add: {
      gc_ptr<dict_object> other = args.first().to_ptr<dict_object>();
      if (!other) FENMOOR_THROW(data_error("type error"));
      table_type merged;
      {
        use_guard guard(*this, false);
        merged = table_;
      }
      for (auto& [k, v] : other->entries()) merged.try_emplace(std::move(k), std::move(v));
      return value(object_ptr(make(std::move(merged))));
    }
    case pn::op_eq: {
      const value other_value = args.first();
      if (other_value.object_pointer() == this) return value(true);
      gc_ptr<dict_object> other = other_value.to_ptr<dict_object>();
      if (!other || other->size() != size()) return value(false);
      compare_guard guard(this, other.get());
      if (guard.repeated()) return value(true);
      for (const auto& [k, v] : entries()) {
        if (!(other->lookup(k) == v)) return value(false);
      }
      return value(true);
    }
    case pn::op_get_item: {
      value v = lookup(args.first());
      if (v.is_invalid()) FENMOOR_THROW(data_error("Key not found in mapping."));
      return v;
    }
    case pn::op_set_item: {
      value v = args.get(1);
      set(args.first(), v);
      return v;
    }
    case pn::contains: return value(!lookup(args.first()).is_invalid());
    case pn::get_default: {
      const value k = args.first();
      value fallback = args.get(1, null_object());
      value v = lookup(k);
      return v.is_invalid() ? fallback : v;
    }
    default: return object::call_method(context, name, args);
  }
}

value dict_object::get_attribute(const qstring& name) const {
  switch (name.id()) {
    case pn::size: return value(table_.size());
    case pn::keys: {
      value_vector keys;
      {
        use_guard guard(*this, false);
        keys.reserve(table_.size());
        for (const auto& entry : table_) keys.push_back(entry.first);
      }
      return value(object_ptr(list_object::make(std::move(keys))));
    }
    default: return object::get_attribute(name);
  }
}

value dict_object::iter() {
  return get_attribute(qstring::predefined(pn::keys)).to_non_null_object_ptr()->iter();
}

}  // namespace fenmoor::quillon
