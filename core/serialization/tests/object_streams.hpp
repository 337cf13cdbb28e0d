#pragma once
// An object written as a whole stream and read back, as a saved game holds it: the round trip that
// the tests of every serializable class take.

#include <stdexcept>
#include <string>

#include <utf8.h>

#include "core/serialization/serializer.hpp"
#include "util/error.hpp"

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

// Runs `read` on a damaged saved form and tells whether it refused it the way a damaged saved game
// is refused when the game loads it (a notice, back to the title screen): with the library's error,
// std::out_of_range (a reference to an object number not read yet) or the UTF-8 decoder's exception
// (text laid out as it is read, such as a speech bubble's answers, that is not UTF-8). Anything else
// (a crash, a sanitizer report, another exception) is a fault of the reader and escapes.
template <class Read>
bool refused_as_damaged(Read&& read) {
  try {
    read();
    return false;
  } catch (const error&) {
  } catch (const std::out_of_range&) {
  } catch (const utf8::exception&) {
  }
  return true;
}

}  // namespace fenmoor::stream_testing
