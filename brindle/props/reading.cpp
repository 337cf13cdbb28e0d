/*
 * Places readable props from map codes and answers interaction by sending them a script event. A
 * book has a built-in reaction for when send_event() reports the event as not handled, while a
 * sign relies on its script alone. The map parameter links the parts: it becomes the script id,
 * the name of a game variable and, for books, the key of the text.
 */
#include "brindle/props/reading.hpp"

#include "brindle/props/content_names.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/script/script_registries.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::curio_names;

const serializable_class_for<book> book_class("brindle::props::book");
const serializable_class_for<sign> sign_class("brindle::props::sign");

template <class P>
void spawn_readable(const map_object& object, const char* sprite) {
  const gc_ptr<P> p = gc_new<P>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  p->script_id = object.parameter;
  p->sprites.front().sprite_id = qstring(sprite);
  p->update_bounds();
  p->state = curio_names().idle;
  p->animation = curio_names().idle;
  // Lets scripts reach the prop by its map name. An empty name is skipped, and if two objects
  // share a name the variable refers to the one spawned last.
  if (!object.parameter.empty()) game::get_game_var(object.parameter) = quillon::value(p);
  object.place(p);
}

const detail::spawn_code pbook_spawner("pbook", [](const map_object& o) { spawn_readable<book>(o, "book"); });
const detail::spawn_code pb_spawner("pb", [](const map_object& o) { spawn_readable<book>(o, "book"); });
const detail::spawn_code psign_spawner("psign", [](const map_object& o) { spawn_readable<sign>(o, "sign"); });

}  // namespace

book::book(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_) : prop(pixels, layer_, flag_id_) {}
book::book(deserializer& in) : prop(in) {}
void book::serialize(serializer& out) const { prop::serialize(out); }

bool book::interact(const gc_ptr<character>&) {
  // Holds a reference for the whole call, because the script event may drop others while script_id
  // is still needed below.
  const gc_ptr<book> self(this);
  dismiss_hint(curio_names().read);
  if (!send_event(curio_names().read)) {
    unlock_library_entry(script_id);
    gc_ptr<action> none;
    open_book(script_id, none, book_style_page);
  }
  return true;
}

sign::sign(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_) : prop(pixels, layer_, flag_id_) {}
sign::sign(deserializer& in) : prop(in) {}
void sign::serialize(serializer& out) const { prop::serialize(out); }

bool sign::interact(const gc_ptr<character>&) {
  // The result is dropped on purpose of the return value below: a sign counts as handled even if
  // no script reacts.
  send_event(curio_names().read);
  return true;
}

}  // namespace fenmoor::tallow::brindle::props
