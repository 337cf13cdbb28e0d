#pragma once
// The project path: the search path through which the game's data is read. It holds the loose data
// folders of the project and of the projects it depends on, then the project's resource archive:
//   BASE/data/<project>, BASE/intermediate/data/<project>,
//   BASE/data/<dependency>, BASE/intermediate/data/<dependency>, ... (from "dependencies.txt"),
//   BASE/res/<project>.kelomira
// Loose files therefore take precedence over the archive, and writes go to the first data folder.

#include "util/fs/path.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fenmoor::fs {

// Builds the project path of a project, reading its "dependencies.txt" (one project name per line;
// empty lines skipped; dependencies of dependencies are not read). A missing "dependencies.txt" is
// logged as a warning. A line that would reach outside the BASE folder is logged and ignored.
path make_project_path(const std::string& project);

// A copy of the global project path; empty until set_project_path. The global is set once at start-up
// and read without a lock.
path project_path();
void set_project_path(const path& p);
// Changes with every set_project_path (also to an equal path): what was found or missed through the
// project path holds while it stays the same.
std::uint64_t project_path_serial();

// The file at name relative to the project path / to a folder path (name may hold "/").
std::string read_project_file(const std::string& name);
std::string read(const path& folder, const std::string& name);

// The native path of the text, after creating every missing folder of its parent path: a text ending
// in "/" creates the folder it names. File-system errors throw std::filesystem::filesystem_error (a
// text without any "/" has an empty parent, which cannot be created).
std::filesystem::path ensure_directory(const char* text, std::size_t length);

}  // namespace fenmoor::fs
