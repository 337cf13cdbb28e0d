#pragma once
// Script values in saved data.
//
// A value is written as its kind tag (0 to 5, the encoder's signed integer) followed by its
// payload: nothing for invalid, a boolean, a signed integer, a string, an object of the graph
// (null, a reference to an object written before, a named object, or the object inline), or a
// double. Reading any other tag fails "Illegal type code for quillon::value." through the decoder;
// an object read into a value must be a script object. A failed read leaves the destination as it
// was.
//
// Objects of the language registered for loading, by the class names streams contain:
//   "fenmoor::quillon::list_object"      list.hpp
//   "fenmoor::quillon::list_iterator"    list.hpp
//   "fenmoor::quillon::dict_object"      dict.hpp
//   "code"                               code.hpp
//   "string_object"                      string_object.hpp
//   "BOOST_IDENTITY_TYPE((quillon::vector_object<int, 2>))" and
//   "BOOST_IDENTITY_TYPE((quillon::vector_object<int, 3>))"   value_object.hpp

#include <unordered_map>

#include <boost/container/vector.hpp>

#include "core/serialization/serializer.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor {

template <>
struct field_codec<quillon::value> {
  static void write(serializer& out, const quillon::value& v);
  static void read(deserializer& in, quillon::value& v);
};

namespace quillon {

// The variables of instances and prototypes: name to value.
using variable_table = std::unordered_map<qstring, value>;
// A growable array of values: literals, list elements, operand stacks.
using value_vector = boost::container::vector<value>;

// An array of values: begin-array, each value, end-array.
void write_value_array(serializer& out, const value_vector& values);
// Reads an array of values and appends them to `values` (begin-array, values until the array
// ends, end-array).
void read_value_array(deserializer& in, value_vector& values);

}  // namespace quillon

// A variable table as one array of [name, value] pairs, in name order. Reading empties the
// table first; a name met again keeps its first value.
template <>
struct field_codec<quillon::variable_table> {
  static void write(serializer& out, const quillon::variable_table& table);
  static void read(deserializer& in, quillon::variable_table& table);
};

}  // namespace fenmoor
