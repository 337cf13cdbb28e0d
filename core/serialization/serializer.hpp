#pragma once
// Writing and reading graphs of serializable objects.
//
// A stream is one outer array: the encoding's opening, the serialization id (a plain string naming
// what the stream holds, e.g. "savegame"), the format version (writers write 142), the caller's
// items, and the end written by `finish`. The serializer writes it in the zopx binary encoding
// (mode 1) or the text encoding (any other mode); the deserializer picks the text decoder when the
// input starts with "[" and the zopx decoder otherwise.
//
// Object identity is kept: every inline object gets the number of inline objects written before it
// (assigned when its begin is written, before its fields), and an object met again is written as a
// reference to that number. Objects found in the names-by-object table travel by name instead and
// are resolved through the reader's named-objects-by-name table (a name missing there reads as
// null). After the whole stream is read, `finish` runs every read object's after_load in number
// order and then the deferred actions.
//
// Values go through field_codec<T>, specialised per type: serializer::write<T> calls
// field_codec<T>::write(serializer&, const T&), deserializer::read<T> calls
// field_codec<T>::read(deserializer&, T&). This header has the codecs of the integer types, bool,
// double, qstring, std::string and object pointers (gc_ptr<T> and T* of serializable classes); the
// codecs of other types are specialisations in their own headers, visible wherever the type is
// written or read:
//
//   template <>
//   struct field_codec<vector<int, 2>> {
//     static void write(serializer& out, const vector<int, 2>& v);  // out.encoder().begin_array()...
//     static void read(deserializer& in, vector<int, 2>& v);        // in.decoder().begin_array()...
//   };
//
// A codec fails through in.fail(message), so the error carries the stream's position.
//
// Failures while reading are parse_errors thrown by the decoder (`fail`): zopx errors carry the
// file name and the byte position, text errors the file, line and column. A reference to an object
// number that was not read yet is a std::out_of_range. Nothing partly read is repaired: the caller
// drops the deserializer.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "core/managed_object.hpp"
#include "core/serialization/encoder.hpp"
#include "core/serialization/serializable.hpp"
#include "util/error.hpp"
#include "util/qstring.hpp"

namespace fenmoor {

// Primary template of the value codecs; see the header comment.
template <class T, class Enable = void>
struct field_codec;

namespace serialization_detail {

// Hash and equality of the names-by-object table; they also take plain object pointers, so that a
// lookup needs no counted pointer.
struct object_key_hash {
  using is_transparent = void;
  std::size_t operator()(const base_ptr& p) const noexcept { return (*this)(p.get()); }
  std::size_t operator()(const managed_object* p) const noexcept {
    return std::hash<const void*>{}(p);
  }
};
struct object_key_equal {
  using is_transparent = void;
  bool operator()(const base_ptr& a, const base_ptr& b) const noexcept { return a.get() == b.get(); }
  bool operator()(const base_ptr& a, const managed_object* b) const noexcept { return a.get() == b; }
  bool operator()(const managed_object* a, const base_ptr& b) const noexcept { return a == b.get(); }
};

struct writer_state;
struct reader_state;

}  // namespace serialization_detail

// The named-object tables shared by both front ends; the caller fills them before writing or
// reading (the script environment exports its named global objects into them).
class object_tables {
public:
  std::unordered_map<std::string, gc_ptr<serializable>> named_objects_by_name;
  std::unordered_map<gc_ptr<serializable>, std::string, serialization_detail::object_key_hash,
                     serialization_detail::object_key_equal>
      names_by_object;
};

class serializer : public object_tables {
public:
  static constexpr int format_version = 142;
  static constexpr int binary_mode = 1;
  static constexpr int text_mode = 0;

  // Writes the stream header. `finish` appends the whole stream to `output`.
  serializer(std::string& output, const std::string& serialization_id, int mode);
  ~serializer();
  serializer(const serializer&) = delete;
  serializer& operator=(const serializer&) = delete;

  void write_field_name(const qstring& name) { encoder_->write_field_name(name); }

  template <class T>
  void field(const qstring& name, const T& value) {
    write_field_name(name);
    write(value);
  }

  template <class T>
  void write(const T& value) {
    field_codec<T>::write(*this, value);
  }

  // Null, a reference to an object written before, the name of a named object, or the object
  // inline: its class id (serialization_error for an unregistered class) and its serialize output.
  void write_object(const serializable* object);
  template <class T>
  void write_object(const gc_ptr<T>& object) {
    write_object(static_cast<const serializable*>(object.get()));
  }

  // Closes the outer array and appends the stream to the output string. Call once.
  void finish();

  // The encoder, for codecs that write arrays and other items directly.
  serialization_detail::encoder& encoder() noexcept { return *encoder_; }

  // Number of objects written inline so far.
  std::size_t written_object_count() const noexcept { return written_.size(); }

private:
  const qstring& class_id_of(const serializable* object);

  std::string& output_;
  serialization_detail::encoder_ptr encoder_;
  // An object's number is its index. A deque never moves its elements as it grows: moving a
  // counted pointer reads its object's header, which for a large graph is a cache miss per object.
  std::deque<gc_ptr<serializable>> written_;
  std::unique_ptr<serialization_detail::writer_state> state_;
};

class deserializer : public object_tables {
public:
  // Declared for readers to catch; the reading operations themselves throw parse_error.
  class error : public data_error {
  public:
    using data_error::data_error;
    ~error() override;
  };

  // Picks the decoder (text when the input starts with "[", zopx otherwise) and reads the header.
  // An empty expected id accepts any id. The file name labels errors.
  deserializer(const std::string& input, const qstring& expected_id, const std::string& file_name);
  ~deserializer();
  deserializer(const deserializer&) = delete;
  deserializer& operator=(const deserializer&) = delete;

  // Reads a field name and fails unless it is `name`.
  void expect_field(const qstring& name) { decoder_->expect_field_name(name); }

  template <class T>
  void field(const qstring& name, T& out) {
    expect_field(name);
    read(out);
  }

  // Reads the field when the next item is a field of this name; otherwise consumes nothing and
  // leaves `out` as it was. True when the field was read.
  template <class T>
  bool optional_field(const qstring& name, T& out) {
    if (!next_field_is(name)) return false;
    field(name, out);
    return true;
  }

  // When the next item is a field of this name, reads the name and discards its value.
  void skip_optional_field(const qstring& name);
  // Discards one value of any kind (field names before it included). An inline object in it is
  // still built and numbered, so later object numbers stay right. Fails when the next item is not
  // a value.
  void skip_value();

  template <class T>
  void read(T& out) {
    field_codec<T>::read(*this, out);
  }

  // Null, an object read before (by reference), a named object (null when the name is not in the
  // table) or a new object built by its class's reading factory.
  gc_ptr<serializable> read_object();

  // read_object, checked to be a T (or null): an object of another class fails through the
  // decoder with "Object of class '<class>' where '<T>' was expected". A typed reference to an
  // object whose reading is still in progress (an enclosing object) works when T is the class whose
  // reading constructor is running or one of its bases.
  template <class T>
  gc_ptr<T> read_object_as() {
    gc_ptr<serializable> object = read_object();
    if constexpr (std::is_same_v<T, serializable>) {
      return object;
    } else {
      if (!object) return nullptr;
      T* typed;
      // Mostly the object is of exactly the class asked for: no search of the class tree then.
      if constexpr (requires(serializable* p) { static_cast<T*>(p); }) {
        const serializable& held = *object;
        if (typeid(held) == typeid(T))
          typed = static_cast<T*>(object.get());
        else
          typed = dynamic_cast<T*>(object.get());
      } else {
        typed = dynamic_cast<T*>(object.get());
      }
      if (!typed) fail_wrong_class(*object, typeid(T));
      return gc_ptr<T>(typed);
    }
  }

  // Reads the end of the stream, runs every read object's after_load in number order, then the
  // deferred actions in the order they were added. Call once.
  void finish();

  // An action for `finish` to run after every after_load.
  void add_deferred_action(std::function<void()> action);

  // Throws the decoder's parse_error with the message.
  [[noreturn]] void fail(const std::string& message) {
    decoder_->fail(message);
    std::terminate();  // every decoder's fail throws; this only tells the compiler
  }

  // The format version of the stream.
  int version() const { return decoder_->version(); }
  // The id read from the header when no particular id was expected.
  const qstring& stream_id() const noexcept { return decoder_->stream_id(); }

  // The decoder, for codecs that read arrays and other items directly.
  serialization_detail::decoder& decoder() noexcept { return *decoder_; }

  // Number of objects read so far (the next object's number).
  std::size_t read_object_count() const noexcept { return read_objects_.size(); }

  // Used by serializable's reading constructor.
  void register_new_object(serializable* object);
  // Called by a reading factory, just before it returns the object, when the object's class keeps
  // serializable's empty after_load: finish() need not visit it (each visit of an object read
  // long before is a cache miss in a large graph).
  void without_after_load(const serializable* object) noexcept;

private:
  bool next_field_is(const qstring& name);
  [[noreturn]] void fail_wrong_class(const serializable& object, const std::type_info& expected);

  serialization_detail::decoder_ptr decoder_;
  std::deque<gc_ptr<serializable>> read_objects_;  // an object's number is its index (see written_)
  std::vector<std::function<void()>> deferred_;
  std::unique_ptr<serialization_detail::reader_state> state_;
};

// ---------------------------------------------------------------------------------------------
// Codecs of the basic types

namespace serialization_detail {

template <class T>
T checked_signed(deserializer& in, std::int64_t v) {
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    in.fail("Signed integer out of range for type");
  return static_cast<T>(v);
}

template <class T>
T checked_unsigned(deserializer& in, std::uint64_t v) {
  if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
    in.fail("Unsigned integer out of range for type");
  return static_cast<T>(v);
}

}  // namespace serialization_detail

// Signed integers of up to 64 bits: write_int / read_int with a range check.
template <class T>
struct field_codec<T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> &&
                                       !std::is_same_v<T, char>>> {
  static void write(serializer& out, const T& value) { out.encoder().write_int(value); }
  static void read(deserializer& in, T& value) {
    value = serialization_detail::checked_signed<T>(in, in.decoder().read_int());
  }
};

// Unsigned integers of up to 64 bits: write_unsigned / read_unsigned with a range check (so an
// unsigned char refuses values above 255).
template <class T>
struct field_codec<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                       !std::is_same_v<T, bool>>> {
  static void write(serializer& out, const T& value) { out.encoder().write_unsigned(value); }
  static void read(deserializer& in, T& value) {
    value = serialization_detail::checked_unsigned<T>(in, in.decoder().read_unsigned());
  }
};

template <>
struct field_codec<bool> {
  static void write(serializer& out, const bool& value) { out.encoder().write_bool(value); }
  static void read(deserializer& in, bool& value) { value = in.decoder().read_bool(); }
};

template <>
struct field_codec<double> {
  static void write(serializer& out, const double& value) { out.encoder().write_double(value); }
  static void read(deserializer& in, double& value) { value = in.decoder().read_double(); }
};

template <>
struct field_codec<qstring> {
  static void write(serializer& out, const qstring& value) { out.encoder().write_string(value); }
  static void read(deserializer& in, qstring& value) { value = in.decoder().read_string(); }
};

template <>
struct field_codec<std::string> {
  static void write(serializer& out, const std::string& value) {
    out.encoder().write_string(qstring(value));
  }
  static void read(deserializer& in, std::string& value) { value = in.decoder().read_string().text(); }
};

// Object pointers: write_object / read_object, the object checked to be a T.
template <class T>
struct field_codec<gc_ptr<T>, std::enable_if_t<std::is_base_of_v<serializable, T>>> {
  static void write(serializer& out, const gc_ptr<T>& value) { out.write_object(value); }
  static void read(deserializer& in, gc_ptr<T>& value) { value = in.template read_object_as<T>(); }
};

// A plain pointer is counted while it is written. Read into a plain pointer, the object is kept
// alive only by the deserializer (until it is destroyed) and by whatever else holds it.
template <class T>
struct field_codec<T*, std::enable_if_t<std::is_base_of_v<serializable, T>>> {
  static void write(serializer& out, T* const& value) {
    gc_ptr<T> counted(value);
    out.write_object(counted);
  }
  static void read(deserializer& in, T*& value) { value = in.template read_object_as<T>().get(); }
};

}  // namespace fenmoor
