#pragma once
// The zopx binary encoding of object graphs: saved games and state snapshots are written in it.
//
// Every item starts with one tag byte (hexadecimal):
//   00-7F  the unsigned integer equal to the tag
//   80-88  a non-negative integer of (tag - 80) bytes, most significant first; 8F: byte count first
//   90-98  a negative integer v: (tag - 90) bytes of -v - 1; 90 alone is -1; 9F: byte count first
//   A0-AF  new plain string, B0-BF new field name, C0-CF new named-object name: the low four bits
//          are the length (F: the length follows as an unsigned integer), then the bytes
//   E0-E2  back-reference to a string of the shared table (kind 0, 1, 2), then its index
//   E3     object reference, then the object number
//   E4/E5  positive/negative finite non-zero double: exponent, then the fraction byte-reversed
//   E8     IEEE binary64, most significant byte first (read only)
//   F0 null, F1 false, F2 true, F3 array begin, F6 inline object begin (class id string, items),
//   F7 +inf, F8 -inf, F9 +0.0, FA -0.0, FB NaN, FF end of array or object.
// The stream is the 12-byte signature, F3, the serialization id string, the version, the items and
// FF. One string table serves all three string kinds: a string's index is the position of its
// first appearance, whatever its kind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "core/serialization/encoder.hpp"

namespace fenmoor::serialization_detail {

inline constexpr unsigned char zopx_signature[12] = {'z',  'o',  'p',  'x',  0x00, 0x0D,
                                                     0x0A, 0x1A, 0x0A, 0xFF, 0x71, 0x3D};

class zopx_encoder final : public encoder {
public:
  zopx_encoder();
  ~zopx_encoder() override;

  void write_field_name(const qstring& name) override { put_string(name, 1); }
  void write_string(const qstring& value) override { put_string(value, 0); }
  void write_bool(bool value) override { put(value ? 0xF2 : 0xF1); }
  void write_double(double value) override;
  void write_int(std::int64_t value) override { put_signed(value); }
  void write_unsigned(std::uint64_t value) override { put_unsigned(value); }
  void write_null() override { put(0xF0); }
  void write_object_name(const qstring& name) override { put_string(name, 2); }
  void write_reference(int object_number) override;
  void begin_object(int object_number, const qstring& class_id) override;
  void end_object() override { put(0xFF); }
  void begin_array() override { put(0xF3); }
  void end_array() override { put(0xFF); }
  void end_stream() override { put(0xFF); }
  std::string result() const override { return buffer_.substr(0, length_); }
  void write_byte(std::uint8_t value) override { put_unsigned(value); }
  void write_bytes(const std::uint8_t* bytes, int count) override;
  void begin_stream() override;
  void append_result(std::string& out) override;

private:
  // A small direct-mapped cache in front of the index, keyed by the address of the interned text
  // (unique per string, and stable since the index holds every cached string). Field names and
  // class ids repeat for every object, so nearly every string write is one cache hit.
  struct cached_string {
    const void* key = nullptr;
    std::uint32_t index = 0;
  };

  // Room for n more bytes at the end of the stream; answers where they go. The buffer is grown
  // geometrically and written through a pointer: appending byte by byte to a std::string costs
  // more than the encoding itself.
  char* room(std::size_t n) {
    if (buffer_.size() - length_ < n) grow(n);
    return buffer_.data() + length_;
  }
  void grow(std::size_t n);
  // Ends the stream at `end`, a position within the room just asked for.
  void commit(char* end) { length_ = static_cast<std::size_t>(end - buffer_.data()); }
  void put(unsigned char byte) {
    *room(1) = static_cast<char>(byte);
    ++length_;
  }
  void put_unsigned(std::uint64_t value);
  void put_signed(std::int64_t value);
  void put_string(const qstring& text, int kind) {
    const void* key = &text.text();
    cached_string& slot =
        string_cache_[(reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 56];
    if (slot.key == key)
      put_back_reference(slot.index, kind);
    else
      put_uncached_string(text, kind, slot);
  }
  void put_back_reference(std::uint32_t index, int kind) {
    char* p = room(10);
    p[0] = static_cast<char>(0xE0 + kind);
    if (index <= 0x7F) {
      p[1] = static_cast<char>(index);
      length_ += 2;
    } else {
      put_long_back_reference(p, index);
    }
  }
  void put_long_back_reference(char* p, std::uint32_t index);
  void put_uncached_string(const qstring& text, int kind, cached_string& slot);
  void put_new_string(const qstring& text, int kind);

  std::string buffer_;  // bytes [0, length_) are the stream; the rest is room
  std::size_t length_ = 0;
  // Index of every string written so far in the shared table; the keys keep the strings alive.
  boost::unordered_flat_map<qstring, std::uint32_t> string_index_;
  // See cached_string.
  cached_string string_cache_[256];
};

class zopx_decoder final : public decoder {
public:
  // Takes its own copy of the input and checks the signature ("Failed to find zopx signature";
  // input shorter than the signature: "Attempt to read past end of stream."). The file name only
  // labels errors.
  zopx_decoder(const std::string& input, const std::string& file_name);
  ~zopx_decoder() override;

  void expect_field_name(const qstring& name) override;
  qstring read_field_name() override { return table_string(1); }
  qstring peek_field_name() override;
  qstring read_string() override { return table_string(0); }
  bool read_bool() override;
  std::int64_t read_int() override;
  std::uint64_t read_unsigned() override;
  double read_double() override;
  void end_stream() override { read_end(); }
  [[noreturn]] void fail(const std::string& message) override;
  void read_null() override;
  qstring read_object_name() override { return table_string(2); }
  int read_reference() override;
  const qstring& begin_object(int expected_number) override;
  void end_object() override { read_end(); }
  void begin_array() override;
  void end_array() override { read_end(); }

  bool next_is_null() override { return peek() == 0xF0; }
  bool next_is_object_name() override {
    int t = peek();
    return t == 0xE2 || (t >= 0xC0 && t <= 0xCF);
  }
  bool next_is_reference() override { return peek() == 0xE3; }
  bool next_is_object() override { return peek() == 0xF6; }
  bool next_is_array() override { return peek() == 0xF3; }
  bool next_is_field_name() override {
    int t = peek();
    return t == 0xE1 || (t >= 0xB0 && t <= 0xBF);
  }
  bool next_is_string() override {
    int t = peek();
    return t == 0xE0 || (t >= 0xA0 && t <= 0xAF);
  }
  bool next_is_int() override {
    int t = peek();
    return t >= 0 && t <= 0x9F;
  }
  bool next_is_bool() override {
    int t = peek();
    return t == 0xF1 || t == 0xF2;
  }
  bool next_is_double() override;
  bool next_is_end() override {
    int t = peek();
    return t == 0xFF || t < 0;
  }

  // The read position, a byte offset from the start of the stream.
  std::size_t position() const noexcept { return pos_; }

private:
  // The next byte without consuming it, or -1 at the end.
  int peek() const noexcept {
    return pos_ < data_.size() ? static_cast<unsigned char>(data_[pos_]) : -1;
  }
  unsigned char next_byte();
  // n bytes (n <= 8), most significant first.
  std::uint64_t read_big_endian(std::uint64_t n);
  // The value of an integer whose tag t (80-9F) was just read; the sign is the caller's.
  std::uint64_t read_payload(unsigned char tag);
  // A string of the kind, as its entry in the string table (valid until the table changes).
  const qstring& table_string(int kind);
  void read_end();

  std::string data_;
  std::size_t pos_ = 0;
  std::vector<qstring> strings_;
  std::string file_name_;
};

}  // namespace fenmoor::serialization_detail
