#pragma once
// In the util test process BASE is mounted on a fresh temporary tree, never on the program's folder
// or the source tree. The mount is steered before the first path is built: the fixture's "program
// folder" holds a "base_dir.txt" (with a CR LF ending) that names the BASE folder.

#include <filesystem>
#include <string>

namespace fenmoor::fs::testing {

// The native folder that BASE is mounted on.
const std::filesystem::path& base_folder();
// The folder given to the mount code as the program's folder (it holds "base_dir.txt").
const std::filesystem::path& program_folder();

// Writes a file below the BASE folder, creating its folders.
void put_in_base(const std::string& name, const std::string& data);

}  // namespace fenmoor::fs::testing
