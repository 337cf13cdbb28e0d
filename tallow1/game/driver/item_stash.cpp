#include "tallow1/game/driver/item_stash.hpp"

#include <algorithm>
#include <compare>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "core/serialization/shared_codecs.hpp"
#include "quillon/object.hpp"
#include "quillon/saved_value.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow::game {

item_stash_map item_stash;

namespace {

const qstring& stash_field() {
  static const qstring name = qstring::predefined(pn::item_stash);
  return name;
}

const quillon::value& owner_of(const quillon::argument_list& args) {
  return args.empty() ? quillon::null_object() : args.positional().at(0);
}

// The item type's "non_stash" expression, true by the script truth test; a type without it stays
// stashable. An expression that fails passes its error on.
bool never_stashed(const qstring& item) {
  const item_type& type = get_item_type(item);
  const auto found = type.properties.find(qstring::predefined(pn::non_stash));
  return found != type.properties.end() && !!found->second.evaluate();
}

// The stashed items in name order, for comparing two owners' stashes.
std::vector<std::pair<qstring, std::int32_t>> sorted_items(const stashed_items& items) {
  std::vector<std::pair<qstring, std::int32_t>> list(items.begin(), items.end());
  std::sort(list.begin(), list.end());
  return list;
}

// Where an owner object stands among the others: entities by their creation number (saved with
// them), before every other object; the others by class.
std::strong_ordering compare_owner_objects(const quillon::value& a, const quillon::value& b) {
  const quillon::object_ptr x = a.to_object_ptr();
  const quillon::object_ptr y = b.to_object_ptr();
  if (!x || !y) return static_cast<bool>(x) <=> static_cast<bool>(y);  // the null object first
  const gc_ptr<entity> ex = a.to_ptr<entity>();
  const gc_ptr<entity> ey = b.to_ptr<entity>();
  if (ex && ey) return ex->sequential_id <=> ey->sequential_id;
  if (ex || ey) return ex ? std::strong_ordering::less : std::strong_ordering::greater;
  return std::strcmp(typeid(*x).name(), typeid(*y).name()) <=> 0;
}

// The order owners are written in, so that the same stash always writes the same bytes: the hash
// table's order depends on the order of insertion and, for objects, on their addresses. By kind,
// plain values by value, objects as compare_owner_objects orders them; owners alike in all that by
// their stashed items.
bool written_before(const item_stash_map::value_type* a, const item_stash_map::value_type* b) {
  const quillon::value& x = a->first;
  const quillon::value& y = b->first;
  if (x.tag() != y.tag()) return x.tag() < y.tag();
  std::strong_ordering order = std::strong_ordering::equal;
  if (x.is_bool()) order = x.to_bool() <=> y.to_bool();
  else if (x.is_int()) order = x.to_int() <=> y.to_int();
  else if (x.is_double()) order = std::strong_order(x.to_double(), y.to_double());
  else if (x.is_qstring()) order = x.plain_qstring() <=> y.plain_qstring();
  else if (x.is_object()) order = compare_owner_objects(x, y);
  if (order != std::strong_ordering::equal) return order < 0;
  return sorted_items(a->second) < sorted_items(b->second);
}

}  // namespace

void stash_items(const quillon::argument_list& args) {
  const gc_ptr<character> p = player;
  if (!p) return;
  const quillon::value owner = owner_of(args);
  for (auto it = p->inventory.begin(); it != p->inventory.end();) {
    const auto& [item, count] = *it;
    bool stays = never_stashed(item);
    if (!stays && !args.empty()) {
      const quillon::value exclusion(qstring("no_" + item.text()));
      for (std::size_t i = 1; i < args.size() && !stays; ++i) stays = args.positional()[i] == exclusion;
    }
    if (stays) {
      ++it;
      continue;
    }
    item_stash[owner][item] += count;
    it = p->inventory.erase(it);
  }
}

void unstash_items(const quillon::argument_list& args) {
  const gc_ptr<character> p = player;
  if (!p) return;
  stashed_items& entry = item_stash[owner_of(args)];
  for (const auto& [item, count] : entry) p->inventory[item] += count;
  entry.clear();
}

void write_item_stash(serializer& out) {
  out.write_field_name(stash_field());
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  std::vector<const item_stash_map::value_type*> owners;
  for (const auto& entry : item_stash) owners.push_back(&entry);
  std::sort(owners.begin(), owners.end(), &written_before);
  for (const auto* entry : owners) {
    const auto& [owner, items] = *entry;
    e.begin_array();
    out.write(owner);
    e.begin_array();
    for (const auto* entry : sorted_by_key(items)) {
      e.begin_array();
      out.write(entry->first);
      out.write(entry->second);
      e.end_array();
    }
    e.end_array();
    e.end_array();
  }
  e.end_array();
}

void read_item_stash(deserializer& in) {
  item_stash.clear();
  in.expect_field(stash_field());
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  while (!d.next_is_end()) {
    d.begin_array();
    quillon::value owner;
    in.read(owner);
    stashed_items items;
    d.begin_array();
    while (!d.next_is_end()) {
      d.begin_array();
      qstring item;
      std::int32_t count = 0;
      in.read(item);
      in.read(count);
      d.end_array();
      items[item] = count;
    }
    d.end_array();
    d.end_array();
    item_stash.emplace(std::move(owner), std::move(items));  // a repeated owner keeps its first entry
  }
  d.end_array();
}

}  // namespace fenmoor::tallow::game
