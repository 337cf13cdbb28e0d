#pragma once
// The base of every persistable class.
//
// A persistable class derives from serializable, registers itself with a static
// serializable_class record (core/serialization/serializable_class.hpp), writes its fields in
// `serialize` and reads them back, in the same order and base classes first, in its reading
// constructor `T(deserializer&)`, which starts with `serializable(deserializer&)` (through its base
// classes' reading constructors):
//
//   class lever : public prop {
//   public:
//     explicit lever(deserializer& in) : prop(in) { in.field(name_field, name_); }
//     void serialize(serializer& out) const override {
//       prop::serialize(out);
//       out.field(name_field, name_);
//     }
//   };
//   static const serializable_class_for<lever> lever_class("brindle::props::lever");
//
// (name_field: a qstring made once, for example qstring::predefined(pn::name); field names are
// compared by pointer, so they should not be interned anew for every call.)

#include "core/managed_object.hpp"
#include "util/error.hpp"

namespace fenmoor {

class serializer;
class deserializer;

// A failure while writing an object graph.
class serialization_error : public data_error {
public:
  using data_error::data_error;
  ~serialization_error() override;
};

class serializable : public managed_object {
public:
  serializable() noexcept = default;
  // The reading constructor: registers the new object with the reader under the number it reserved
  // for it, before any field is read, so that references to the object met while its own fields
  // are read (itself, or a cycle through its children) resolve to it.
  explicit serializable(deserializer& in);
  ~serializable() override;

  // Writes the object's own items; the base writes nothing.
  virtual void serialize(serializer& out) const;
  // Runs on every object of a stream after the whole stream has been read, in object-number order.
  virtual void after_load(deserializer& in);
};

}  // namespace fenmoor
