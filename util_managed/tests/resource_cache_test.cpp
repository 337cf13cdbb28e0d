#include "util_managed/resource_cache.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/managed_object.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/tests/log_capture.hpp"

// Outside an anonymous namespace, so that reports name the type as "fenmoor::cache_test::sprite".
namespace fenmoor::cache_test {

// What the loader and the destructors of the test resources did.
struct tally {
  int loads = 0;
  int destroyed = 0;
  int fail_next = 0;  // the next n loads throw
  std::vector<std::string> loaded_from;
};
tally counts;

// A resource of the cache: the loader records its calls and can be told to fail.
class sprite : public resource_base<sprite, qstring> {
public:
  static sprite load(resource_cache& cache, qstring name) {
    ++counts.loads;
    if (counts.fail_next > 0) {
      --counts.fail_next;
      FENMOOR_THROW(data_error("Unable to load sprite '" + name.text() + "'"));
    }
    counts.loaded_from.push_back(cache.project_path().to_string());
    return sprite(name.text());
  }
  explicit sprite(std::string n) : text(std::move(n)) {}
  sprite(sprite&& other) noexcept : text(std::move(other.text)), live(std::exchange(other.live, false)) {}
  ~sprite() {
    if (live) ++counts.destroyed;
  }
  std::string text;
  bool live = true;  // a moved-from shell does not count
};

// A second type, for the handle-held maps.
class tile_map : public resource_base<tile_map, qstring> {
public:
  static tile_map load(resource_cache&, qstring) {
    ++counts.loads;
    return {};
  }
};

namespace {

using fenmoor::testing::recording_logger;

// The text of each line at or above a level, without the time and level prefix.
std::vector<std::string> texts(const recording_logger& log, int min_level) {
  std::vector<std::string> out;
  for (const auto& [level, line] : log.snapshot()) {
    if (level < min_level) continue;
    std::string text = line.substr(line.find("] ") + 2);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.push_back(text);
  }
  return out;
}

class resource_cache_test : public ::testing::Test {
protected:
  void SetUp() override { counts = tally{}; }

  resource_cache cache{fs::path("BASE/data/game")};
  recording_logger log;
};

TEST_F(resource_cache_test, TwoHoldersShareOneLoadedEntry) {
  auto* a = cache.get<sprite>(qstring("hero"));
  auto* b = cache.get<sprite>(qstring("hero"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->locks, 2);
  EXPECT_EQ(a->handles, 0);
  ASSERT_TRUE(a->loaded());
  EXPECT_EQ(a->get().text, "hero");
  EXPECT_EQ(counts.loads, 1);
  // The loader reads relative to the cache's own copy of the project path.
  EXPECT_EQ(counts.loaded_from, std::vector<std::string>{"BASE/data/game"});

  // Releasing never unloads; the next lock finds the data without loading.
  resource_cache::typed_cache<sprite>::release(a);
  resource_cache::typed_cache<sprite>::release(b);
  EXPECT_EQ(a->locks, 0);
  EXPECT_TRUE(a->loaded());
  EXPECT_EQ(cache.get<sprite>(qstring("hero")), a);
  EXPECT_EQ(counts.loads, 1);
  resource_cache::typed_cache<sprite>::release(a);

  // Unbalanced releases are refused rather than making the count negative.
  EXPECT_THROW(resource_cache::typed_cache<sprite>::release(a), error);
  EXPECT_EQ(a->locks, 0);
}

TEST_F(resource_cache_test, FailingLoadUndoesTheLockAndIsRetried) {
  auto* held = cache.get<sprite>(qstring("bat"));  // a lock that is not the caller's
  ASSERT_TRUE(held);
  auto& e = cache.cache<sprite>().find(qstring("ghost"));

  counts = tally{};
  counts.fail_next = 1;
  EXPECT_THROW(cache.get<sprite>(qstring("ghost")), data_error);
  EXPECT_EQ(e.locks, 0);
  EXPECT_FALSE(e.loaded());
  EXPECT_EQ(counts.loads, 1);

  // Through acquire the caller's reference is cleared; the entry stays in the cache.
  counts.fail_next = 1;
  resource_cache::entry<sprite>* ref = &e;
  EXPECT_THROW(resource_cache::typed_cache<sprite>::acquire(ref), data_error);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(e.locks, 0);
  EXPECT_EQ(&cache.cache<sprite>().find(qstring("ghost")), &e);

  // The next acquire tries again and succeeds.
  ref = &e;
  resource_cache::typed_cache<sprite>::acquire(ref);
  EXPECT_EQ(ref, &e);
  EXPECT_EQ(e.locks, 1);
  EXPECT_TRUE(e.loaded());
  EXPECT_EQ(counts.loads, 3);
  EXPECT_EQ(held->locks, 1);

  resource_cache::typed_cache<sprite>::release(ref);
  resource_cache::typed_cache<sprite>::release(held);
  cache.clear();
  EXPECT_TRUE(texts(log, log_level::wrn).empty());
}

TEST_F(resource_cache_test, LeakedHandleIsNeverLoadedAndReportedTwice) {
  auto* map = cache.get_handle<tile_map>(qstring("town"));
  EXPECT_EQ(map->handles, 1);
  EXPECT_EQ(map->locks, 0);
  EXPECT_FALSE(map->loaded());
  EXPECT_EQ(counts.loads, 0);

  // Every purge pass keeps an entry that still has a handle; clear ends after its last pass.
  EXPECT_TRUE(cache.cache<tile_map>().purge(true));
  EXPECT_TRUE(cache.cache<tile_map>().purge(true));
  EXPECT_EQ(cache.cache<tile_map>().size(), 1u);
  cache.clear();

  const std::string line =
      "Dangling reference to resource 'town' of type fenmoor::cache_test::tile_map.  [handles=1; locks=0]";
  EXPECT_EQ(texts(log, log_level::trc), (std::vector<std::string>{line, line}));
  EXPECT_EQ(log.snapshot()[0].first, log_level::err);
  EXPECT_EQ(counts.loads, 0);
  EXPECT_EQ(cache.typed_cache_count(), 0u);
}

TEST_F(resource_cache_test, LockHeldAtShutdownKeepsItsDataUntilTheCacheGoes) {
  auto* hero = cache.get<sprite>(qstring("hero"));
  auto* bat = cache.get<sprite>(qstring("bat"));
  resource_cache::typed_cache<sprite>::release(bat);
  cache.get_handle<sprite>(qstring("hero"));

  // Passes without unloading only drop what nothing counts and nothing loaded.
  cache.cache<sprite>().find(qstring("unused"));
  EXPECT_TRUE(cache.cache<sprite>().purge(false));
  EXPECT_EQ(cache.cache<sprite>().size(), 2u);

  // A pass with unloading drops the data of every unlocked entry, but not the locked one.
  EXPECT_TRUE(cache.cache<sprite>().purge(true));
  EXPECT_EQ(counts.destroyed, 1);  // bat
  EXPECT_EQ(cache.cache<sprite>().size(), 1u);
  EXPECT_TRUE(hero->loaded());

  cache.clear();
  const std::string line =
      "Dangling reference to resource 'hero' of type fenmoor::cache_test::sprite.  [handles=1; locks=1]";
  EXPECT_EQ(texts(log, log_level::trc), (std::vector<std::string>{line, line}));
  EXPECT_EQ(counts.destroyed, 2);  // destroyed with its typed cache
}

TEST_F(resource_cache_test, CleanShutdownLogsNothingAndRunsOnce) {
  auto* a = cache.get<sprite>(qstring("a"));
  auto* m = cache.get_handle<tile_map>(qstring("m"));
  resource_cache::typed_cache<sprite>::release(a);
  resource_cache::typed_cache<tile_map>::drop_handle(m);
  EXPECT_EQ(cache.typed_cache_count(), 2u);

  cache.clear();
  EXPECT_TRUE(log.snapshot().empty());
  EXPECT_EQ(counts.destroyed, 1);
  EXPECT_EQ(cache.typed_cache_count(), 0u);
  cache.clear();
  EXPECT_TRUE(log.snapshot().empty());
}

TEST_F(resource_cache_test, ModifiedEntriesAreDiscardedWithAWarning) {
  cache.get_handle<tile_map>(qstring("edited"))->modified = true;
  auto* e = &cache.cache<tile_map>().find(qstring("edited"));
  EXPECT_TRUE(cache.cache<tile_map>().discard_changes());
  EXPECT_FALSE(e->modified);
  EXPECT_FALSE(cache.cache<tile_map>().discard_changes());
  EXPECT_EQ(texts(log, log_level::trc), std::vector<std::string>{"Changes to resource 'edited' discarded."});
  EXPECT_EQ(log.snapshot()[0].first, log_level::wrn);
  resource_cache::typed_cache<tile_map>::drop_handle(e);
}

TEST_F(resource_cache_test, GuardsBalanceTheirCounts) {
  {
    resource_handle<sprite> handle(cache, qstring("hero"));
    resource_handle<sprite> copy = handle;
    EXPECT_EQ(handle.entry()->handles, 2);
    EXPECT_EQ(counts.loads, 0);
    {
      resource_lock<sprite> lock = copy.lock();
      EXPECT_EQ(lock->text, "hero");
      EXPECT_EQ(lock.entry()->locks, 1);
      resource_lock<sprite> moved = std::move(lock);
      EXPECT_FALSE(lock);
      EXPECT_EQ(moved.entry()->locks, 1);
    }
    EXPECT_EQ(handle.entry()->locks, 0);

    counts.fail_next = 1;
    resource_lock<sprite> failed;
    EXPECT_THROW(failed = resource_lock<sprite>(cache, qstring("ghost")), data_error);
    EXPECT_FALSE(failed);
  }
  cache.clear();
  EXPECT_TRUE(texts(log, log_level::wrn).empty());
}

// A script object that holds a lock until it is finalized.
class lock_holder : public managed_object {
public:
  explicit lock_holder(resource_cache& cache) : lock(cache, qstring("held_by_script")) {}
  void visit_references(reference_visitor visit) override { visit(other); }
  void finalize() override {
    lock.reset();
    managed_object::finalize();
  }
  resource_lock<sprite> lock;
  gc_ptr<lock_holder> other;
};

// Runs at process exit after the cache's exit step (exit handlers run last-registered first):
// the cycle's lock must have been freed by the collection, the leaked handle reported.
recording_logger* exit_log = nullptr;
void check_exit_report() {
  const std::vector<std::string> lines = texts(*exit_log, log_level::trc);
  int leaked = 0;
  for (const std::string& line : lines) {
    if (line.find("held_by_script") != std::string::npos) std::_Exit(2);
    leaked += line.find("'leaked'") != std::string::npos;
  }
  std::_Exit(leaked == 2 ? 0 : 3);
}

// The exit step of the process-wide instance runs in a child process that ends with exit().
TEST(resource_cache_exit, ExitStepCollectsThenReportsWhatIsStillHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!garbage_collector::get()) auto_init::initialize_all();
        exit_log = new recording_logger;
        std::atexit(&check_exit_report);
        resource_cache& cache = resource_cache::instance();
        EXPECT_EQ(&cache, &resource_cache::instance());
        cache.get_handle<tile_map>(qstring("leaked"));
        // A cycle that only the collector frees, holding a lock until then.
        auto a = gc_new<lock_holder>(cache);
        auto b = gc_new<lock_holder>(cache);
        a->other = b;
        b->other = a;
        EXPECT_EQ(a->lock.entry()->locks, 2);
        a = nullptr;
        b = nullptr;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "Dangling reference to resource 'leaked' of type fenmoor::cache_test::tile_map.  "
      "\\[handles=1; locks=0\\]");
}

}  // namespace
}  // namespace fenmoor::cache_test
