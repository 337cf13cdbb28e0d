/*
 * Writes byte blocks through write_byte one at a time, and reads a header: an array, left open
 * here, starting with id and version.
 */
#include "core/serialization/encoder.hpp"

#include <limits>

namespace fenmoor::serialization_detail {

encoder::~encoder() = default;

void encoder::write_bytes(const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) write_byte(bytes[i]);
}

decoder::~decoder() = default;

void decoder::read_header(const qstring& expected_id) {
  begin_array();
  qstring id = read_string();
  // With no expected id, whatever id the stream carries is kept.
  if (expected_id.empty()) {
    stream_id_ = std::move(id);
  } else if (id != expected_id) {
    fail("serialization id mismatch");
  }
  std::int64_t version = read_int();
  // Checked before narrowing: 2147483648 does not fit a 32-bit int.
  if (version < std::numeric_limits<int>::min() || version > std::numeric_limits<int>::max())
    fail("Signed integer out of range for type");
  version_ = static_cast<int>(version);
}

}  // namespace fenmoor::serialization_detail
