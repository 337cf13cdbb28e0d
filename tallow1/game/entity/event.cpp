/*
 * Builds, stores and saves the messages passed to entities. The make_event functions allocate an
 * event on the collected heap and fill it through set_argument; entity::handle_event then picks a
 * script method by the type, and the script reads the arguments back through get_attribute. The
 * table is what gets saved, and the type member is derived from it again on loading.
 */
#include "tallow1/game/entity/event.hpp"

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

using quillon::value;

namespace {

const serializable_class_for<event> event_class("event");

const qstring& values_field() {
  static const qstring name("values");
  return name;
}

}  // namespace

event::event(const qstring& event_type) : type(event_type) {
  arguments[qstring::predefined(pn::type)] = value(event_type);
}

event::event(deserializer& in) : object(in) {
  in.field(values_field(), arguments);
  const auto it = arguments.find(qstring::predefined(pn::type));
  // Without a string under "type", the type member keeps its default while the other arguments
  // still load.
  if (it != arguments.end() && it->second.is_qstring()) type = it->second.to_qstring();
}

event::~event() = default;

// Visited although every value keeps its own reference: an argument that leads back to the event
// (an entity holding it in a variable) is a cycle the collector must see to free.
void event::visit_references(reference_visitor visitor) {
  for (auto& [name, v] : arguments) v.visit_references(visitor);
}

void event::serialize(serializer& out) const { out.field(values_field(), arguments); }

value event::get_attribute(const qstring& name) const {
  const auto it = arguments.find(name);
  // Arguments take precedence over the object's own attributes; one stored as the invalid value
  // counts as absent.
  if (it != arguments.end() && !it->second.is_invalid()) return it->second;
  return object::get_attribute(name);
}

void event::set_argument(const qstring& name, const value& v) {
  // Stored before the conversion below, so when that fails the table has the new value and the
  // type member the old one.
  arguments[name] = v;
  if (name.id() == pn::type) type = v.to_qstring();
}

gc_ptr<event> make_event(const qstring& type) { return gc_new<event>(type); }

gc_ptr<event> make_event(const qstring& type, const qstring& name, const value& argument) {
  gc_ptr<event> e = make_event(type);
  e->set_argument(name, argument);
  return e;
}

gc_ptr<event> make_event_with_arguments(const qstring& type, const qstring& name1, const value& object,
                                        const qstring& name2, const qstring& text) {
  gc_ptr<event> e = make_event(type);
  e->set_argument(name1, object);
  e->set_argument(name2, value(text));
  return e;
}

}  // namespace fenmoor::tallow
