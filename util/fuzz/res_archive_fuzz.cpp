// libFuzzer entry: resource archives. The archive opens or stays closed; every listed entry reads
// or fails with a data error (digest, decompression) or a short read.

#include <memory>
#include <sstream>

#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"
#include "util/fs/res_archive.hpp"

FENMOOR_FUZZ_START_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  fs::res_archive archive;
  archive.open(std::make_unique<std::stringbuf>(fuzz::input(data, size), std::ios::in));
  std::string out;
  for (const std::string& name : archive.list_folder("")) {
    try {
      archive.read(name, out);
    } catch (const error&) {
    }
  }
  fuzz::clear_log();
  return 0;
}
