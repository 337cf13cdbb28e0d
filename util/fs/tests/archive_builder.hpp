#pragma once
// Builds resource archives for tests and benchmarks. The program itself only reads them.

#include <lzma.h>
#include <sodium.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fenmoor::fs::testing {

enum class compression : std::uint32_t { stored = 0, xz = 1, zstd = 2 };

// The preset's settings with a dictionary no larger than the data needs (at least the format's
// smallest): the dictionary size is written into the stream, and every decoder allocates that much,
// 8 MiB at preset 6 for an entry of a few hundred bytes. The bytes still decode as the preset's.
inline std::string xz_compress(const std::string& data, std::uint32_t preset = 6) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, preset)) throw std::runtime_error("unknown xz preset");
  options.dict_size = std::max<std::uint32_t>(
      LZMA_DICT_SIZE_MIN, static_cast<std::uint32_t>(std::min<std::size_t>(options.dict_size, data.size())));
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t pos = 0;
  if (lzma_stream_buffer_encode(const_cast<lzma_filter*>(filters), LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("xz compression failed");
  out.resize(pos);
  return out;
}

inline std::string zstd_compress(const std::string& data, int level = 3) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd compression failed");
  out.resize(n);
  return out;
}

inline std::string compress_uncached(const std::string& data, compression kind) {
  switch (kind) {
    case compression::xz:
      return xz_compress(data);
    case compression::zstd:
      return zstd_compress(data);
    default:
      return data;
  }
}

// Tests build many archives from the same few payloads; compressing each payload once per kind
// keeps the fixtures cheap (xz at preset 6 costs far more than reading the result back).
inline std::string compress(const std::string& data, compression kind) {
  if (kind == compression::stored) return data;
  static std::mutex mutex;
  static std::map<std::pair<compression, std::string>, std::string> done;
  std::lock_guard lock(mutex);
  auto key = std::make_pair(kind, data);
  const auto found = done.find(key);
  if (found != done.end()) return found->second;
  std::string result = compress_uncached(data, kind);
  done.emplace(std::move(key), result);
  return result;
}

inline std::string sha512(const std::string& data) {
  std::string digest(crypto_hash_sha512_BYTES, '\0');
  crypto_hash_sha512(reinterpret_cast<unsigned char*>(digest.data()),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return digest;
}

// Version -1 writes the old magic without a version field and entries without compression field or
// digest; version 0 adds the compression field, version 1 and later the digest of the stored bytes.
class archive_builder {
 public:
  struct entry {
    std::string name;
    std::string stored;      // the bytes as they lie in the file
    std::uint32_t size = 0;  // the size field
    std::uint32_t compression = 0;
    std::optional<std::string> digest;  // defaults to the SHA-512 of stored
    // Directory fields that disagree with the data, for damaged archives.
    std::optional<std::uint32_t> offset = std::nullopt;
    std::optional<std::uint32_t> stored_size = std::nullopt;
  };

  explicit archive_builder(int version = 1) : version_(version) {}

  // Adds data compressed the given way (the compressed form is what the file stores).
  archive_builder& add(const std::string& name, const std::string& data,
                       compression kind = compression::stored) {
    entries_.push_back(entry{name, compress(data, kind), static_cast<std::uint32_t>(data.size()),
                             static_cast<std::uint32_t>(kind), std::nullopt});
    return *this;
  }
  // Adds an entry with every field given as is.
  archive_builder& add_raw(entry e) {
    entries_.push_back(std::move(e));
    return *this;
  }
  // Puts this many filler bytes between the header and the entry data, and makes the data base
  // point after them, so that offsets are not file offsets.
  archive_builder& data_base_gap(std::uint32_t gap) {
    gap_ = gap;
    return *this;
  }

  std::vector<entry>& entries() { return entries_; }

  std::string build() const {
    std::string out;
    if (version_ < 0) {
      out.append("kelomira archive", 16);
    } else {
      out.append("fenmoor archive\0", 16);
      put_u32(out, static_cast<std::uint32_t>(version_));
    }
    out.append(gap_, '\x5a');
    const auto data_base = static_cast<std::uint32_t>(out.size());
    std::vector<std::uint32_t> offsets;
    for (const entry& e : entries_) {
      offsets.push_back(static_cast<std::uint32_t>(out.size()) - data_base);
      out += e.stored;
    }
    const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size()) - data_base;
    put_u32(out, static_cast<std::uint32_t>(entries_.size()));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const entry& e = entries_[i];
      put_u32(out, static_cast<std::uint32_t>(e.name.size()));
      out += e.name;
      put_u32(out, e.offset ? *e.offset : offsets[i]);
      put_u32(out, e.stored_size ? *e.stored_size : static_cast<std::uint32_t>(e.stored.size()));
      put_u32(out, e.size);
      if (version_ >= 0) put_u32(out, e.compression);
      if (version_ > 0) out += e.digest ? *e.digest : sha512(e.stored);
    }
    put_u32(out, directory_offset);
    put_u32(out, data_base);
    return out;
  }

 private:
  static void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
  }

  int version_;
  std::uint32_t gap_ = 0;
  std::vector<entry> entries_;
};

}  // namespace fenmoor::fs::testing
