/*
 * Writes and reads script values, variable tables and value arrays. Tables and arrays hand each
 * element to the value codec, which puts a kind tag before the payload so that reading knows which
 * decoder call comes next. Objects go through the serializer's object graph rather than being
 * encoded here. Write and read must consume the same items in the same order, so a change to one
 * side needs the matching change in the other.
 */
#include "quillon/saved_value.hpp"

#include "core/serialization/shared_codecs.hpp"

#include <cstdint>
#include <utility>

#include "core/serialization/encoder.hpp"
#include "core/serialization/serializable_class.hpp"
#include "quillon/code.hpp"
#include "quillon/dict.hpp"
#include "quillon/list.hpp"
#include "quillon/object.hpp"

namespace fenmoor {

namespace {
// The language's containers and code objects are registered here rather than beside their
// classes: whoever reads values links this file, so every class a saved value may name is known
// even when nothing else in the program refers to it.
const serializable_class_for<quillon::list_object> list_object_class("fenmoor::quillon::list_object");
const serializable_class_for<quillon::list_iterator> list_iterator_class("fenmoor::quillon::list_iterator");
const serializable_class_for<quillon::dict_object> dict_object_class("fenmoor::quillon::dict_object");
// These strings are the names found in streams, so renaming one makes data saved under the old
// name unreadable, even if the C++ class keeps its name.
const serializable_class_for<quillon::code> code_class("code");
}  // namespace

void field_codec<quillon::value>::write(serializer& out, const quillon::value& v) {
  serialization_detail::encoder& enc = out.encoder();
  const std::int32_t tag = v.tag();
  enc.write_int(tag);
  switch (tag) {
    case 0: break;
    case 1: enc.write_bool(v.to_bool()); break;
    case 2: enc.write_int(v.to_int()); break;
    case 3: enc.write_string(v.to_qstring()); break;
    case 4: out.write_object(v.to_object_ptr()); break;
    case 5: enc.write_double(v.to_double()); break;
    default: break;  // tag() is always 0 to 5
  }
}

void field_codec<quillon::value>::read(deserializer& in, quillon::value& v) {
  serialization_detail::decoder& dec = in.decoder();
  // The tag stays 64 bits wide for the switch, so 4294967297 reaches the default case instead of
  // being cut down to 1.
  const std::int64_t tag = dec.read_int();
  quillon::value result;
  switch (tag) {
    case 0: break;
    case 1: result = quillon::value(dec.read_bool()); break;
    case 2: {
      // The decoder's read_int yields 64 bits, so the payload goes through the deserializer's
      // 32-bit read rather than being narrowed here.
      std::int32_t i;
      in.read(i);
      result = quillon::value(i);
      break;
    }
    case 3: result = quillon::value(dec.read_string()); break;
    case 4: result = quillon::value(in.read_object_as<quillon::object>()); break;
    case 5: result = quillon::value(dec.read_double()); break;
    default: in.fail("Illegal type code for quillon::value.");
  }
  // Assigned only once the payload has been read in full, so an error thrown above leaves v
  // untouched.
  v = std::move(result);
}

void field_codec<quillon::variable_table>::write(serializer& out, const quillon::variable_table& table) {
  serialization_detail::encoder& enc = out.encoder();
  enc.begin_array();
  // The table is a hash map; sorting keeps the order of the entries independent of its iteration
  // order.
  for (const auto* entry : sorted_by_key(table)) {
    enc.begin_array();
    enc.write_string(entry->first);
    out.write(entry->second);
    enc.end_array();
  }
  enc.end_array();
}

void field_codec<quillon::variable_table>::read(deserializer& in, quillon::variable_table& table) {
  serialization_detail::decoder& dec = in.decoder();
  // Unlike a single value, a table is filled in place: an error midway leaves it with the entries
  // read so far.
  table.clear();
  dec.begin_array();
  while (!dec.next_is_end()) {
    dec.begin_array();
    qstring name = dec.read_string();
    quillon::value v;
    in.read(v);
    dec.end_array();
    // The pairs [a, 1] and [a, 2] leave a at 1, because try_emplace does not overwrite.
    table.try_emplace(std::move(name), std::move(v));
  }
  dec.end_array();
}

namespace quillon {

void write_value_array(serializer& out, const value_vector& values) {
  out.encoder().begin_array();
  for (const value& v : values) out.write(v);
  out.encoder().end_array();
}

// Does not clear the vector, unlike the table codec: reading 3 values into a vector of 2 gives 5.
void read_value_array(deserializer& in, value_vector& values) {
  serialization_detail::decoder& dec = in.decoder();
  dec.begin_array();
  while (!dec.next_is_end()) {
    value v;
    in.read(v);
    values.push_back(std::move(v));
  }
  dec.end_array();
}

}  // namespace quillon

}  // namespace fenmoor
