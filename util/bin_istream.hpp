#pragma once
// Bounds-checked reads of fixed-size values from bytes held in memory (a whole file already read).
// Multi-byte numbers are copied as they lie in the data, which is little-endian in every binary
// format read this way. Any read past the end throws a parse_error naming the stream and position.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace fenmoor {

class bin_istream {
public:
  bin_istream(std::string bytes, std::string name);

  std::uint8_t read_byte();
  std::uint32_t read_u32();
  // Copies the next n bytes to the destination.
  void read_bytes(void* destination, std::size_t n);

  // Any fixed-size value (integers, floats, records of them), copied byte for byte.
  template <typename T>
  T read() {
    static_assert(std::is_trivially_copyable_v<T>, "read() copies raw bytes");
    T value;
    read_bytes(&value, sizeof value);
    return value;
  }

  // Moves to an offset; the end itself is allowed, anything beyond fails "Seek past end of stream.".
  void seek(std::uint64_t offset);

  // Throws a parse_error with the stream's name, its current position and the message.
  [[noreturn]] void fail(const std::string& message) const;

  std::uint64_t position() const noexcept { return position_; }
  std::size_t size() const noexcept { return data_.size(); }
  std::uint64_t remaining() const noexcept { return data_.size() - position_; }
  bool at_end() const noexcept { return position_ == data_.size(); }
  const std::string& name() const noexcept { return name_; }
  const std::string& data() const noexcept { return data_; }

private:
  // Fails unless n more bytes are available; never moves the position.
  void require(std::size_t n) const;

  std::string data_;
  std::uint64_t position_ = 0;
  std::string name_;
};

}  // namespace fenmoor
