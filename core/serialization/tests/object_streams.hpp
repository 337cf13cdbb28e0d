#pragma once
// An object written as a whole stream and read back, as a saved game holds it: the round trip that
// the tests of every serializable class take.

#include <string>

#include "core/serialization/serializer.hpp"

namespace fenmoor::stream_testing {

// Writes an object as a stream in the given mode (binary or text).
inline std::string write_stream(const gc_ptr<serializable>& object, int mode) {
  std::string out;
  serializer s(out, "test", mode);
  s.write_object(object);
  s.finish();
  return out;
}

// Reads one object back from such a stream.
inline gc_ptr<serializable> read_stream(const std::string& stream) {
  deserializer d(stream, qstring("test"), "test stream");
  gc_ptr<serializable> object = d.read_object();
  d.finish();
  return object;
}

}  // namespace fenmoor::stream_testing
