#pragma once
// Read-only resource archives (".kelomira" files): a directory of entries, each stored plain,
// xz-compressed or zstd-compressed, from version 1 on with a SHA-512 digest of its stored bytes.
//
// Layout (little-endian): a 16-byte magic, either "kelomira archive" (version -1, nothing follows) or
// "fenmoor archive" and a NUL followed by an i32 version; the last 8 bytes are the directory offset
// and the data base (u32 each); the directory, at data base + directory offset, is an i32 count of
// entries, each a u32-length-prefixed name, then offset (from the data base), stored size and size
// (u32 each), from version 0 on the compression (u32: 0 stored, 1 xz, 2 zstd; others read as stored)
// and from version 1 on the 64 digest bytes. Offsets add modulo 2^32.

#include "util/fs/archive.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <mutex>

namespace fenmoor::fs {

class res_archive : public archive {
 public:
  struct entry {
    std::uint32_t offset = 0;       // from the data base
    std::uint32_t stored_size = 0;  // bytes in the file
    std::uint32_t size = 0;         // bytes after decompression
    std::uint32_t compression = 0;  // 0 stored, 1 xz, 2 zstd
    std::array<unsigned char, 64> sha512{};
  };

  // A closed archive: no entries.
  res_archive();
  // Opens the archive file at a native path; throws file_not_found when the file cannot be opened.
  // A file that is not an archive is logged and leaves the archive closed (see is_open).
  explicit res_archive(const std::filesystem::path& native_file);
  ~res_archive() override;

  // Reads magic, version, trailer and directory over buffer, which the archive then owns. A buffer
  // shorter than the magic leaves the archive closed silently, a wrong magic is logged and leaves it
  // closed. Trailer and directory are read tolerantly: fields that cannot be read are 0, so a truncated
  // file opens with whatever directory could be read.
  void open(std::unique_ptr<std::streambuf> buffer);
  void close();
  bool is_open();

  // Reads, verifies (version 1 and later) and decompresses the entry. Throws file_not_found for a name
  // that is not in the directory, data_error when the stored bytes lie beyond the end of the file, when
  // the digest does not match ("Invalid sha512 checksum on file <name>") or the compressed data are
  // damaged.
  void read(const std::string& name, std::string& out) override;
  // The writing operations log a refusal and change nothing.
  void write(const std::string& name, const std::string& data) override;
  void remove(const std::string& name) override;
  void rename(const std::string& from, const std::string& to) override;
  bool exists(const std::string& name) override;
  boost::optional<file_stat> stat(const std::string& name) override;
  listing list_with_prefix(const std::string& text) override;
  // The empty folder lists every entry.
  listing list_folder(const std::string& folder) override;
  void flush() override;
  // The whole entry in memory (passed through decode_text with the text bit); the write bit logs a
  // refusal and still gives the entry's bytes.
  std::unique_ptr<std::streambuf> open_streambuf(const std::string& name, std::uint8_t mode) override;

 private:
  std::map<std::string, entry> directory_;
  generic_stream<std::istream> stream_;
  std::mutex mutex_;  // every seek-and-read of stream_ and every test of whether it is open
  std::uint32_t data_base_ = 0;
  bool has_sha512_ = false;
  std::uint64_t file_size_ = 0;  // length of the underlying file; 0 when the buffer cannot tell
};

}  // namespace fenmoor::fs

namespace fenmoor {

// Reads a u32 length (little-endian) and then that many bytes into out. A stream that ends first
// leaves out with the bytes that were there; a length that cannot be read counts as 0.
void read_length_prefixed_string(std::istream& in, std::string& out);

}  // namespace fenmoor
