#pragma once
// Small helpers shared by the file-system tests.

#include <functional>
#include <string>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "util/error.hpp"
#include "util/fs/archive.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::fs::testing {

using names = std::vector<std::string>;

// The names of a listing, in its order.
inline names v(const listing& l) { return names(l.begin(), l.end()); }

// The full paths of path nodes, "<empty>" for a missing one.
inline names texts(const path::node_list& nodes) {
  names out;
  for (const auto& n : nodes) out.push_back(n ? n->full_path : "<empty>");
  return out;
}

// The file name that a file_not_found carries, or a marker when f throws nothing of the kind.
inline std::string missing_name(const std::function<void()>& f) {
  try {
    f();
  } catch (const file_not_found& e) {
    const std::string* name = boost::get_error_info<file_name_info>(e);
    return name ? *name : "<no file name>";
  }
  return "<no exception>";
}

}  // namespace fenmoor::fs::testing
