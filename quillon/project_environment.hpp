#pragma once
// The smallest complete host of the quillon language: an environment whose modules are the files
// "quillon/<name>.quillon" of a data folder path (the project path unless another one is given),
// with the language's own constants and builtins defined. The game's scripting environment grows
// from it by adding the game's builtins; tools and tests use it as it is.
//
// Definitions, in order: the constants true, false, null, inf and nan; the builtins assert, abs,
// list, dict, vec, box_from_min_max and object (the root class that script classes derive from);
// log_debug, log_info, log_warning and log_error. No global named set is defined.

#include <optional>
#include <string>

#include "quillon/environment.hpp"
#include "util/fs/path.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

// Defines the constants and builtins listed above in the environment.
void define_language_builtins(environment& env);

class project_environment : public environment {
public:
  // Reads modules through the project path as it is at each import.
  explicit project_environment(const qstring& name_prefix = qstring("quillon:"));
  // Reads modules through the given folder path instead.
  project_environment(const qstring& name_prefix, fs::path data_folder);
  ~project_environment() override;

  // A new, registered environment with the builtins defined; import "main" (or any module) next.
  static gc_ptr<project_environment> make(const qstring& name_prefix = qstring("quillon:"));
  static gc_ptr<project_environment> make(const qstring& name_prefix, fs::path data_folder);

  // The text of "quillon/<name>.quillon", decoded (byte-order mark dropped, UTF-16 converted,
  // carriage returns removed); file_not_found when no alternative of the path has it. A name that
  // is not a plain word (letters, digits and "_") is refused with data_error "Invalid module
  // name: <name>", so that an import cannot reach outside the "quillon" folder.
  std::string load_module_source(const qstring& module_name) override;

private:
  std::optional<fs::path> data_folder_;
};

}  // namespace fenmoor::quillon
