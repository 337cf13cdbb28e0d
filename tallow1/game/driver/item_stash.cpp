#include "tallow1/game/driver/item_stash.hpp"

#include "core/serialization/shared_codecs.hpp"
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
  for (const auto& [owner, items] : item_stash) {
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
