/*
 * Registers a global test environment during static initialization, whose SetUp starts the
 * collector and serializer registry unless a collector already exists.
 */
#include "quillon/tests/test_support.hpp"

#include "core/auto_init.hpp"

namespace fenmoor::quillon::test {

namespace {
class services : public ::testing::Environment {
public:
  void SetUp() override { start_services(); }
};
const auto* registered = ::testing::AddGlobalTestEnvironment(new services);
}  // namespace

void start_services() {
  if (!garbage_collector::get()) auto_init::initialize_all();
}

}  // namespace fenmoor::quillon::test
