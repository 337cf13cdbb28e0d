#include "core/serialization/zopx.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <boost/exception/info.hpp>

#include "util/error.hpp"

namespace fenmoor::serialization_detail {

namespace {

// Number of bytes from the highest non-zero byte down (0 for 0).
int byte_count(std::uint64_t value) noexcept {
  return value == 0 ? 0 : (64 - std::countl_zero(value) + 7) / 8;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoder

zopx_encoder::zopx_encoder() { buffer_.resize(256); }
zopx_encoder::~zopx_encoder() = default;

void zopx_encoder::grow(std::size_t n) {
  buffer_.resize(std::max(buffer_.size() * 2, length_ + n + 64));
}

void zopx_encoder::append_result(std::string& out) {
  buffer_.resize(length_);
  if (out.empty())
    out.swap(buffer_);
  else
    out += buffer_;
  buffer_.clear();
  length_ = 0;
}

void zopx_encoder::begin_stream() {
  std::memcpy(room(sizeof zopx_signature), zopx_signature, sizeof zopx_signature);
  length_ += sizeof zopx_signature;
  begin_array();
}

namespace {

// Writes the tag and the n low bytes of value, most significant first, at p (which has room for
// nine bytes); answers the end of what was written.
char* encode_counted(char* p, unsigned char tag_base, std::uint64_t value, int n) {
  p[0] = static_cast<char>(tag_base + n);
  if (n == 0) return p + 1;
  std::uint64_t big_endian = __builtin_bswap64(value << (64 - 8 * n));
  std::memcpy(p + 1, &big_endian, 8);  // only the first n bytes count; the rest is room
  return p + 1 + n;
}

// An integer in its unsigned or signed form at p (room for nine bytes); answers the end.
char* encode_unsigned(char* p, std::uint64_t value) {
  if (value <= 0x7F) {
    *p = static_cast<char>(value);
    return p + 1;
  }
  return encode_counted(p, 0x80, value, byte_count(value));
}

char* encode_signed(char* p, std::int64_t value) {
  if (value >= 0) return encode_unsigned(p, static_cast<std::uint64_t>(value));
  // The complement -v - 1 of a negative v is non-negative and fits in 63 bits.
  std::uint64_t m = ~static_cast<std::uint64_t>(value);
  return encode_counted(p, 0x90, m, byte_count(m));
}

}  // namespace

void zopx_encoder::put_unsigned(std::uint64_t value) { commit(encode_unsigned(room(9), value)); }

void zopx_encoder::put_signed(std::int64_t value) { commit(encode_signed(room(9), value)); }

void zopx_encoder::put_long_back_reference(char* p, std::uint32_t index) {
  commit(encode_unsigned(p + 1, index));
}

void zopx_encoder::put_new_string(const qstring& text, int kind) {
  const std::string& bytes = text.text();
  unsigned char tag = static_cast<unsigned char>(0xA0 + 16 * kind);
  if (bytes.size() <= 14) {
    put(static_cast<unsigned char>(tag + bytes.size()));
  } else {
    put(static_cast<unsigned char>(tag + 15));
    put_unsigned(bytes.size());
  }
  std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
  length_ += bytes.size();
}

void zopx_encoder::put_uncached_string(const qstring& text, int kind, cached_string& slot) {
  auto [it, inserted] =
      string_index_.try_emplace(text, static_cast<std::uint32_t>(string_index_.size()));
  slot.key = &text.text();
  slot.index = it->second;
  if (inserted)
    put_new_string(text, kind);
  else
    put_back_reference(it->second, kind);
}

void zopx_encoder::write_double(double value) {
  if (std::isnan(value)) {
    put(0xFB);
    return;
  }
  if (value == 0) {
    put(std::signbit(value) ? 0xFA : 0xF9);
    return;
  }
  if (std::isinf(value)) {
    put(value > 0 ? 0xF7 : 0xF8);
    return;
  }
  // value = +-(1 + F / 2^64) * 2^e with F the fraction bits left-aligned in 64 bits. Subnormal
  // values are normalised the same way, with an exponent below -1022.
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  bool negative = (bits >> 63) != 0;
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  std::int64_t exponent;
  if (biased == 0) {
    int lead = 63 - std::countl_zero(mantissa);  // highest set bit, 0 to 51
    exponent = lead - 1074;
    mantissa = (mantissa << (52 - lead)) & ((std::uint64_t{1} << 52) - 1);
  } else {
    exponent = biased - 1023;
  }
  std::uint64_t fraction = mantissa << 12;
  char* p = room(19);
  *p = static_cast<char>(negative ? 0xE5 : 0xE4);
  p = encode_signed(p + 1, exponent);
  // Short fractions have their set bits at the top; reversing the bytes makes them small numbers.
  commit(encode_unsigned(p, __builtin_bswap64(fraction)));
}

void zopx_encoder::write_reference(int object_number) {
  char* p = room(10);
  *p = static_cast<char>(0xE3);
  commit(encode_signed(p + 1, object_number));
}

void zopx_encoder::begin_object(int /*object_number*/, const qstring& class_id) {
  put(0xF6);
  put_string(class_id, 0);
}

void zopx_encoder::write_bytes(const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) put_unsigned(bytes[i]);
}

// ---------------------------------------------------------------------------------------------
// Decoder

zopx_decoder::zopx_decoder(const std::string& input, const std::string& file_name)
    : data_(input), file_name_(file_name) {
  for (std::size_t i = 0; i < sizeof zopx_signature; ++i) {
    pos_ = i;
    if (i >= data_.size()) fail("Attempt to read past end of stream.");
    if (static_cast<unsigned char>(data_[i]) != zopx_signature[i])
      fail("Failed to find zopx signature");
  }
  pos_ = sizeof zopx_signature;
}

zopx_decoder::~zopx_decoder() = default;

void zopx_decoder::fail(const std::string& message) {
  parse_error e;
  e << file_name_info(file_name_) << stream_pos_info(static_cast<int>(pos_))
    << error_description_info(message);
  FENMOOR_THROW(e);
}

unsigned char zopx_decoder::next_byte() {
  if (pos_ >= data_.size()) fail("Attempt to read past end of stream.");
  return static_cast<unsigned char>(data_[pos_++]);
}

std::uint64_t zopx_decoder::read_big_endian(std::uint64_t n) {
  if (n > data_.size() - pos_) {
    pos_ = data_.size();
    fail("Attempt to read past end of stream.");
  }
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < n; ++i) value = (value << 8) | static_cast<unsigned char>(data_[pos_++]);
  return value;
}

std::uint64_t zopx_decoder::read_payload(unsigned char tag) {
  if ((tag & 0x0F) != 0x0F) {
    std::uint64_t n = tag & 0x0F;
    if (n > 8) fail("Integer out of range.");
    return read_big_endian(n);
  }
  // The byte count of tag 8F/9F is itself an unsigned integer, which may again have a counted
  // form. Level 0 is `tag`, level k + 1 holds the count of level k. The chain is walked without
  // recursion so that a run of count tags cannot exhaust the stack; the checks come in the order
  // a recursive reader would make them (a count's own bytes are read before its sign is refused).
  std::size_t levels = 1;
  std::size_t negative_level = 0;  // deepest count level with a negative tag; 0: none (level 0 is
                                   // `tag`, whose sign is the caller's business)
  std::uint64_t value;
  for (;;) {
    unsigned char t = next_byte();
    if (t < 0x80) {
      value = t;
      break;
    }
    if (t > 0x9F) fail("Not an integer.");
    if (t >= 0x90) negative_level = levels;
    if ((t & 0x0F) == 0x0F) {
      ++levels;
      continue;
    }
    std::uint64_t n = t & 0x0F;
    if (n > 8) fail("Integer out of range.");
    value = read_big_endian(n);
    break;
  }
  for (std::size_t level = levels;; --level) {
    if (level == 0) return value;
    if (level == negative_level) fail("Negative integer in unsigned context.");
    if (value > 8) fail("Integer out of range.");
    value = read_big_endian(value);
  }
}

std::int64_t zopx_decoder::read_int() {
  unsigned char t = next_byte();
  if (t < 0x80) return t;
  if (t > 0x9F) fail("Not an integer.");
  std::uint64_t payload = read_payload(t);
  if (t >= 0x90) {
    if (payload >> 63) fail("Negative integer out of range.");
    return -static_cast<std::int64_t>(payload) - 1;
  }
  if (payload >> 63) fail("Positive integer out of range.");
  return static_cast<std::int64_t>(payload);
}

std::uint64_t zopx_decoder::read_unsigned() {
  unsigned char t = next_byte();
  if (t < 0x80) return t;
  if (t > 0x9F) fail("Not an integer.");
  std::uint64_t payload = read_payload(t);
  if (t >= 0x90) fail("Negative integer in unsigned context.");
  return payload;
}

double zopx_decoder::read_double() {
  unsigned char t = next_byte();
  switch (t) {
  case 0xE4:
  case 0xE5: {
    std::int64_t exponent = read_int();
    std::uint64_t fraction = __builtin_bswap64(read_unsigned());
    double mantissa;
    if ((fraction & 0xFFF) == 0 && exponent >= -1022 && exponent <= 1023) {
      // A normal double: its bits are the exponent and the fraction as they stand (the value
      // ldexp gives below, without the library calls).
      const std::uint64_t bits = static_cast<std::uint64_t>(exponent + 1023) << 52 | fraction >> 12;
      const double value = std::bit_cast<double>(bits);
      return t == 0xE5 ? -value : value;
    }
    if ((fraction & 0xFFF) == 0) {
      // What writers produce: at most 52 fraction bits, so 1 + F / 2^64 is exact.
      mantissa = 1.0 + static_cast<double>(fraction >> 12) * 0x1p-52;
    } else {
      double part = 0;
      for (int i = 0; i < 64; ++i)
        if (fraction & (std::uint64_t{1} << (63 - i))) part += std::ldexp(1.0, -(i + 1));
      mantissa = 1.0 + part;
    }
    // Beyond +-2200 the result is infinite or zero anyway; clamping keeps ldexp's int in range.
    if (exponent > 2200) exponent = 2200;
    if (exponent < -2200) exponent = -2200;
    double value = std::ldexp(mantissa, static_cast<int>(exponent));
    return t == 0xE5 ? -value : value;
  }
  case 0xE8: {
    if (data_.size() - pos_ < 8) {
      pos_ = data_.size();
      fail("Attempt to read past end of stream.");
    }
    return std::bit_cast<double>(read_big_endian(8));
  }
  case 0xF7:
    return std::numeric_limits<double>::infinity();
  case 0xF8:
    return -std::numeric_limits<double>::infinity();
  case 0xF9:
    return 0.0;
  case 0xFA:
    return -0.0;
  case 0xFB:
    return std::numeric_limits<double>::quiet_NaN();
  default:
    fail("Not a floating point value.");
  }
}

bool zopx_decoder::next_is_double() {
  switch (peek()) {
  case 0xE4:
  case 0xE5:
  case 0xE8:
  case 0xF7:
  case 0xF8:
  case 0xF9:
  case 0xFA:
  case 0xFB:
    return true;
  default:
    return false;
  }
}

const qstring& zopx_decoder::table_string(int kind) {
  unsigned char t = next_byte();
  if (t == 0xE0 + kind) {
    std::uint64_t index = read_unsigned();
    if (index >= strings_.size()) fail("Invalid string reference.");
    return strings_[index];
  }
  if ((t >> 4) == 0xA + kind) {
    std::uint64_t length = t & 0x0F;
    if (length == 0x0F) length = read_unsigned();
    // The length is checked against what is left before anything is allocated for it.
    if (length > data_.size() - pos_) {
      pos_ = data_.size();
      fail("Attempt to read past end of stream.");
    }
    strings_.push_back(qstring::intern(std::string_view(data_.data() + pos_, length)));
    pos_ += length;
    return strings_.back();
  }
  fail("Not a string.");
}

void zopx_decoder::expect_field_name(const qstring& name) {
  // Compared in place: no counted copy of the name for every field read.
  if (table_string(1) != name) fail("unexpected field name:" + name.text());
}

qstring zopx_decoder::peek_field_name() {
  std::size_t saved_pos = pos_;
  std::size_t saved_strings = strings_.size();
  qstring name = table_string(1);
  pos_ = saved_pos;
  strings_.resize(saved_strings);
  return name;
}

bool zopx_decoder::read_bool() {
  unsigned char t = next_byte();
  if (t == 0xF1) return false;
  if (t == 0xF2) return true;
  fail("Not a boolean.");
}

void zopx_decoder::read_null() {
  if (next_byte() != 0xF0) fail("Not null.");
}

int zopx_decoder::read_reference() {
  if (next_byte() != 0xE3) fail("Not an object reference.");
  std::int64_t n = read_int();
  if (n < 0 || n > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(n);
}

const qstring& zopx_decoder::begin_object(int /*expected_number*/) {
  if (next_byte() != 0xF6) fail("Not an inline object.");
  enter_nesting();
  return table_string(0);
}

void zopx_decoder::begin_array() {
  if (next_byte() != 0xF3) fail("Not an array.");
  enter_nesting();
}

void zopx_decoder::read_end() {
  if (next_byte() != 0xFF) fail("Not an end marker.");
  leave_nesting();
}

}  // namespace fenmoor::serialization_detail
