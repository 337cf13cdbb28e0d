#pragma once
// The script's translatable text: a string object wraps one istring. Double-quoted string literals
// make them; they are rendered in the current language when shown.
//
//   "op_eq"        equal to another object's istring (key, translate flag, domain and arguments);
//                  false for a value that is not a non-null object; an object without an istring
//                  fails as its extract does ("object::extract failed", "Illegal conversion")
//   "op_modulus"   s % x: a new string object whose istring is a copy of this one with x (as
//                  to_istring gives it) appended to its arguments; this object is unchanged
//   anything else  the object defaults ("op_hash" is the identity hash, not the text's)
//
// Saved as "string_object": the istring record (key, translate flag, domain, arguments).

#include <string>
#include <typeinfo>

#include "quillon/value_object.hpp"
#include "util/i18n/istring.hpp"

namespace fenmoor::quillon {

// The string members of value_object<istring>, defined in string_object.cpp.
template <>
value_object<istring>::value_object(deserializer& in);
// The istring rendered in the current language (untranslated when no string table can be read).
template <>
std::string value_object<istring>::describe() const;
template <>
void value_object<istring>::serialize(serializer& out) const;
template <>
void value_object<istring>::extract(void* out, const std::type_info& type) const;

class string_object : public value_object<istring> {
public:
  using value_object<istring>::value_object;
  ~string_object() override;

  // A new string object holding a copy of the istring, registered with the collector.
  static gc_ptr<string_object> make(const istring& text);

  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
};

// An object value holding a new string object.
value make_string_value(const istring& text);

// The translatable form of a value: a string object's own istring; for a value whose object has no
// extract of its own (or no object at all) an untranslated istring of its text form. A value object
// of another type fails with data_error "Illegal conversion".
istring to_istring(const value& v);

}  // namespace fenmoor::quillon
