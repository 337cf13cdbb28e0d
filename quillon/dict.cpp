#include "quillon/dict.hpp"

#include <algorithm>
#include <climits>

#include "core/garbage_collector.hpp"
#include "core/serialization/encoder.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/dict_table_layout.hpp"
#include "quillon/list.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value_support.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

// The read-ahead: how many keys ahead it reads (tables of at least read_ahead_size entries), about
// as many reads of a script loop as a fetch from memory takes.
constexpr std::int64_t read_ahead_distance = 8;

[[noreturn, gnu::noinline, gnu::cold]] void fail_read_while_changing() {
  FENMOOR_THROW(error("dict read while it is being changed"));
}

}  // namespace

// Marks the table as in use for the lifetime of the guard. Reads may nest; a change may start only
// when nothing else uses the table, and while a change runs (its hashing and comparisons may run
// scripts, and a growing table is rebuilt in place) nothing else may read it.
class dict_object::use_guard {
public:
  use_guard(const dict_object& d, bool changing) : d_(d), changing_(changing) {
    // Whatever takes a guard reads or changes the table as a whole: a run of int keys goes first.
    if (!d.run_.empty() && d.in_use_ == 0) d.hand_over_run();
    if (changing) {
      if (d.in_use_ != 0) FENMOOR_THROW(error("dict changed during lookup"));
      d.in_use_ = -1;
      d.recent_.open_count = 0;
    } else {
      if (d.in_use_ < 0) fail_read_while_changing();
      ++d.in_use_;
    }
  }
  ~use_guard() {
    if (changing_) {
      d_.in_use_ = 0;
      d_.recent_.reopen();
    } else
      --d_.in_use_;
  }
  use_guard(const use_guard&) = delete;
  use_guard& operator=(const use_guard&) = delete;

private:
  const dict_object& d_;
  bool changing_;
};

// A table handed over whole (a literal's, dict(...)'s) may hold any int key: a run above its
// keys finds out by walking it, when one starts, rather than every literal walking its table.
dict_object::dict_object(table_type&& table) : table_(std::move(table)) {
  if (!table_.empty()) table_int_high_ = INT32_MAX;
}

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
    insert(std::move(k), std::move(v), false);  // the first occurrence of a key wins
  }
  dec.end_array();
}

dict_object::~dict_object() = default;

void dict_object::fail_missing_key() { FENMOOR_THROW(data_error("Key not found in mapping.")); }

gc_ptr<dict_object> dict_object::make() { return gc_new<dict_object>(); }

gc_ptr<dict_object> dict_object::make(table_type&& table) { return gc_new<dict_object>(std::move(table)); }

value dict_object::lookup_guarded(const value& k) const {
  use_guard guard(*this, false);
  auto it = table_.find(k);
  return it == table_.end() ? value() : it->second;
}

value dict_object::lookup_general(const value& k) const {
  // Only an object key runs scripts (its "op_hash" and "op_eq") while it is looked up; a key of a
  // plain kind never meets an object key's methods, so the table only has to be readable.
  if (k.is_object()) return lookup_guarded(k);
  if (k.is_int()) return lookup_int(k.plain_int());
  if (in_use_ < 0) fail_read_while_changing();
  if (k.is_qstring()) return lookup_string(k.plain_qstring());
  auto it = table_.find(k);
  return it == table_.end() ? value() : it->second;
}

value dict_object::lookup_int(std::int32_t k) const {
  if (in_use_ < 0) fail_read_while_changing();
  if (table_.size() >= read_ahead_size) read_ahead(k);
  const value* const found = find_int_value(k);
  return found ? *found : value();
}

const value* dict_object::find_int(std::int32_t k) const noexcept {
  if (in_use_ < 0) return nullptr;
  if (table_.size() >= read_ahead_size) read_ahead(k);
  return find_int_value(k);
}

const value* dict_object::find_int_value(std::int32_t k) const noexcept {
  if (run_.covers(k)) return &run_.at(k);
  const entry_type* const e = find_int_entry(k);
  return e ? &e->second : nullptr;
}

bool dict_object::table_holds_int(std::int32_t k) const noexcept {
  return k <= table_int_high_ && table_.find(k) != table_.end();
}

bool dict_object::runs_on(std::int32_t k) const noexcept {
  if (!run_.empty()) return run_.continues(k);
  return counting_up_ >= counting_up_for_run_ && std::int64_t{k} == std::int64_t{last_added_int_} + 1;
}

std::int64_t dict_object::least_table_int_from(std::int32_t k) const noexcept {
  if (k > table_int_high_) return std::int64_t{INT32_MAX} + 1;
  if (table_.size() > 64) return k;
  std::int64_t least = std::int64_t{INT32_MAX} + 1;
  for (const entry_type& e : table_)
    if (e.first.is_int() && e.first.plain_int() >= k) least = std::min<std::int64_t>(least, e.first.plain_int());
  return least;
}

void dict_object::note_int_added(std::int32_t k) noexcept {
  table_int_high_ = std::max(table_int_high_, k);
  counting_up_ = std::int64_t{k} == std::int64_t{last_added_int_} + 1 ? counting_up_ + 1 : 0;
  last_added_int_ = k;
}

void dict_object::hand_over_run() const {
  dict_object& self = const_cast<dict_object&>(*this);  // see the declaration
  // The table's entries may move.
  recent_.forget();
  const std::int32_t last = run_.last_key();
  run_.hand_over([&](std::int32_t k, value& v) {
    if (table_.size() >= table_.max_load()) by_key_.forget();
    const auto result = self.table_.try_emplace(value(k), std::move(v));
    by_key_.added(&*result.first);
    table_int_high_ = std::max(table_int_high_, k);
  });
  last_added_int_ = last;  // a key counting on from the run starts the next one
  recent_.reopen();
}

void dict_object::break_run() {
  hand_over_run();
  counting_up_for_run_ = std::min<std::uint32_t>(counting_up_for_run_ * 2, 1u << 24);
  counting_up_ = 0;
}

const dict_object::entry_type* dict_object::find_int_entry(std::int32_t k) const noexcept {
  if (by_key_.covers(k)) [[likely]]
    return by_key_.at(k);
  if (by_key_.worth_making(table_.size(), table_.bucket_count())) {
    by_key_.make(table_);
    if (by_key_.covers(k)) return by_key_.at(k);
  }
  const auto it = table_.find(k);
  return it == table_.end() ? nullptr : &*it;
}

template <class V>
std::pair<dict_object::table_type::iterator, bool> dict_object::emplace(value&& k, V&& v) {
  // Callers that keep a place in the table break a run before they look (set_plain, set_int);
  // any other key that comes while a run is held follows it.
  if (!run_.empty()) break_run();
  // Forgotten first when the table is full: a growing table moves every entry, and hashing them
  // anew may fail (an object key's "op_hash") after some have moved.
  if (table_.size() >= table_.max_load()) by_key_.forget();
  const auto result = table_.try_emplace(std::move(k), std::forward<V>(v));
  if (result.second) {
    by_key_.added(&*result.first);
    if (result.first->first.is_int()) note_int_added(result.first->first.plain_int());
  }
  return result;
}

void dict_object::read_ahead(std::int32_t k) const noexcept {
  const std::int64_t step = std::int64_t{k} - last_int_key_;
  if (step == 0) return;  // the same key again: a read, then a write of it
  last_int_key_ = k;
  if (step != int_key_step_) {
    int_key_step_ = step >= INT32_MIN && step <= INT32_MAX ? static_cast<std::int32_t>(step) : 0;
    return;
  }
  const std::int64_t nearer = k + step * read_ahead_distance, further = nearer + step * read_ahead_distance;
  // Keys in a run the listing by key covers: their places in it are read in a row (the processor
  // streams those), so only the entry of the further key is fetched, one wait for memory ahead.
  if (further >= 0 && further <= INT32_MAX && by_key_.covers(static_cast<std::int32_t>(further))) {
    if (const entry_type* const e = by_key_.at(static_cast<std::int32_t>(further))) __builtin_prefetch(e);
    return;
  }
  fetch_ahead(nearer, further);
}

void dict_object::fetch_ahead(std::int64_t nearer, std::int64_t further) const noexcept {
  // Two reads ahead: the index line of the key further on, so that when that key's turn comes
  // here its group is in the cache, and the entries of the nearer key's group, whose index line
  // came in that way.
  // Keys the listing by key covers: the further key's place in it, and the nearer key's entry,
  // which the listing holds at the place fetched that way.
  // A key of the run: its value is one line, fetched once, for the further key.
  if (further >= INT32_MIN && further <= INT32_MAX && run_.covers(static_cast<std::int32_t>(further))) {
    run_.prefetch(static_cast<std::int32_t>(further));
    return;
  }
  const auto covered = [this](std::int64_t k) {
    return k >= 0 && k <= INT32_MAX && by_key_.covers(static_cast<std::int32_t>(k));
  };
  if (covered(nearer) || covered(further)) {
    if (covered(further)) by_key_.prefetch_place(static_cast<std::int32_t>(further));
    if (covered(nearer))
      if (const entry_type* const e = by_key_.at(static_cast<std::int32_t>(nearer))) __builtin_prefetch(e);
    return;
  }
  if (further >= INT32_MIN && further <= INT32_MAX)
    dict_table_layout::prefetch_group(table_, static_cast<std::int32_t>(further));
  if (nearer >= INT32_MIN && nearer <= INT32_MAX)
    dict_table_layout::prefetch_entries(table_, static_cast<std::int32_t>(nearer));
}

void dict_object::read_ahead_listed(std::span<const value> keys, std::size_t at) const noexcept {
  const std::int64_t place = static_cast<std::int64_t>(at);
  const std::int64_t step = place - last_listed_place_;
  last_listed_place_ = place;
  if (step != listed_step_ || step == 0) {
    listed_step_ = step;
    return;
  }
  // The keys a few steps on, where the list holds ints there; the key values themselves may go
  // in any order.
  const std::int64_t size = static_cast<std::int64_t>(keys.size());
  const std::int64_t nearer = place + step * read_ahead_distance, further = nearer + step * read_ahead_distance;
  const auto key_at = [&](std::int64_t p) -> std::int64_t {
    return p >= 0 && p < size && keys[static_cast<std::size_t>(p)].is_int() ? keys[static_cast<std::size_t>(p)].plain_int()
                                                                           : std::int64_t{INT32_MIN} - 1;
  };
  fetch_ahead(key_at(nearer), key_at(further));
}

const value* dict_object::find_plain(const value& k, bool& decided) const noexcept {
  decided = in_use_ >= 0 && (k.is_qstring() || k.is_int());
  if (!decided) return nullptr;
  if (k.is_int()) {
    const value* const found = find_int(k.plain_int());
    return found && !found->is_invalid() ? found : nullptr;
  }
  const qstring& name = k.plain_qstring();
  const entry_type* e = recent_.last && recent_.last->first.plain_qstring() == name ? recent_.last : recent_.find(name);
  if (!e) {
    const auto it = table_.find(name);
    if (it == table_.end()) return nullptr;
    e = &*it;
  }
  recent_.remember(e);
  return e->second.is_invalid() ? nullptr : &e->second;
}

const value* dict_object::find_quick_listed(std::span<const value> keys, std::size_t at, std::uint8_t& hint) const noexcept {
  const value& k = keys[at];
  if (!k.is_int() || size() < read_ahead_size || in_use_ < 0) return find_quick(k, hint);
  read_ahead_listed(keys, at);
  // Found as find_int finds it, without reading ahead by the key values as well.
  const value* const found = find_int_value(k.plain_int());
  return !found || found->is_invalid() ? nullptr : found;
}

const dict_object::entry_type* dict_object::find_listed(const qstring& k, std::uint8_t& hint) const noexcept {
  if (in_use_ < 0) return nullptr;
  if (recent_.state == recent_entries::unlisted) {
    if (table_.size() > recent_entries::listed_capacity) {
      recent_.state = recent_entries::too_large;
      return nullptr;
    }
    std::uint8_t count = 0;
    for (const entry_type& entry : table_) recent_.listed_entries[count++] = &entry;
    recent_.listed_count = count;
    recent_.open_count = count;
    recent_.state = recent_entries::listed;
  } else if (recent_.state == recent_entries::too_large) {
    return nullptr;
  }
  std::uint8_t& place = recent_.places[recent_entries::place_slot(k)];
  if (place < recent_.listed_count) {
    const entry_type* const e = recent_.listed_entries[place];
    if (e->first.is_qstring() && e->first.plain_qstring() == k) {
      hint = place;
      return e;
    }
  }
  for (std::uint8_t i = 0; i < recent_.listed_count; ++i) {
    const entry_type* const e = recent_.listed_entries[i];
    if (e->first.is_qstring() && e->first.plain_qstring() == k) {
      hint = i;
      place = i;
      return e;
    }
  }
  return nullptr;
}

value dict_object::lookup_string(const qstring& k) const {
  if (in_use_ < 0) fail_read_while_changing();
  if (const entry_type* const e = recent_.find(k)) {
    recent_.last = e;
    return e->second;
  }
  const auto it = table_.find(k);
  if (it == table_.end()) return value();
  recent_.remember(&*it);
  return it->second;
}

void dict_object::set_general(const value& k, const value& v) {
  // String and int keys: hashing and comparing those runs no script.
  if (!v.is_invalid() && in_use_ == 0) {
    if (k.is_int()) return set_int(k.plain_int(), v);
    if (k.is_qstring()) {
      // A remembered entry is one of this (non-const) table's own.
      if (entry_type* const e = const_cast<entry_type*>(recent_.find(k.plain_qstring()))) {
        recent_.remember(e);
        value mapped = v;  // a failing copy leaves the entry as it was
        e->second = std::move(mapped);
        return;
      }
      return set_plain(k, v);
    }
  }
  // Copies: the arguments may be entries of this very table, which an insertion can move.
  insert(k, v, true);
}

void dict_object::set_int_key(std::int32_t k, const value& v) {
  if (!v.is_invalid() && in_use_ == 0) return set_int(k, v);
  insert(value(k), v, true);  // copies: see set_general
}

void dict_object::set_int(std::int32_t k, const value& v) {
  if (run_.covers(k)) {
    value mapped = v;  // a failing copy leaves the entry as it was
    run_.at(k) = std::move(mapped);
    return;
  }
  if (runs_on(k)) {
    if (run_.empty()) run_table_limit_ = least_table_int_from(k);
    if (k < run_table_limit_ || !table_holds_int(k)) return run_.append(k, v);
  }
  if (!run_.empty()) {
    const value mapped = v;  // v may be a value of the run
    break_run();
    return set_int(k, mapped);  // the run empty, k goes to the table
  }
  if (table_.size() >= read_ahead_size) read_ahead(k);
  // A key the listing by key covers and the table holds: its entry is there.
  entry_type* const listed = by_key_.covers(k) ? const_cast<entry_type*>(by_key_.at(k)) : nullptr;  // this table's own
  if (listed) {
    value mapped = v;  // a failing copy leaves the entry as it was
    listed->second = std::move(mapped);
    return;
  }
  // With no string entry remembered and no small table listed, there is nothing that the
  // insertion could move from under them.
  if (recent_.last || recent_.state != recent_entries::unlisted) return set_plain(value(k), v);
  value mapped = v;  // a copy first: v may be an entry of this very table, which the insertion can move
  auto [it, inserted] = emplace(value(k), std::move(mapped));
  if (!inserted) it->second = std::move(mapped);  // left as it was by try_emplace, which found the key
}

void dict_object::set_plain(const value& k, const value& v) {
  // Copies first: either may be an entry of this very table, which the insertion can move, and a
  // failing copy leaves the table as it was.
  value key = k;
  value mapped = v;
  if (!run_.empty()) break_run();  // before the listing and the table's size are taken
  const recent_entries::listing listing = recent_.state;
  const std::size_t buckets = table_.bucket_count();
  auto [it, inserted] = emplace(std::move(key), std::move(mapped));
  if (!inserted) {
    it->second = std::move(mapped);  // left as it was by try_emplace, which found the key
    if (it->first.is_qstring()) recent_.remember(&*it);
    return;
  }
  // What insert does around its insertion, which here runs no script: the remembered entries
  // forgotten, the small table's list kept with the new entry at its end unless entries moved.
  recent_.forget();
  if (table_.bucket_count() == buckets) recent_.keep_listing(listing, &*it);
  recent_.reopen();
}

void dict_object::insert(value k, value v, bool replace) {
  use_guard guard(*this, true);
  // The small table's list stays while no entry moves: a new entry is added to its end.
  const recent_entries::listing listing = recent_.state;
  recent_.forget();
  const std::size_t buckets = table_.bucket_count();
  auto [it, inserted] = emplace(std::move(k), v);
  if (table_.bucket_count() == buckets) recent_.keep_listing(listing, inserted ? &*it : nullptr);
  if (!inserted && replace) it->second = std::move(v);
}

std::vector<std::pair<value, value>> dict_object::entries() const {
  use_guard guard(*this, false);
  std::vector<std::pair<value, value>> out;
  out.reserve(size());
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
  const auto write_entry = [&](const value& k, const value& v) {
    enc.begin_array();
    out.write(k);
    out.write(v);
    enc.end_array();
  };
  for (const auto& [k, v] : table_) write_entry(k, v);
  enc.end_array();
}

value dict_object::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                               const argument_list& args) {
  // Hashing and comparing keys may run scripts that drop the caller's references.
  gc_ptr<dict_object> self(this);
  switch (name.id()) {
    case pn::empty: return value(empty());
    case pn::op_add: {
      gc_ptr<dict_object> other = args.first().to_ptr<dict_object>();
      if (!other) FENMOOR_THROW(data_error("type error"));
      gc_ptr<dict_object> merged = make();
      {
        use_guard guard(*this, false);
        merged->table_ = table_;
        merged->by_key_.forget();
        merged->table_int_high_ = table_int_high_;
      }
      for (auto& [k, v] : other->entries()) merged->insert(std::move(k), std::move(v), false);
      return value(object_ptr(merged));
    }
    case pn::op_eq: {
      // Also a dict compared with itself compares its values: one holding NaN is not equal.
      gc_ptr<dict_object> other = args.first().to_ptr<dict_object>();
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
      if (v.is_invalid()) fail_missing_key();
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
    case pn::size: return value(size());
    case pn::keys: {
      value_vector keys;
      {
        use_guard guard(*this, false);
        keys.reserve(size());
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
