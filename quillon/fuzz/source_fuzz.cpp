// libFuzzer entry: quillon module source. Each input is loaded as a module of a fresh environment
// with the language's builtins; loading ends in a module or in a clean error.

#include <string>

#include "quillon/environment.hpp"
#include "quillon/module.hpp"
#include "quillon/project_environment.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"

namespace fenmoor::quillon {
namespace {

// Module texts come from nowhere: an import of another module fails as a missing file.
class fuzz_environment : public environment {
public:
  fuzz_environment() : environment(qstring("quillon:")) {}
  std::string load_module_source(const qstring& name) override { FENMOOR_THROW(file_not_found(name.text())); }
};

}  // namespace
}  // namespace fenmoor::quillon

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fenmoor::fuzz::start_quietly();
  fenmoor::quillon::install_module_loader();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    gc_ptr<quillon::fuzz_environment> env = gc_new<quillon::fuzz_environment>();
    quillon::define_language_builtins(*env);
    quillon::load_module(*env, qstring("fuzz"), fuzz::input(data, size));
  } catch (const error&) {
  }
  fuzz::clear_log();
  return 0;
}
