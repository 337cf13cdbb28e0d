#pragma once
// Paths: every file the program touches is named by an fs::path, built from a text such as
// "BASE/data/wendlark_demo|BASE/intermediate/data/wendlark_demo".
//
// Text syntax: parts separated by "|" and "&". A part after "&" is an extra node; the first part and
// parts after "|" are alternatives, searched in order when reading (writing uses the first only).
// Empty parts are skipped. Within a part "%" and two hexadecimal digits stand for that byte (so "%7c"
// is a "|" inside a name); to_string writes that form back. Each part is a node text: "/"-separated
// components, the first of them a mount name (ROOT, PWD, BASE).

#include "util/fs/archive.hpp"

#include <boost/container/vector.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fenmoor::fs {

class node;

class path {
public:
  using node_list = boost::container::vector<boost::shared_ptr<node>>;

  path() = default;
  explicit path(std::string_view text);
  explicit path(const std::string& text) : path(std::string_view(text)) {}
  explicit path(const char* text) : path(std::string_view(text)) {}

  // Appends "/" and a relative name to every node (the name may hold "/" and descend several levels).
  // Names usually come from game data or saved games, so a name with a ".." component or a leading
  // "/" is refused with data_error: it must not climb out of the folder it is joined to.
  path& operator/=(const std::string& component);
  // Appends a suffix such as ".webp" to every node; a suffix that makes a ".." component is refused
  // with data_error.
  path& operator+=(const std::string& suffix);

  // In each list, removes every node that is the same node as the one just before it.
  void drop_duplicates();

  // The file of the first alternative that has it; file_not_found with to_string() when none has it.
  // Only file_not_found moves the search on: any other error leaves at once.
  std::string read() const;
  // read(), decoded to UTF-8 text with LF line ends (decode_text).
  std::string read_text() const;
  // Writes through the first alternative only (file_not_found when it has no archive, or when the
  // path has no alternative).
  void write(const std::string& data) const;
  // Whether any alternative has the file.
  bool exists() const;
  // Whether anything stands at the name in any alternative, a file or something else (a folder).
  bool occupied() const;
  // What stands at the name in the first alternative that has anything there, when it is no file
  // (archive::non_file); empty when that is a file or nothing stands anywhere.
  std::string non_file() const;
  // The size of the file that read() would give, without reading it; none when no alternative has
  // the file.
  boost::optional<std::uint64_t> file_size() const;
  // Renames the file of the first alternative to the first alternative of `target`, which must be in
  // the same archive (fenmoor::error otherwise); queued writes reach the disk first. Failures of the
  // rename throw std::filesystem::filesystem_error.
  void rename_to(const path& target) const;
  // Deletes the file of the first alternative (queued writes reach the disk first); a missing file
  // is no error, other failures throw std::filesystem::filesystem_error.
  void remove() const;
  // Every file below any alternative, each name once, ascending byte order.
  listing list() const;
  // The text form: the escaped alternatives joined by "|", then "&" and each extra node. Building a
  // path from it gives the same nodes.
  std::string to_string() const;

  // Nodes (shared) in text order; an element may be empty (a part that names no mount), which counts
  // as a node without any file.
  node_list alternatives;
  node_list extra_nodes;
};

// Refuses (data_error "File name leaves its folder: '<name>'") a name that game data or a saved game
// supplies and that would not stay inside the folder it is joined to: a ".." component, a leading
// "/", or a first component that names a mount (ROOT, PWD, BASE).
void check_data_name(const std::string& name);

// A copy of p joined with component (see path::operator/=).
path operator/(path p, const std::string& component);

// The path "ROOT" joined with an absolute native path (a relative one is made absolute against the
// current folder first). The native path is trusted: ".." in it is kept. An empty native path throws
// std::out_of_range.
path native_path(const std::filesystem::path& native);

// The text of a file relative to a folder path (name may hold "/"), decoded to UTF-8 with LF line
// ends. file_not_found when no alternative of the folder has it.
std::string read_text(const path& folder, const std::string& name);

// The escaped form of a node text, as to_string writes it, and its inverse.
std::string escape_path_text(std::string_view text);
std::string unescape_path_text(std::string_view text);

}  // namespace fenmoor::fs
