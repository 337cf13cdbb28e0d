/*
 * Checks the order in which auto_init services start and stop, and what a full shutdown does to
 * managed objects still in use. Nodes wait on a pending list, move to an initialised list when
 * started and return to the pending one when stopped; the tests read both lists, the log and a
 * record of callbacks. These lists and the collector are shared with the rest of the program, so a
 * test that shuts everything down must call initialize_all again before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/tests/gc_test_support.hpp"

namespace fenmoor::gc_test {
namespace {

// Keeps a label apart from the service name because the name may be null. The events vector is
// held by pointer and must outlive the recorder.
class recorder : public auto_init {
public:
  recorder(int priority, const char* name, const char* label, std::vector<std::string>& events)
      : auto_init(priority, name), label_(label), events_(&events) {}
  void initialize() override { events_->push_back(std::string("start ") + label_); }
  void uninitialize() override { events_->push_back(std::string("stop ") + label_); }

private:
  const char* label_;
  std::vector<std::string>* events_;
};

// Copies the links into a vector, so the snapshot stays valid for comparison after a later start
// or stop relinks the nodes.
std::vector<auto_init*> list_of(auto_init* head) {
  std::vector<auto_init*> nodes;
  for (; head; head = head->next) nodes.push_back(head);
  return nodes;
}

std::vector<std::string> starting_with(const std::vector<std::string>& texts, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& t : texts)
    if (t.rfind(prefix, 0) == 0) out.push_back(t);
  return out;
}

TEST(auto_init_test, CollectorIsRegisteredFirst) {
  EXPECT_EQ(garbage_collector_service.priority, 1);
  EXPECT_STREQ(garbage_collector_service.name, "garbage collector");
  // Whatever else is registered, nothing with a higher priority starts before it.
  std::vector<auto_init*> all = list_of(auto_init::pending_list());
  // The collector's node sits on one list or the other depending on whether the services have been
  // started yet, so both are searched.
  for (auto* n : list_of(auto_init::initialised_list())) all.push_back(n);
  EXPECT_NE(std::find(all.begin(), all.end(), &garbage_collector_service), all.end());
}

TEST(auto_init_test, ServicesStartByPriorityAndStopInReverse) {
  // Starts the program's own services first; otherwise they would still be pending and break the
  // exact list comparison below.
  if (!garbage_collector::get()) auto_init::initialize_all();
  std::vector<std::string> events;
  {
    recorder five_a(5, "five a", "five a", events);
    recorder three(3, "three", "three", events);
    recorder five_b(5, "five b", "five b", events);
    // With a null name this service still runs its callbacks but gets no log line: four starts
    // give three "Initializing" lines.
    recorder quiet(0, nullptr, "quiet", events);

    // Equal priorities: the node built last goes first.
    const std::vector<auto_init*> pending = list_of(auto_init::pending_list());
    EXPECT_EQ(pending, (std::vector<auto_init*>{&quiet, &three, &five_b, &five_a}));

    log_capture start_log;
    auto_init::initialize_all();
    EXPECT_EQ(events, (std::vector<std::string>{"start quiet", "start three", "start five b", "start five a"}));
    EXPECT_EQ(start_log.texts(), (std::vector<std::string>{"Initializing three...", "Initializing five b...",
                                                           "Initializing five a...", "All systems initialized.\n"}));
    EXPECT_EQ(start_log.messages().front().first, log_level::nfo);
    EXPECT_EQ(auto_init::pending_list(), nullptr);
    // The head is the node started last, so walking from the head stops services in reverse order.
    EXPECT_EQ(auto_init::initialised_list(), &five_a);

    // Shutting down takes everything down, the collector last.
    events.clear();
    log_capture stop_log;
    auto_init::uninitialize_all();
    EXPECT_EQ(events, (std::vector<std::string>{"stop five a", "stop five b", "stop three", "stop quiet"}));
    const std::vector<std::string> stops = starting_with(stop_log.texts(), "Uninitializing ");
    // Three named recorders plus the collector make four; other services may add more. This must
    // be an ASSERT because the range and back() below need those elements.
    ASSERT_GE(stops.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(stops.begin(), stops.begin() + 3),
              (std::vector<std::string>{"Uninitializing five a...", "Uninitializing five b...", "Uninitializing three..."}));
    EXPECT_EQ(stops.back(), "Uninitializing garbage collector...");
    EXPECT_EQ(stop_log.texts().back(), "All systems shut down.\n");
    EXPECT_EQ(garbage_collector::get(), nullptr);
    EXPECT_EQ(garbage_collector_service.object, nullptr);

    // Every node is pending again; nodes started in one pass are back in their registration order.
    const std::vector<auto_init*> again = list_of(auto_init::pending_list());
    EXPECT_EQ(auto_init::initialised_list(), nullptr);
    // The collector leads although quiet has the lower priority number 0: it was stopped last, and
    // each stopped node goes to the front.
    EXPECT_EQ(again.front(), &garbage_collector_service);
    std::vector<auto_init*> ours;
    for (auto* n : again)
      if (n == &quiet || n == &three || n == &five_a || n == &five_b) ours.push_back(n);
    EXPECT_EQ(ours, pending);
  }
  // The test's nodes unlinked themselves; the program's services start again.
  auto_init::initialize_all();
  EXPECT_NE(garbage_collector::get(), nullptr);
}

TEST(auto_init_test, ShutdownReleasesStaticPointersCollectsAndReportsTheRest) {
  if (!garbage_collector::get()) auto_init::initialize_all();
  // The nodes keep pointers to these tallies, so both must outlive them.
  tally rooted, leaked;
  static static_gc_ptr<node> root;  // registered: released before the last collections
  gc_ptr<node> stray;               // not registered: still holds its object at the report
  {
    root = gc_new<node>(rooted);
    root->a = gc_new<node>(rooted);
    // Closes a cycle, so releasing root alone frees neither node; two destroyed proves a
    // collection ran.
    root->a->a = root;
    stray = gc_new<node>(leaked);
    // The self-reference and stray itself make the ref_count of 2 expected in the report.
    stray->a = stray;
  }
  const std::string stray_text = stray->describe();

  log_capture log;
  auto_init::uninitialize_all();
  EXPECT_EQ(root.get(), nullptr);
  EXPECT_EQ(rooted.destroyed, 2);
  EXPECT_EQ(leaked.destroyed, 0);
  EXPECT_EQ(log.count_of(log_level::err, "Uncollected object: " + stray_text + " (ref_count = 2)"), 1);
  // Full collections ran after the static pointers were released, before the report.
  const auto texts = log.texts();
  const auto collecting = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.rfind("Collecting garbage, generation 3, ", 0) == 0;
  });
  const auto report = std::find_if(texts.begin(), texts.end(),
                                   [](const std::string& t) { return t.rfind("Uncollected object: ", 0) == 0; });
  EXPECT_NE(collecting, texts.end());
  // Both iterators point at first matches in the same vector. The count check above ensures that a
  // report exists, so this cannot pass merely because report is the end.
  EXPECT_LT(collecting, report);

  auto_init::initialize_all();
  // The leaked object outlived its collector; it still dies cleanly by reference counting.
  stray->a.reset();
  // The self-reference has to go first, taking the count from 2 to 1; the reverse order would
  // leave the object holding itself with no pointer to reach it.
  stray.reset();
  EXPECT_EQ(leaked.destroyed, 1);
}

}  // namespace
}  // namespace fenmoor::gc_test
