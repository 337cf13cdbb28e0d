#pragma once
// The interface behind which every container of files sits (a native folder, a resource archive),
// the open-mode bits, the streams that own an archive's stream buffer, and decoding of text files.

#include "util/error.hpp"

#include <boost/container/vector.hpp>
#include <boost/optional.hpp>
#include <boost/system/result.hpp>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace fenmoor::fs {

// Bits of the mode passed to archive::open_streambuf and fixed by file_stream.
namespace open_mode {
inline constexpr std::uint8_t read = 1;
inline constexpr std::uint8_t write = 2;
// The bytes read are passed through decode_text before the stream sees them (resource archives only;
// a folder archive delivers the bytes as they are on disk).
inline constexpr std::uint8_t text = 8;
}  // namespace open_mode

struct file_stat {
  std::uint64_t size = 0;         // bytes that read() gives
  std::uint64_t stored_size = 0;  // bytes the file occupies in its container (compressed size)
};

// Archive-relative file names, ascending byte order.
using listing = boost::container::vector<std::string>;

// Names inside an archive are byte strings with "/" between folders and no leading "/".
// Archives are shared (boost::shared_ptr) between the nodes that resolve into them and may be called
// from any thread; each guards its own state.
class archive {
 public:
  virtual ~archive() = default;

  // Replaces out with the whole file; throws file_not_found carrying name when there is no such file.
  virtual void read(const std::string& name, std::string& out) = 0;
  // read() that reports a missing file as the generic error "no such file or directory" instead of
  // throwing; every other exception passes through.
  virtual boost::system::result<std::string> try_read(const std::string& name);
  // Stores data as the whole file. Never reports failure to the caller.
  virtual void write(const std::string& name, const std::string& data) = 0;
  virtual void remove(const std::string& name) = 0;
  virtual void rename(const std::string& from, const std::string& to) = 0;
  virtual bool exists(const std::string& name) = 0;
  // Whether anything stands at the name, a file or not (a folder where a file is expected): such a
  // name neither reads nor can be written over. exists() unless an archive knows better.
  virtual bool occupied(const std::string& name) { return exists(name); }
  // What stands at the name when it is no file that reads, as a log line names it ("a folder",
  // "a FIFO", "a symbolic link", ...); the empty text for a file or nothing. Empty unless an archive
  // knows better.
  virtual std::string non_file(const std::string&) { return {}; }
  virtual boost::optional<file_stat> stat(const std::string& name) = 0;
  // Every file whose archive-relative name begins with text; full names.
  virtual listing list_with_prefix(const std::string& text) = 0;
  // Every file below folder at any depth, named relative to it; the empty folder is the whole archive.
  virtual listing list_folder(const std::string& folder) = 0;
  // Returns when every accepted write is on disk.
  virtual void flush() = 0;
  // A stream buffer over the file for the given open_mode bits; the caller owns it.
  virtual std::unique_ptr<std::streambuf> open_streambuf(const std::string& name, std::uint8_t mode) = 0;
};

// A std::istream or std::ostream that owns its stream buffer. Without a buffer the stream is bad:
// reads fail and writes are lost.
template <class Stream>
class generic_stream : public Stream {
 public:
  generic_stream() : Stream(nullptr) {}
  explicit generic_stream(std::unique_ptr<std::streambuf> buffer) : Stream(nullptr) {
    open(std::move(buffer));
  }
  generic_stream(const generic_stream&) = delete;
  generic_stream& operator=(const generic_stream&) = delete;
  ~generic_stream() { close(); }

  // Replaces the buffer (the old one is destroyed) and attaches the new one; an empty one leaves the
  // stream bad.
  void open(std::unique_ptr<std::streambuf> buffer) {
    this->rdbuf(nullptr);
    buffer_ = std::move(buffer);
    this->rdbuf(buffer_.get());
  }
  void close() {
    this->rdbuf(nullptr);
    buffer_.reset();
  }
  bool has_buffer() const { return buffer_ != nullptr; }

 private:
  std::unique_ptr<std::streambuf> buffer_;
};

// A stream over a file named by a path: file_stream<generic_stream<std::istream>, open_mode::read>
// reads from the first alternative of the path that has the file, file_stream<generic_stream<
// std::ostream>, open_mode::write> writes through the first alternative only. When no buffer can be
// had (the file is missing, the path has no alternatives) the stream is bad; other errors of the
// file system leave the constructor.
//
// Path is the file system's path type: anything whose `alternatives` are shared references to nodes
// with open_streambuf(std::uint8_t mode). An empty reference counts as a node without the file.
template <class Base, std::uint8_t Mode>
class file_stream : public Base {
 public:
  template <class Path>
  explicit file_stream(const Path& path) {
    for (const auto& node : path.alternatives) {
      try {
        if (!node) FENMOOR_THROW(file_not_found(std::string()));
        this->open(node->open_streambuf(Mode));
        return;
      } catch (const file_not_found&) {
        // Only a reading stream looks further than the first alternative.
        if (!(Mode & open_mode::read) || (Mode & open_mode::write)) return;
      }
    }
  }
};

}  // namespace fenmoor::fs

namespace fenmoor {

// File bytes to UTF-8 text with LF line ends: a UTF-8 byte-order mark is dropped; UTF-16 with a
// byte-order mark (either byte order) is converted (an unpaired surrogate throws data_error "Invalid
// UTF-16 text: unpaired surrogate D800" with the unit's byte offset as its stream position);
// bytes that are not well-formed UTF-8 are logged as an error and kept; CR LF and lone CR become LF.
// The bytes are taken by value: a caller that hands them over moves them, and nothing is copied.
std::string decode_text(std::string bytes);

}  // namespace fenmoor
