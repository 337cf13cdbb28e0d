// libFuzzer entry: the settings file. Any bytes load (damaged text starts from the defaults), and
// what is saved loads and saves again to the same bytes.

#include <fstream>
#include <iterator>

#include "tools/fuzz/fuzz_support.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"

namespace fenmoor {
namespace {

std::string saved_file() {
  fs::flush_all_archives();
  std::ifstream in(fuzz::scratch_folder() / "config", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void restart() {
  config::reset_for_testing();
  config::set_folder(fs::native_path(fuzz::scratch_folder()));
}

}  // namespace
}  // namespace fenmoor

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fenmoor::fuzz::start_quietly();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  fs::flush_all_archives();
  std::ofstream(fuzz::scratch_folder() / "config", std::ios::binary | std::ios::trunc) << fuzz::input(data, size);
  restart();
  config::load();
  (void)config::get_int("display.width", 0);
  (void)config::get_size("display.window_res", {0, 0});
  config::save();
  const std::string saved = saved_file();
  restart();
  config::load();
  config::save();
  if (saved_file() != saved) fuzz::fail("saved settings do not load back the same");
  config::reset_for_testing();
  fuzz::clear_log();
  return 0;
}
