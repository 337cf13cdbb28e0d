/*
 * Builds the search path for a project's data and keeps the one global copy that project reads go
 * through. make_project_path starts with the project's own folders, reads the dependency list
 * through that partial path, appends the folders of each accepted line and puts the archive last.
 * set_project_path installs a path and advances the serial together with it; the read functions
 * then resolve a name against a copy.
 */
#include "util/fs/project_path.hpp"

#include "util/fs/dir_archive.hpp"

#include <cstdint>

#include "util/log.hpp"

namespace fenmoor::fs {

namespace {

path the_project_path;
std::uint64_t project_path_settings = 0;

// Dependency lines come from game data and are used as path syntax ("|", "&" and "%hh" act as in any
// path text), so they are checked as the path text they make: no part may start at another mount
// than BASE, and no component may be "..".
bool stays_in_base(const std::string& text) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("|&", start);
    // Unescaped only after the split: an escaped "|" does not start a new part, while an escaped
    // ".." is still seen as "..".
    const std::string part = unescape_path_text(
        std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    const std::string first = part.substr(0, part.find('/'));
    if (first == "ROOT" || first == "PWD") return false;
    std::size_t from = 0;
    for (;;) {
      const std::size_t slash = part.find('/', from);
      // Compares the whole component, so "..a" passes and "a/../b" does not.
      if (part.compare(from, slash == std::string::npos ? std::string::npos : slash - from, "..") == 0) return false;
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string data_folders(const std::string& name) {
  return "BASE/data/" + name + "|BASE/intermediate/data/" + name;
}

void append(path& to, const path& from) {
  to.alternatives.insert(to.alternatives.end(), from.alternatives.begin(), from.alternatives.end());
  to.extra_nodes.insert(to.extra_nodes.end(), from.extra_nodes.begin(), from.extra_nodes.end());
  to.drop_duplicates();
}

}  // namespace

path make_project_path(const std::string& project) {
  log_info("Initializing project path: %s", project);
  path result(data_folders(project));

  std::string dependencies;
  try {
    // Only the project's own two folders are searched here. Errors other than a missing file pass
    // to the caller.
    dependencies = read_text(result, "dependencies.txt");
  } catch (const file_not_found&) {
    log_warning("No dependencies.txt.");
  }

  std::size_t start = 0;
  while (start < dependencies.size()) {
    std::size_t end = dependencies.find('\n', start);
    if (end == std::string::npos) end = dependencies.size();
    const std::string line = dependencies.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // The line "a|ROOT/b" becomes "BASE/data/a|ROOT/b|BASE/intermediate/data/a|ROOT/b"; its second
    // part starts at ROOT, so the whole line is dropped.
    const std::string text = data_folders(line);
    if (!stays_in_base(text)) {
      log_error("Ignoring dependency '%s': it names files outside the data folders.", line);
      continue;
    }
    log_info("Adding to project path: %s", line);
    append(result, path(text));
  }

  append(result, path("BASE/res/" + project + ".kelomira"));
  return result;
}

path project_path() { return the_project_path; }

void set_project_path(const path& p) {
  the_project_path = p;
  ++project_path_settings;
}

std::uint64_t project_path_serial() { return project_path_settings; }

std::string read_project_file(const std::string& name) { return read(project_path(), name); }

std::string read(const path& folder, const std::string& name) {
  path file = folder;
  file /= name;
  return file.read();
}

std::filesystem::path ensure_directory(const char* text, std::size_t length) {
  // Both "a/b/" and "a/b/c" have the parent "a/b".
  std::filesystem::path native(std::string(text, length));
  create_folders_durably(native.parent_path());
  return native;
}

}  // namespace fenmoor::fs
