/*
 * Turns a text into two lists of shared nodes and carries out file operations through them.
 * Joining and suffixing never edit a node: they look up a new node for each lengthened full path,
 * after names from outside have been checked for components that would climb out of the folder.
 * Reads and queries walk the alternatives in order and skip empty references, while writing,
 * renaming and removing use the first alternative alone. Operations that talk to an archive
 * directly call resolve() on the node before they look at its archive and inner name.
 */
#include "util/fs/path.hpp"

#include "util/error.hpp"
#include "util/fs/cache.hpp"

#include <boost/container/flat_set.hpp>
#include <boost/exception/info.hpp>

#include <algorithm>
#include <utility>

namespace fenmoor::fs {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether any "/"-separated component of text is "..".
bool has_parent_component(std::string_view text) {
  // Whole components are compared, so "a/../b" and a trailing "/.." match, while "a..b" and "..."
  // do not.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('/', start);
    if (text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
      return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

[[noreturn]] void refuse_name(const std::string& name) {
  FENMOOR_THROW(data_error("File name leaves its folder: '" + name + "'") << file_name_info(name));
}

// Replaces every node of both lists by the node of the text that make_text gives for its full path;
// empty references stay empty. The path changes only when every lookup succeeded.
template <class MakeText>
void replace_nodes(path& p, MakeText make_text) {
  const auto replaced = [&](const path::node_list& nodes) {
    path::node_list out;
    out.reserve(nodes.size());
    for (const auto& n : nodes) out.push_back(n ? get_node(make_text(n->full_path)) : boost::shared_ptr<node>());
    return out;
  };
  path::node_list alternatives = replaced(p.alternatives);
  path::node_list extra_nodes = replaced(p.extra_nodes);
  p.alternatives = std::move(alternatives);
  p.extra_nodes = std::move(extra_nodes);
  p.drop_duplicates();
}

// Joins without looking at the component: for names the program itself trusts.
void join_trusted(path& p, const std::string& component) {
  replace_nodes(p, [&](const std::string& full) { return full + "/" + component; });
}

}  // namespace

std::string escape_path_text(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // "%" must be escaped along with the separators, or a name that really contains "%7c" would
    // come back as "|". Bytes from 0x7f up are escaped too, so the result is printable ASCII:
    // "a|b%" becomes "a%7cb%25". The unsigned cast above keeps b >> 4 within the digit table for
    // bytes over 0x7f.
    if (b < 0x20 || b == '%' || b == '&' || b == '|' || b >= 0x7f) {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape_path_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text; a "%" that is cut short or followed by other
    // characters is copied as it stands. For "%7c" the digits give 7 << 4 | 12 = 124, which is
    // "|".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high << 4 | low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Building and joining

path::path(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    // The text is split while still escaped and each part is unescaped afterwards, so an escaped
    // separator stays inside its name.
    const std::size_t end = text.find_first_of("|&", start);
    const std::string part = unescape_path_text(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!part.empty()) {
      boost::shared_ptr<node> n = get_node(part);
      // The separator in front of a part chooses its list, and the first part has none: "A&B|C"
      // gives the alternatives A and C and the extra node B.
      if (start > 0 && text[start - 1] == '&')
        extra_nodes.push_back(std::move(n));
      else
        alternatives.push_back(std::move(n));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  drop_duplicates();
}

path& path::operator/=(const std::string& component) {
  // The check comes before any node is replaced, so a refused name leaves the path unchanged. An
  // empty component passes and still adds a "/".
  if ((!component.empty() && component.front() == '/') || has_parent_component(component))
    refuse_name(component);
  join_trusted(*this, component);
  return *this;
}

path& path::operator+=(const std::string& suffix) {
  // The suffix extends the last component of each node; what matters is what that becomes.
  const auto check = [&](const node_list& nodes) {
    for (const auto& n : nodes) {
      if (!n) continue;
      const std::size_t slash = n->full_path.rfind('/');
      const std::string last = slash == std::string::npos ? n->full_path : n->full_path.substr(slash + 1);
      // Neither half need look harmful alone: a last component "." with the suffix "." would
      // become "..". A suffix such as "/../x" is caught as well, because the joined text is split
      // again.
      if (has_parent_component(last + suffix)) refuse_name(suffix);
    }
  };
  check(alternatives);
  check(extra_nodes);
  replace_nodes(*this, [&](const std::string& full) { return full + suffix; });
  return *this;
}

void check_data_name(const std::string& name) {
  // Only a whole first component counts as a mount name: "ROOT/x" and plain "ROOT" are refused,
  // "ROOTS/x" and "data/ROOT" pass.
  const std::string first = name.substr(0, name.find('/'));
  if ((!name.empty() && name.front() == '/') || has_parent_component(name) || first == "ROOT" || first == "PWD" ||
      first == "BASE")
    refuse_name(name);
}

path operator/(path p, const std::string& component) {
  p /= component;
  return p;
}

void path::drop_duplicates() {
  // Only neighbours are compared, by pointer: A, A, B becomes A, B, but A, B, A keeps all three.
  // Neighbouring empty references also shrink to one.
  alternatives.erase(std::unique(alternatives.begin(), alternatives.end()), alternatives.end());
  extra_nodes.erase(std::unique(extra_nodes.begin(), extra_nodes.end()), extra_nodes.end());
}

path native_path(const std::filesystem::path& native) {
  std::string text = native.string();
  if (!text.empty() && text.front() != '/') text = std::filesystem::absolute(native).string();
  // An empty native path has no leading "/" to drop: std::out_of_range.
  const std::string rest = text.substr(1);
  // "/home/x" becomes "ROOT/home/x". The rest is joined as raw text instead of being passed to the
  // constructor, which would split it at "|" or "&" and decode "%7c"; operator/= would refuse a
  // "..".
  path result("ROOT");
  join_trusted(result, rest);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Whole-file operations

std::string path::read() const {
  for (const auto& n : alternatives) {
    if (!n) continue;
    try {
      return n->read();
    } catch (const file_not_found&) {
      // Not in this alternative: try the next one.
    }
  }
  // Also reached when there are no alternatives or all of them are empty.
  FENMOOR_THROW(file_not_found(to_string()));
}

std::string path::read_text() const { return decode_text(read()); }

void path::write(const std::string& data) const {
  // Extra nodes are never written: a path without alternatives has nowhere to write to.
  if (alternatives.empty() || !alternatives.front()) FENMOOR_THROW(file_not_found(to_string()));
  alternatives.front()->write(data);
}

bool path::exists() const {
  for (const auto& n : alternatives) {
    if (!n) continue;
    n->resolve();
    if (n->archive && n->archive->exists(n->inner_name)) return true;
  }
  return false;
}

bool path::occupied() const {
  for (const auto& n : alternatives) {
    if (!n) continue;
    n->resolve();
    if (n->archive && n->archive->occupied(n->inner_name)) return true;
  }
  return false;
}

std::string path::non_file() const {
  for (const auto& n : alternatives) {
    if (!n) continue;
    n->resolve();
    if (!n->archive) continue;
    // A file ends the search with an empty answer, even if a later alternative has a folder at the
    // same name.
    if (n->archive->exists(n->inner_name)) return {};
    std::string what = n->archive->non_file(n->inner_name);
    if (!what.empty()) return what;
  }
  return {};
}

boost::optional<std::uint64_t> path::file_size() const {
  for (const auto& n : alternatives) {
    if (!n) continue;
    n->resolve();
    if (!n->archive) continue;
    if (const boost::optional<file_stat> st = n->archive->stat(n->inner_name)) return st->size;
  }
  return boost::none;
}

namespace {

// The first alternative, resolved, in an archive; file_not_found naming the path otherwise.
const node& first_resolved(const path& p) {
  // There is no falling back to a second alternative when the first is empty. The returned
  // reference does not own the node, so the path must outlive its use.
  if (p.alternatives.empty() || !p.alternatives.front()) FENMOOR_THROW(file_not_found(p.to_string()));
  node& n = *p.alternatives.front();
  n.resolve();
  if (!n.archive) FENMOOR_THROW(file_not_found(p.to_string()));
  return n;
}

}  // namespace

void path::rename_to(const path& target) const {
  const node& from = first_resolved(*this);
  const node& to = first_resolved(target);
  if (from.archive != to.archive)
    FENMOOR_THROW(error("Cannot rename " + to_string() + " to " + target.to_string() + ": not in one folder."));
  // A folder archive renames on disk without looking at its queue. Without this flush, a write
  // still queued for the old name would be missed by the rename and could recreate that name
  // afterwards.
  from.archive->flush();
  from.archive->rename(from.inner_name, to.inner_name);
}

void path::remove() const {
  const node& n = first_resolved(*this);
  // No flush is needed for a folder archive, whose remove waits for its own queue.
  n.archive->remove(n.inner_name);
}

listing path::list() const {
  if (alternatives.empty()) return {};
  if (alternatives.size() == 1) return alternatives.front() ? alternatives.front()->list() : listing();
  // The set merges the listings, dropping names found in several alternatives and keeping byte
  // order. A single alternative skips this step, so its order is whatever its own listing has.
  boost::container::flat_set<std::string> names;
  for (const auto& n : alternatives) {
    if (!n) continue;
    const listing found = n->list();
    names.insert(found.begin(), found.end());
  }
  return listing(names.begin(), names.end());
}

std::string path::to_string() const {
  std::string out;
  bool first = true;
  for (const auto& n : alternatives) {
    // Empty references leave no trace in the text, which is why a flag and not the index decides
    // on the "|". With extra nodes only, the result starts with "&", and the constructor skips the
    // empty part before it.
    if (!n) continue;
    if (!first) out += '|';
    out += escape_path_text(n->full_path);
    first = false;
  }
  for (const auto& n : extra_nodes) {
    if (!n) continue;
    out += '&';
    out += escape_path_text(n->full_path);
  }
  return out;
}

std::string read_text(const path& folder, const std::string& name) {
  path file = folder;
  // The name passes the check in operator/=, so a ".." in it throws data_error before any file is
  // looked for.
  file /= name;
  return file.read_text();
}

}  // namespace fenmoor::fs
