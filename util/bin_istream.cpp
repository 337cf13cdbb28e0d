/*
 * Each read checks the bounds before it copies and moves the position only afterwards, so a failed
 * read or seek leaves the position unchanged and the error reports where it was attempted.
 */
#include "util/bin_istream.hpp"

#include <cstring>
#include <utility>

#include <boost/exception/info.hpp>

#include "util/error.hpp"

namespace fenmoor {

bin_istream::bin_istream(std::string bytes, std::string name) : data_(std::move(bytes)), name_(std::move(name)) {}

void bin_istream::require(std::size_t n) const {
  // position_ never exceeds the size, so the remaining count cannot underflow and the test
  // cannot overflow however large n is.
  if (n > data_.size() - position_) fail("Read past end of stream.");
}

std::uint8_t bin_istream::read_byte() {
  if (position_ >= data_.size()) fail("Read past end of stream.");
  return static_cast<std::uint8_t>(data_[position_++]);
}

std::uint32_t bin_istream::read_u32() {
  require(4);
  std::uint32_t v;
  // Copying through memcpy works at any position, where a cast pointer would need an aligned one.
  std::memcpy(&v, data_.data() + position_, 4);
  position_ += 4;
  return v;
}

void bin_istream::read_bytes(void* destination, std::size_t n) {
  require(n);
  // memcpy must not be given a null pointer even for zero bytes, so an empty read skips it.
  if (n) std::memcpy(destination, data_.data() + position_, n);
  position_ += n;
}

void bin_istream::seek(std::uint64_t offset) {
  if (offset > data_.size()) fail("Seek past end of stream.");
  position_ = offset;
}

void bin_istream::fail(const std::string& message) const {
  parse_error e;
  e << file_name_info(name_) << stream_pos_info(static_cast<int>(position_)) << error_description_info(message);
  FENMOOR_THROW(e);
}

}  // namespace fenmoor
