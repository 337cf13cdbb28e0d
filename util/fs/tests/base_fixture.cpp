#include "util/fs/tests/base_fixture.hpp"

#include "util/fs/cache.hpp"
#include "util/fs/tests/temp_folder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fenmoor::fs::testing {

namespace {

class base_environment : public ::testing::Environment {
public:
  base_environment() {
    program_ = folder_.path() / "program";
    base_ = folder_.path() / "base";
    std::filesystem::create_directories(base_);
    folder_.put("program/base_dir.txt", base_.string() + "\r\n");
    if (!set_program_folder_for_testing(program_.string()))
      throw std::logic_error("the mounts were made before the test fixture could steer BASE");
  }
  // Queued writes must reach the disk before the tree goes away.
  void TearDown() override { flush_all_archives(); }

  temp_folder folder_;
  std::filesystem::path program_;
  std::filesystem::path base_;
};

base_environment& environment() {
  // Owned by GoogleTest once added; made during static initialisation, before any test runs.
  static base_environment* env = [] {
    auto* e = new base_environment;
    ::testing::AddGlobalTestEnvironment(e);
    return e;
  }();
  return *env;
}

[[maybe_unused]] const bool made = (environment(), true);

}  // namespace

const std::filesystem::path& base_folder() { return environment().base_; }
const std::filesystem::path& program_folder() { return environment().program_; }

void put_in_base(const std::string& name, const std::string& data) { environment().folder_.put("base/" + name, data); }

}  // namespace fenmoor::fs::testing
