#pragma once
// The two back-end interfaces of object-graph serialization.
//
// A stream is a sequence of items: null, booleans, signed and unsigned 64-bit integers, doubles,
// strings, object references (an object number), inline objects (a class id, the object's own
// items, an end) and arrays (a begin, items, an end). Strings come in three roles that every
// encoding keeps apart: plain string values, field names and names of named objects.
//
// The serializer drives an encoder, the deserializer a decoder; the concrete encodings are zopx
// (core/serialization/zopx.hpp) and the indented text form (core/serialization/text_encoding.hpp).

#include <cstdint>
#include <string>

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include "util/qstring.hpp"

namespace fenmoor::serialization_detail {

class encoder : public boost::intrusive_ref_counter<encoder, boost::thread_safe_counter> {
public:
  virtual ~encoder();

  virtual void write_field_name(const qstring& name) = 0;
  virtual void write_string(const qstring& value) = 0;
  virtual void write_bool(bool value) = 0;
  virtual void write_double(double value) = 0;
  virtual void write_int(std::int64_t value) = 0;
  virtual void write_unsigned(std::uint64_t value) = 0;
  virtual void write_null() = 0;
  virtual void write_object_name(const qstring& name) = 0;
  // A reference to the object with this number, written earlier in the stream.
  virtual void write_reference(int object_number) = 0;
  virtual void begin_object(int object_number, const qstring& class_id) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  // Closes the outer array of the stream.
  virtual void end_stream() = 0;
  // The encoded stream so far.
  virtual std::string result() const = 0;
  // One byte as a small unsigned value.
  virtual void write_byte(std::uint8_t value) = 0;
  // write_byte for each byte; nothing for a count of 0 or less.
  virtual void write_bytes(const std::uint8_t* bytes, int count);

  // Opens the stream: the encoding's signature, if it has one, and the outer array.
  virtual void begin_stream() = 0;
  // Appends the encoded stream to `out` (result() without the intermediate copy). Called once, at
  // the end: an encoder may hand over its buffer and be left empty.
  virtual void append_result(std::string& out) { out += result(); }
};

// Reading operations consume what they read and fail (through `fail`, which throws the decoder's
// parse_error) when the next item is of another kind or the input ends. The next_is_* tests never
// consume and never fail: at the end of the input they answer false, except next_is_end (true).
class decoder : public boost::intrusive_ref_counter<decoder, boost::thread_safe_counter> {
public:
  // Arrays and inline objects nest at most this deep in a stream that is read back. The readers
  // recurse once per level, and a damaged or hostile stream must not be able to exhaust the stack.
  static constexpr int max_nesting_depth = 2000;

  virtual ~decoder();

  // Reads a field name and fails unless it is `name`.
  virtual void expect_field_name(const qstring& name) = 0;
  virtual qstring read_field_name() = 0;
  // The next field name, leaving the read position (and everything else) unchanged.
  virtual qstring peek_field_name() = 0;
  virtual qstring read_string() = 0;
  virtual bool read_bool() = 0;
  virtual std::int64_t read_int() = 0;
  virtual std::uint64_t read_unsigned() = 0;
  virtual double read_double() = 0;
  // Reads the end of the outer array.
  virtual void end_stream() = 0;
  [[noreturn]] virtual void fail(const std::string& message) = 0;
  virtual void read_null() = 0;
  virtual qstring read_object_name() = 0;
  // An object number; values outside the range of int come back as -1 (never a valid number).
  virtual int read_reference() = 0;
  // Opens an inline object and returns its class id; `expected_number` is the number the reader
  // gives the object (the text form states it and checks it). The class id is the decoder's own,
  // valid until the next read: the reader needs it only to find the class's factory.
  virtual const qstring& begin_object(int expected_number) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  // The format version read from the stream header.
  virtual int version() const { return version_; }

  virtual bool next_is_null() = 0;
  virtual bool next_is_object_name() = 0;
  virtual bool next_is_reference() = 0;
  virtual bool next_is_object() = 0;
  virtual bool next_is_array() = 0;
  virtual bool next_is_field_name() = 0;
  virtual bool next_is_string() = 0;
  virtual bool next_is_int() = 0;
  virtual bool next_is_bool() = 0;
  virtual bool next_is_double() = 0;
  // The next item closes the current object or array, or the input is exhausted.
  virtual bool next_is_end() = 0;

  // Reads the stream header after the encoding's own opening: the outer array's begin, the
  // serialization id (a plain string) and the format version. An empty expected id accepts any id
  // (then stream_id() tells which); another id fails with "serialization id mismatch".
  void read_header(const qstring& expected_id);
  // The id read from the header when no particular id was expected; empty otherwise.
  const qstring& stream_id() const noexcept { return stream_id_; }

protected:
  // Called by begin_array and begin_object after their opening was read, and by end_array,
  // end_object and end_stream; entering fails with "Nesting too deep." past max_nesting_depth.
  void enter_nesting() {
    if (++depth_ > max_nesting_depth) fail("Nesting too deep.");
  }
  void leave_nesting() noexcept {
    if (depth_ > 0) --depth_;
  }

private:
  qstring stream_id_;
  int version_ = 0;
  int depth_ = 0;
};

using encoder_ptr = boost::intrusive_ptr<encoder>;
using decoder_ptr = boost::intrusive_ptr<decoder>;

}  // namespace fenmoor::serialization_detail
