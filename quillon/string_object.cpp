/*
 * Implements translatable script text: the istring specialisations of value_object, the two
 * operators a string object answers itself, and the conversions between istring and value. An
 * istring becomes a value by being wrapped in a new collected object, which make_string_value does
 * for the value constructors and for the result of the modulus operator. The way back goes through
 * extract, on which both equality and to_istring rely.
 */
#include "quillon/string_object.hpp"

#include <sstream>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "util/i18n/string_table.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

template <>
value_object<istring>::value_object(deserializer& in) : object(in) {
  field_codec<istring>::read(in, value_);
}

template <>
std::string value_object<istring>::describe() const {
  // Without a catalogue to translate with (no data folder or settings, as in tools and tests) the
  // text is shown untranslated.
  const string_table* table = nullptr;
  try {
    table = get_string_table();
  } catch (const fenmoor::error&) {
  }
  const qstring text = value_(table);
  std::ostringstream out;
  out << text.text();
  return out.str();
}

template <>
void value_object<istring>::serialize(serializer& out) const {
  field_codec<istring>::write(out, value_);
}

template <>
void value_object<istring>::extract(void* out, const std::type_info& type) const {
  // The destination is untyped, so the exact type test has to come before the cast; without it an
  // istring would be written over some other type.
  if (type != typeid(istring)) FENMOOR_THROW(data_error("Illegal conversion"));
  *static_cast<istring*>(out) = value_;
}

string_object::~string_object() = default;

gc_ptr<string_object> string_object::make(const istring& text) { return gc_new<string_object>(text); }

value make_string_value(const istring& text) { return value(object_ptr(string_object::make(text))); }

value::value(const char* text) : value(make_string_value(istring(text))) {}
value::value(const istring& text) : value(make_string_value(text)) {}
istring value::to_istring() const { return quillon::to_istring(*this); }

value string_object::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                                 const argument_list& args) {
  switch (name.id()) {
    case pn::op_eq: {
      const value other = args.get(0);
      // Numbers and null are turned away before extract_into, so comparing with them answers false
      // instead of raising.
      if (!other.is_object() || other.is_null_object()) return value(false);
      istring theirs;
      other.extract_into(&theirs, typeid(istring));
      return value(value_ == theirs);
    }
    case pn::op_modulus: {
      // Formatting works on a copy, so s % 1 % 2 makes two new objects, the second with both
      // arguments, while s can be formatted again.
      istring formatted = value_;
      formatted.add_argument(to_istring(args.get(0)));
      return make_string_value(formatted);
    }
    default: return object::call_method(context, name, args);
  }
}

istring to_istring(const value& v) {
  try {
    istring text;
    v.to_non_null_object_ptr()->extract(&text, typeid(istring));
    // Reached only if the value held an object and that object gave up an istring; otherwise the
    // handler below decides.
    return text;
  } catch (const error&) {
    return istring(qstring(v.to_string()));
  }
}

namespace {
const serializable_class_for<string_object> string_object_class("string_object");
}  // namespace

}  // namespace fenmoor::quillon
