// How content objects die: finalize releases what a class reports, the destructors release the
// rest (a train its doors before its parts), a revived object warns once and stays, chains of any
// length go without exhausting the stack, and the script-class records leave newest first.

#include <gtest/gtest.h>

#include "brindle/props/switches.hpp"
#include "brindle/props/train.hpp"
#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/entity/character_controller.hpp"
#include "tallow1/game/script/script_classes.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class teardown : public level_harness {};

std::vector<std::string>& deletions() {
  static std::vector<std::string> log;
  return log;
}

// Parts that note their deletion.
class probe_section : public props::train_section {
public:
  explicit probe_section(const char* name) : train_section({0, 0}, 0, -1), name_(name) {}
  ~probe_section() override { deletions().push_back(name_); }

private:
  std::string name_;
};
class probe_door : public props::train_door {
public:
  explicit probe_door(const char* name) : train_door({0, 0}, 0, -1), name_(name) {}
  ~probe_door() override { deletions().push_back(name_); }

private:
  std::string name_;
};

TEST_F(teardown, a_train_releases_its_doors_before_its_parts_and_takes_what_only_it_held) {
  deletions().clear();
  {
    gc_ptr<props::train> t = gc_new<props::train>(nullptr);
    // A door listed only among the doors shows the order of the two lists.
    t->parts.push_back(gc_new<probe_section>("section 1"));
    t->doors.push_back(gc_new<probe_door>("door only"));
    t->doors.push_back(gc_new<probe_door>("door 1"));
    t->parts.push_back(t->doors.back());
    t->parts.push_back(gc_new<probe_section>("section 2"));
    const gc_ptr<probe_section> kept = gc_new<probe_section>("kept");
    t->parts.push_back(kept);
    t = nullptr;
    EXPECT_EQ(deletions(), (std::vector<std::string>{"door only", "section 1", "door 1", "section 2"}));
    EXPECT_EQ(kept->ref_count, 1u);  // a part still held elsewhere lives on, one count lower
  }
  EXPECT_EQ(deletions().back(), "kept");
}

// A lever that stores a reference to itself the first time it is finalized.
class clinging_lever : public props::lever {
public:
  clinging_lever() : lever(0, -1) {}
  void finalize() override {
    if (!revived_once) {
      revived_once = true;
      rescued().push_back(gc_ptr<clinging_lever>(this));
    }
    lever::finalize();
  }
  static std::vector<gc_ptr<clinging_lever>>& rescued() {
    static std::vector<gc_ptr<clinging_lever>> list;
    return list;
  }
  bool revived_once = false;
};

TEST_F(teardown, a_revived_prop_warns_once_with_its_script_id_and_keeps_its_names) {
  log_capture log;
  {
    const gc_ptr<clinging_lever> l = gc_new<clinging_lever>();
    l->script_id = qstring("cellar_lever");
    l->var_id = qstring("cellar_gate");
  }
  ASSERT_EQ(clinging_lever::rescued().size(), 1u);
  const clinging_lever& alive = *clinging_lever::rescued().front();
  EXPECT_EQ(alive.var_id.text(), "cellar_gate");
  EXPECT_EQ(alive.script_id.text(), "cellar_lever");
  clinging_lever::rescued().clear();  // the second time it goes
  EXPECT_EQ(log.count(3, "Object ressurected in finalize function: cellar_lever"), 1);
  EXPECT_EQ(log.count(3, "ressurected"), 1);
}

TEST_F(teardown, a_chain_of_100000_controllers_goes_without_exhausting_the_stack) {
  gc_ptr<character_controller> chain;
  for (int i = 0; i < 100000; ++i) chain = gc_new<action_controller>(nullptr, chain);
  chain = nullptr;
  SUCCEED();
}

// A script-class record that notes, as it goes, whether it was the head of the list.
struct probed_record {
  explicit probed_record(const char* name, std::vector<std::string>& log) : log_(log) {
    register_script_class(record, qstring(name), nullptr);
  }
  ~probed_record() { log_.push_back(record.name.text() + (script_class_list() == &record ? " head" : " inside")); }
  script_class_record record;
  std::vector<std::string>& log_;
};

TEST_F(teardown, script_class_records_leave_newest_first_each_the_head) {
  script_class_record* const before = script_class_list();
  std::vector<std::string> log;
  {
    probed_record a("first", log);
    probed_record b("second", log);
    probed_record c("third", log);
    EXPECT_EQ(script_class_list(), &c.record);
    EXPECT_EQ(c.record.next, &b.record);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"third head", "second head", "first head"}));
  EXPECT_EQ(script_class_list(), before);
  // The content classes of the level devices are on the list.
  std::vector<std::string> names;
  for (script_class_record* r = script_class_list(); r; r = r->next) names.push_back(r->name.text());
  for (const char* n : {"train", "moving_platform", "falling_platform"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
