#pragma once
// Shared by the managed-object, collector and start-up service tests.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/managed_object.hpp"
#include "util/log.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::gc_test {

// Collects every log line written while it exists, the collector's reports included.
class log_capture : public ::fenmoor::testing::recording_logger {
public:
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& [level, text] : messages()) out.push_back(text);
    return out;
  }
  int count_of(int level, const std::string& text) const {
    int n = 0;
    for (const auto& [l, t] : messages()) n += (l == level && t == text);
    return n;
  }
  int count_starting(const std::string& prefix) const {
    int n = 0;
    for (const auto& [l, t] : messages()) n += t.rfind(prefix, 0) == 0;
    return n;
  }
};

// What happened to the test objects.
struct tally {
  int finalized = 0;
  int destroyed = 0;
};

// A managed object with two outgoing references.
class node : public managed_object {
public:
  explicit node(tally& t) : t_(&t) {}
  ~node() override { ++t_->destroyed; }
  void visit_references(reference_visitor visit) override {
    visit(a);
    visit(b);
  }
  void finalize() override {
    ++t_->finalized;
    managed_object::finalize();
  }

  gc_ptr<node> a;
  gc_ptr<node> b;

private:
  tally* t_;
};

// Makes sure the collector runs and starts each test with fresh trigger counters.
class collector_test : public ::testing::Test {
protected:
  void SetUp() override {
    if (!garbage_collector::get()) auto_init::initialize_all();
    gc = garbage_collector::get();
    ASSERT_NE(gc, nullptr);
    gc->collect_full();  // start from empty young rings: leftovers of earlier tests are old now
    for (auto& c : gc->counters) c = 0;
  }

  gc_ptr<node> make(tally& t) { return gc_new<node>(t); }

  garbage_collector* gc = nullptr;
};

}  // namespace fenmoor::gc_test
