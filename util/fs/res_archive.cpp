#include "util/fs/res_archive.hpp"

#include "util/libs/lzma.hpp"
#include "util/libs/output_buffer.hpp"
#include "util/libs/zstd.hpp"
#include "util/log.hpp"

#include <boost/exception/info.hpp>
#include <boost/format.hpp>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>

namespace fenmoor {

void read_length_prefixed_string(std::istream& in, std::string& out) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  in.read(reinterpret_cast<char*>(bytes), 4);
  const std::uint32_t n = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
  out.clear();
  // Grows with what the stream actually delivers, so a damaged length cannot make a huge allocation.
  std::uint32_t left = n;
  while (left > 0 && in) {
    const std::size_t chunk = std::min<std::uint32_t>(left, 4096);
    const std::size_t old = out.size();
    out.resize(old + chunk);
    in.read(out.data() + old, static_cast<std::streamsize>(chunk));
    out.resize(old + static_cast<std::size_t>(in.gcount()));
    left -= static_cast<std::uint32_t>(in.gcount());
  }
}

}  // namespace fenmoor

namespace fenmoor::fs {

namespace {

constexpr char old_magic[16] = {'k', 'e', 'l', 'o', 'm', 'i', 'r', 'a',
                                ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
constexpr char new_magic[16] = {'f', 'e', 'n', 'm', 'o', 'o', 'r', ' ',
                                'a', 'r', 'c', 'h', 'i', 'v', 'e', '\0'};

// A field that cannot be read (the stream ended or failed earlier) is 0.
std::uint32_t read_u32(std::istream& in) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  in.read(reinterpret_cast<char*>(bytes), 4);
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
}

std::string hex(const char* data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

[[noreturn]] void throw_past_end(const std::string& name) {
  FENMOOR_THROW(data_error("Read past end of stream.") << file_name_info(name));
}

}  // namespace

res_archive::res_archive() {
  // Safe to call any number of times from any thread; picks the library's implementations.
  if (sodium_init() < 0) FENMOOR_THROW(error("libsodium cannot be initialised"));
}

res_archive::res_archive(const std::filesystem::path& native_file) : res_archive() {
  auto buffer = std::make_unique<std::filebuf>();
  if (!buffer->open(native_file, std::ios::in | std::ios::binary))
    FENMOOR_THROW(file_not_found(native_file.string()));
  open(std::move(buffer));
}

res_archive::~res_archive() {
  try {
    if (is_open()) close();
  } catch (...) {
  }
}

bool res_archive::is_open() {
  std::lock_guard lock(mutex_);
  return stream_.has_buffer();
}

void res_archive::close() {
  std::lock_guard lock(mutex_);
  stream_.close();
  directory_.clear();
}

void res_archive::open(std::unique_ptr<std::streambuf> buffer) {
  if (is_open()) close();
  std::lock_guard lock(mutex_);
  stream_.open(std::move(buffer));
  stream_.clear();
  const auto close_unlocked = [this] {
    stream_.close();
    directory_.clear();
  };

  char magic[16];
  stream_.read(magic, 16);
  if (stream_.gcount() < 16) {
    close_unlocked();
    return;
  }
  std::int32_t version;
  if (std::memcmp(magic, old_magic, 16) == 0) {
    version = -1;
  } else if (std::memcmp(magic, new_magic, 16) == 0) {
    version = static_cast<std::int32_t>(read_u32(stream_));
  } else {
    log_error("Not a valid achive.");
    log_error("First 16 bytes: %s", hex(magic, 16));
    close_unlocked();
    return;
  }

  // How long the file is, to refuse entries that would lie beyond its end before reading them.
  const std::streamoff end = stream_.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in);
  file_size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;

  stream_.clear();
  stream_.seekg(-8, std::ios::end);
  const std::uint32_t directory_offset = read_u32(stream_);
  data_base_ = read_u32(stream_);
  stream_.seekg(static_cast<std::uint32_t>(directory_offset + data_base_));

  const auto count = static_cast<std::int32_t>(read_u32(stream_));
  has_sha512_ = version > 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::string name;
    read_length_prefixed_string(stream_, name);
    entry& e = directory_[name];
    e.offset = read_u32(stream_);
    e.stored_size = read_u32(stream_);
    e.size = read_u32(stream_);
    e.compression = version >= 0 ? read_u32(stream_) : 0;
    e.sha512.fill(0);
    if (version > 0) stream_.read(reinterpret_cast<char*>(e.sha512.data()), 64);
    if (!stream_) {
      // Every field after a failed read is 0: the remaining entries would all be the empty name with
      // zero fields, which is one such entry. Stop here instead of spinning through a damaged count.
      if (i + 1 < count) directory_[std::string()] = entry{};
      break;
    }
  }
  stream_.clear();
  log_debug("Opened res_archive");
}

void res_archive::read(const std::string& name, std::string& out) {
  const auto found = directory_.find(name);
  if (found == directory_.end()) FENMOOR_THROW(file_not_found(name));
  const entry& e = found->second;
  if (e.size == 0) {
    out.clear();
    return;
  }

  const std::uint32_t position = data_base_ + e.offset;  // wraps modulo 2^32 as the format says
  if (file_size_ != 0 && std::uint64_t(position) + e.stored_size > file_size_) throw_past_end(name);
  std::string stored;
  detail::prepare_output(stored, e.stored_size);
  std::streamsize got;
  {
    std::lock_guard lock(mutex_);
    if (!stream_.has_buffer()) FENMOOR_THROW(file_not_found(name));
    stream_.clear();
    stream_.seekg(position);
    stream_.read(stored.data(), static_cast<std::streamsize>(stored.size()));
    got = stream_.gcount();
    stream_.clear();
  }
  // A short read would otherwise hand out zero bytes as the file's content.
  if (got != static_cast<std::streamsize>(stored.size())) throw_past_end(name);

  const auto digest_matches = [&] {
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
    return std::memcmp(digest, e.sha512.data(), sizeof digest) == 0;
  };
  const auto checksum_error = [&] {
    out.clear();
    FENMOOR_THROW(data_error((boost::format("Invalid sha512 checksum on file %s") % name).str()));
  };

  if (e.compression != 1 && e.compression != 2) {
    if (has_sha512_ && !digest_matches()) checksum_error();
    out = std::move(stored);
    return;
  }

  // For a large compressed entry the digest is computed on a second thread while this one
  // decompresses: hashing would otherwise add a third to the time of a zstd entry. The decompressors
  // are safe on any input, and nothing decompressed leaves here unless the digest matched.
  std::future<bool> verified;
  if (has_sha512_) {
    constexpr std::size_t parallel_from = std::size_t{1} << 20;
    if (stored.size() >= parallel_from) {
      try {
        verified = std::async(std::launch::async, digest_matches);
      } catch (const std::system_error&) {
        // No thread to be had: verify first, as for small entries.
      }
    }
    if (!verified.valid() && !digest_matches()) checksum_error();
  }
  try {
    if (e.compression == 1)
      lzma_decompress(stored, e.size, out);
    else
      zstd_decompress(stored, e.size, out);
  } catch (...) {
    // Damaged bytes: the digest names the cause more precisely than the decompressor.
    if (verified.valid() && !verified.get()) checksum_error();
    throw;
  }
  if (verified.valid() && !verified.get()) checksum_error();
}

void res_archive::write(const std::string& name, const std::string&) {
  log_error("Cannot write file '%s': archive not configured for writing.", name);
}

void res_archive::remove(const std::string& name) {
  log_error("Cannot remove file '%s': archive not configured for writing.", name);
}

void res_archive::rename(const std::string& from, const std::string& to) {
  log_error("Cannot rename file '%s' to '%s': archive not configured for writing.", from, to);
}

bool res_archive::exists(const std::string& name) {
  std::lock_guard lock(mutex_);
  return stream_.has_buffer() && directory_.count(name) != 0;
}

boost::optional<file_stat> res_archive::stat(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!stream_.has_buffer()) return boost::none;
  const auto found = directory_.find(name);
  if (found == directory_.end()) return boost::none;
  return file_stat{found->second.size, found->second.stored_size};
}

listing res_archive::list_with_prefix(const std::string& text) {
  listing out;
  for (auto it = directory_.lower_bound(text); it != directory_.end(); ++it) {
    if (it->first.compare(0, text.size(), text) != 0) break;
    out.push_back(it->first);
  }
  return out;
}

listing res_archive::list_folder(const std::string& folder) {
  // The root of the archive is every entry: its names carry no leading "/".
  if (folder.empty()) return list_with_prefix(std::string());
  listing out = list_with_prefix(folder + "/");
  for (std::string& name : out) name.erase(0, folder.size() + 1);
  return out;
}

void res_archive::flush() {}

std::unique_ptr<std::streambuf> res_archive::open_streambuf(const std::string& name, std::uint8_t mode) {
  if (mode & open_mode::write)
    log_error("Cannot open file '%s' for writing: archive not configured for writing.", name);
  std::string bytes;
  read(name, bytes);
  if (mode & open_mode::text) bytes = decode_text(bytes);
  return std::make_unique<std::stringbuf>(std::move(bytes), std::ios::in | std::ios::out);
}

}  // namespace fenmoor::fs
