#pragma once
// The event: the message the engine hands to an entity's handle_event, to event tables and, as a
// script object, to scripts (which read its arguments as attributes).
//
// An event has a type ("hit", "interact", "enter", ...) and named arguments. The argument "type"
// always holds the type as a string: the constructors set both, set_argument("type", text) sets
// both, and reading a saved event takes the type from the argument. Saved as "event" with the one
// field "values": an array of [name, value] pairs.

#include "core/managed_object.hpp"
#include "quillon/object.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

class event : public quillon::object {
public:
  event() = default;
  explicit event(const qstring& event_type);
  explicit event(deserializer& in);
  ~event() override;

  // The object values among the arguments.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // The argument of that name (not the invalid value); otherwise the object default, which fails
  // "attribute not found: <name>".
  quillon::value get_attribute(const qstring& name) const override;

  // Sets an argument, replacing an earlier one. Under "type" the value must be a string, which
  // becomes the type; any other value stays stored and the call fails "type error: not a qstring".
  void set_argument(const qstring& name, const quillon::value& v);

  qstring type;
  quillon::variable_table arguments;
};

// A new event of the type, registered with the collector.
gc_ptr<event> make_event(const qstring& type);
// The same with one further argument.
gc_ptr<event> make_event(const qstring& type, const qstring& name, const quillon::value& argument);
// The same with an object argument and a text argument, set in that order.
gc_ptr<event> make_event_with_arguments(const qstring& type, const qstring& name1, const quillon::value& object,
                                        const qstring& name2, const qstring& text);

}  // namespace fenmoor::tallow
