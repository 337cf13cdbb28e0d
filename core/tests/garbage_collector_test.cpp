#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/collector_visits.hpp"
#include "core/garbage_collector_deferral.hpp"
#include "core/tests/gc_test_support.hpp"

namespace fenmoor::gc_test {
namespace {

using garbage_collector_test = collector_test;

TEST_F(garbage_collector_test, UnreferencedCycleIsFreedAndAHeldOneIsPromoted) {
  tally t;
  {
    gc_ptr<node> x = make(t), y = make(t);
    x->a = y;
    y->a = x;
  }
  EXPECT_EQ(t.destroyed, 0);
  EXPECT_TRUE(gc->collect(0));
  // Each is finalized by the collector, then once more by the release that frees it (which finds
  // nothing left to drop).
  EXPECT_EQ(t.finalized, 4);
  EXPECT_EQ(t.destroyed, 2);

  tally held;
  gc_ptr<node> outside;
  {
    gc_ptr<node> x = make(held), y = make(held);
    x->a = y;
    y->a = x;
    outside = y;
  }
  EXPECT_FALSE(gc->collect(0));
  EXPECT_EQ(held.finalized, 0);
  EXPECT_EQ(gc->generation_of(outside.get()), 1);
  EXPECT_EQ(gc->generation_of(outside->a.get()), 1);
  EXPECT_EQ(outside->gc_refs, managed_object::TRACKED);
  EXPECT_EQ(outside->a->gc_refs, managed_object::TRACKED);
  // A collection of generation 0 no longer looks at them; one of generation 1 promotes them again.
  EXPECT_FALSE(gc->collect(0));
  EXPECT_EQ(gc->generation_of(outside.get()), 1);
  gc->collect(1);
  EXPECT_EQ(gc->generation_of(outside.get()), 2);
  gc->collect(2);
  EXPECT_EQ(gc->generation_of(outside.get()), 3);
  gc->collect_full();
  EXPECT_EQ(gc->generation_of(outside.get()), 3);  // the oldest ring keeps its survivors

  outside.reset();
  gc->collect(0);  // ring 0 does not hold them any more
  EXPECT_EQ(held.destroyed, 0);
  EXPECT_TRUE(gc->collect_full());
  EXPECT_EQ(held.destroyed, 2);
}

// Marking follows chains through objects nobody outside the ring holds, down to objects that
// hold nothing, whichever order the ring lists them in; what only dead objects reach dies with
// them, and an object both a dead cycle and an outside holder point to lives.
TEST_F(garbage_collector_test, MarkingReachesEveryLiveObjectAndNoDeadOne) {
  tally live, dead;
  gc_ptr<node> kept_leaf, root, self_held;
  {
    // Made before their holders, so that the ring lists what a chain reaches ahead of its start.
    gc_ptr<node> deep_leaf = make(live), side_leaf = make(live), self_leaf = make(live);
    gc_ptr<node> dead_leaf = make(dead);
    kept_leaf = make(live);
    gc_ptr<node> middle = make(live), upper = make(live);
    upper->a = middle;
    upper->b = side_leaf;
    middle->a = deep_leaf;
    gc_ptr<node> c1 = make(dead), c2 = make(dead);
    c1->a = c2;
    c2->a = c1;
    c1->b = dead_leaf;
    c2->b = kept_leaf;
    self_held = make(live);
    self_held->a = self_held;
    self_held->b = self_leaf;
    root = make(live);
    root->a = upper;
  }
  EXPECT_TRUE(gc->collect(0));
  EXPECT_EQ(dead.destroyed, 3);
  ASSERT_EQ(live.finalized, 0);  // a finalized one has dropped the links read below
  EXPECT_EQ(live.destroyed, 0);
  for (node* o : {root.get(), root->a.get(), root->a->a.get(), root->a->a->a.get(), root->a->b.get(), kept_leaf.get(),
                  self_held.get(), self_held->b.get()}) {
    EXPECT_EQ(gc->generation_of(o), 1);
    EXPECT_EQ(o->gc_refs, managed_object::TRACKED);
  }
  // The same graph once more as an older ring: nothing is left to collect.
  EXPECT_FALSE(gc->collect(1));
  EXPECT_EQ(live.finalized, 0);
  self_held->a.reset();
  root.reset();
  self_held.reset();
  kept_leaf.reset();
  EXPECT_EQ(live.destroyed, 8);
}

// Large older rings are listed in stretches between places kept from earlier collections; with
// objects (those places among them) dying between collections and dead cycles spread through
// the ring, each collection still counts every object once and finds exactly the dead ones.
TEST_F(garbage_collector_test, LargeOlderRingsAreListedWholeWhileTheirObjectsDie) {
  tally live, dead;
  std::vector<gc_ptr<node>> held, cycles;
  const auto fill = [&](int batches) {
    for (int batch = 0; batch < batches; ++batch) {
      for (int i = 0; i < 700; ++i) {
        held.push_back(make(live));
        if (i % 10 == 0) cycles.push_back(make(dead));
      }
      gc->collect(0);
    }
  };
  const auto close_cycles = [&] {
    for (std::size_t i = 0; i + 1 < cycles.size(); i += 2) {
      cycles[i]->a = cycles[i + 1];
      cycles[i + 1]->a = cycles[i];
    }
    const int made = static_cast<int>(cycles.size());
    cycles.clear();
    return made;
  };
  const auto collect_and_check = [&](int generation, int dead_expected) {
    std::size_t in_rings = 0;
    for (int g = 0; g <= generation; ++g) in_rings += gc->ring_size(g);
    log_capture log;
    EXPECT_TRUE(gc->collect(generation));
    EXPECT_EQ(log.count_of(log_level::nfo, "Collecting garbage, generation " + std::to_string(generation) + ", " +
                                               std::to_string(in_rings) + " objects."),
              1);
    EXPECT_EQ(log.count_starting("Object in garbage collector not marked reachable"), 0);
    EXPECT_EQ(dead.destroyed, dead_expected);
    EXPECT_EQ(live.finalized, live.destroyed);  // only the ones let go below died
    std::size_t alive = 0;
    for (const gc_ptr<node>& p : held) {
      if (!p) continue;
      ++alive;
      EXPECT_EQ(gc->generation_of(p.get()), generation + 1);
    }
    EXPECT_EQ(gc->ring_size(generation + 1), alive);
  };

  fill(4);
  int cycle_nodes = close_cycles();
  for (std::size_t i = 0; i < held.size(); ++i)
    if (i % 3 == 0 || (i >= 1000 && i < 1400)) held[i].reset();
  collect_and_check(1, cycle_nodes);

  // Ring 2 now has places of its own: the same once more one ring up, a younger batch merged in.
  fill(1);
  cycle_nodes += close_cycles();
  for (std::size_t i = 0; i < held.size(); i += 2) held[i].reset();
  collect_and_check(2, cycle_nodes);
}

TEST_F(garbage_collector_test, CollectionMergesYoungerRingsAndLogsItsSize) {
  tally t;
  gc_ptr<node> old_one = make(t);
  gc->collect(0);
  ASSERT_EQ(gc->generation_of(old_one.get()), 1);
  gc_ptr<node> young = make(t);
  const std::size_t expected = gc->ring_size(0) + gc->ring_size(1) + gc->ring_size(2);
  log_capture log;
  gc->collect(2);
  EXPECT_EQ(log.count_of(log_level::nfo, "Collecting garbage, generation 2, " + std::to_string(expected) + " objects."), 1);
  EXPECT_EQ(gc->ring_size(0), 0u);
  EXPECT_EQ(gc->ring_size(1), 0u);
  EXPECT_EQ(gc->ring_size(2), 0u);
  EXPECT_EQ(gc->generation_of(old_one.get()), 3);
  EXPECT_EQ(gc->generation_of(young.get()), 3);
}

TEST_F(garbage_collector_test, ObjectHeldOnlyByAnUntrackedHolderSurvives) {
  tally t;
  node holder(t);  // never registered: outside every ring
  {
    gc_ptr<node> x = make(t), y = make(t);
    x->a = y;
    y->a = x;
    holder.a = x;
  }
  gc->collect_full();
  EXPECT_EQ(t.finalized, 0);
  ASSERT_NE(holder.a.get(), nullptr);
  EXPECT_EQ(holder.a->a->a, holder.a);
  holder.a.reset();
  EXPECT_TRUE(gc->collect_full());
  EXPECT_EQ(t.destroyed, 2);
}

// References between a young ring and older objects, in both directions and in both ring orders:
// the older objects come out of a collection of the young ring as they went in, and what an older
// object holds survives.
TEST_F(garbage_collector_test, YoungCollectionLeavesOlderObjectsAsTheyWere) {
  tally old_t, young_t, held_t;
  gc_ptr<node> old = make(old_t);
  gc->collect(0);
  ASSERT_EQ(gc->generation_of(old.get()), 1);
  {
    gc_ptr<node> x = make(young_t), y = make(young_t);
    x->a = y;
    y->a = x;
    x->b = old;
    y->b = old;
    gc_ptr<node> z = make(held_t), w = make(held_t);
    old->a = w;
    w->a = z;
    z->a = w;
    z->b = old;
  }
  gc_ptr<node> last = make(young_t);  // newest: listed before everything it refers to
  last->a = old;
  last->b = old->a;
  last.reset();
  EXPECT_TRUE(gc->collect(0));
  EXPECT_EQ(young_t.destroyed, 3);
  EXPECT_EQ(held_t.finalized, 0);
  EXPECT_EQ(old->gc_refs, managed_object::TRACKED);
  EXPECT_EQ(old->ref_count, 2u);  // `old` and z->b: the dead ones let go of it
  EXPECT_EQ(old->a->gc_refs, managed_object::TRACKED);
  EXPECT_EQ(gc->generation_of(old->a.get()), 1);
  EXPECT_EQ(gc->generation_of(old->a->a.get()), 1);

  old.reset();
  EXPECT_TRUE(gc->collect(1));
  EXPECT_EQ(old_t.destroyed, 1);
  EXPECT_EQ(held_t.destroyed, 2);
}

// Which generation, if any, the next registration collects, given the counters before it.
struct trigger_case {
  int c0, c1, c2, c3;
  std::optional<int> generation;
  int after0, after1, after2, after3;
};

class trigger_test : public collector_test, public ::testing::WithParamInterface<trigger_case> {};

TEST_P(trigger_test, RegistrationRequestsTheRightCollection) {
  const trigger_case& c = GetParam();
  gc->counters[0] = c.c0;
  gc->counters[1] = c.c1;
  gc->counters[2] = c.c2;
  gc->counters[3] = c.c3;
  tally t;
  log_capture log;
  gc_ptr<node> p = make(t);
  if (c.generation) {
    EXPECT_EQ(log.count_starting("Collecting garbage, generation " + std::to_string(*c.generation) + ","), 1);
  }
  EXPECT_EQ(log.count_starting("Collecting garbage"), c.generation ? 1 : 0);
  EXPECT_EQ(gc->counters[0], c.after0);
  EXPECT_EQ(gc->counters[1], c.after1);
  EXPECT_EQ(gc->counters[2], c.after2);
  EXPECT_EQ(gc->counters[3], c.after3);
}

INSTANTIATE_TEST_SUITE_P(
    counters, trigger_test,
    ::testing::Values(trigger_case{510, 0, 0, 0, std::nullopt, 511, 0, 0, 0},  // registration 511
                      trigger_case{511, 0, 0, 0, 0, 0, 1, 0, 0},              // registration 512
                      trigger_case{511, 14, 0, 0, 0, 0, 15, 0, 0},            // 15th request: still 0
                      trigger_case{511, 15, 0, 0, 1, 0, 0, 1, 0},             // 16th: generation 1
                      trigger_case{511, 15, 15, 0, 2, 0, 0, 0, 1},
                      trigger_case{511, 15, 15, 15, 3, 0, 0, 0, 0},
                      trigger_case{700, 3, 0, 0, 0, 0, 4, 0, 0}));  // already past the threshold

TEST_F(garbage_collector_test, DeferredRegistrationsMakeOneRequestAfterTheDeferralEnds) {
  tally t;
  gc->counters[0] = 500;
  gc->counters[1] = 15;  // the next request collects generation 1
  std::vector<gc_ptr<node>> kept;
  log_capture log;
  {
    const collection_deferral outer;
    {
      const collection_deferral inner;
      for (int i = 0; i < 3 * garbage_collector::registrations_per_collection; ++i) kept.push_back(make(t));
    }
    EXPECT_TRUE(collection_deferral::active());
    kept.push_back(make(t));
  }
  EXPECT_FALSE(collection_deferral::active());
  EXPECT_EQ(log.count_starting("Collecting garbage"), 0);
  EXPECT_EQ(gc->counters[0], garbage_collector::registrations_per_collection);
  EXPECT_EQ(gc->counters[1], 15);

  kept.push_back(make(t));
  EXPECT_EQ(log.count_starting("Collecting garbage"), 1);
  EXPECT_EQ(log.count_starting("Collecting garbage, generation 1,"), 1);
  EXPECT_EQ(gc->counters[0], 0);
  EXPECT_EQ(t.destroyed, 0);
}

// Registers enough new objects from its finalizer to request a collection.
class breeder : public node {
public:
  breeder(tally& t, tally& kids) : node(t), kids_(&kids) {}
  void finalize() override {
    if (!bred_)
      for (int i = 0; i < garbage_collector::registrations_per_collection; ++i) gc_new<node>(*kids_);
    bred_ = true;
    node::finalize();
  }

private:
  tally* kids_;
  bool bred_ = false;
};

TEST_F(garbage_collector_test, RegistrationDuringACollectionDoesNotNestOne) {
  tally t, kids;
  {
    gc_ptr<breeder> x = gc_new<breeder>(t, kids);
    x->a = x;
  }
  log_capture log;
  EXPECT_TRUE(gc->collect(0));
  EXPECT_EQ(log.count_starting("Collecting garbage"), 1);
  EXPECT_EQ(gc->counters[0], 512);  // the refused request reset nothing
  EXPECT_EQ(gc->counters[1], 1);
  EXPECT_FALSE(garbage_collector::is_collecting());
  EXPECT_EQ(t.destroyed, 1);
  EXPECT_EQ(kids.destroyed, 512);
}

static_gc_ptr<managed_object> keeper;

class clinger : public node {
public:
  using node::node;
  void finalize() override {
    if (!clung) keeper = this;
    clung = true;
    node::finalize();
  }
  bool clung = false;
};

TEST_F(garbage_collector_test, CollectedObjectThatResurrectsStaysTrackedWithoutWarning) {
  tally t;
  clinger* raw;
  {
    gc_ptr<clinger> x = gc_new<clinger>(t);
    raw = x.get();
    gc_ptr<node> y = make(t);
    x->a = y;
    y->a = x;
  }
  log_capture log;
  EXPECT_TRUE(gc->collect(0));
  EXPECT_EQ(keeper.get(), raw);
  EXPECT_EQ(t.destroyed, 1);  // its partner died; it lives on without references
  EXPECT_EQ(raw->a.get(), nullptr);
  EXPECT_EQ(raw->gc_refs, managed_object::TRACKED);
  EXPECT_EQ(gc->generation_of(raw), 1);
  EXPECT_EQ(log.count_starting("Object ressurected"), 0);
  keeper = nullptr;
  EXPECT_EQ(t.destroyed, 2);
}

// Throws from visit_references or finalize on request.
class saboteur : public node {
public:
  using node::node;
  void visit_references(reference_visitor visit) override {
    if (throw_in_visit) throw std::runtime_error("visit failed");
    node::visit_references(visit);
  }
  void finalize() override {
    if (throw_in_finalize) {
      throw_in_finalize = false;
      throw std::runtime_error("finalize failed");
    }
    node::finalize();
  }
  bool throw_in_visit = false;
  bool throw_in_finalize = false;
};

TEST_F(garbage_collector_test, ExceptionLeavingACollectionDoesNotDisableCollection) {
  tally t;
  gc_ptr<saboteur> s = gc_new<saboteur>(t);
  gc_ptr<node> other = make(t);
  s->a = other;
  s->throw_in_visit = true;
  EXPECT_THROW(gc->collect(0), std::runtime_error);
  EXPECT_FALSE(garbage_collector::is_collecting());
  EXPECT_EQ(s->gc_refs, managed_object::TRACKED);
  EXPECT_EQ(other->gc_refs, managed_object::TRACKED);
  s->throw_in_visit = false;

  // A finalizer that throws: its object stays alive and intact (as does any garbage the walk did
  // not reach), and the next collection frees it without a "not marked reachable" complaint.
  s->a.reset();
  s->a = s;
  {
    gc_ptr<node> x = make(t), y = make(t);
    x->a = y;
    y->a = x;
  }
  other.reset();
  s->throw_in_finalize = true;
  saboteur* raw = s.get();
  s.reset();
  EXPECT_THROW(gc->collect_full(), std::runtime_error);
  EXPECT_FALSE(garbage_collector::is_collecting());
  EXPECT_EQ(raw->gc_refs, managed_object::TRACKED);
  log_capture log;
  EXPECT_TRUE(gc->collect_full());
  EXPECT_EQ(log.count_starting("Object in garbage collector not marked reachable"), 0);
  EXPECT_EQ(t.destroyed, 4);
}

// gc_new's registration may run a collection, and a finalizer in it may throw: the new object then
// goes with the caller's pointer, exactly once.
TEST_F(garbage_collector_test, FailingCollectionStartedByANewObjectReleasesItOnce) {
  tally t, fresh;
  {
    gc_ptr<saboteur> s = gc_new<saboteur>(t);
    s->a = s;
    s->throw_in_finalize = true;
  }
  gc->counters[0] = garbage_collector::registrations_per_collection - 1;
  EXPECT_THROW(make(fresh), std::runtime_error);
  EXPECT_EQ(fresh.destroyed, 1);
  EXPECT_FALSE(garbage_collector::is_collecting());
  EXPECT_EQ(gc->counters[0], 0);
  EXPECT_TRUE(gc->collect_full());
  EXPECT_EQ(t.destroyed, 1);
}

TEST_F(garbage_collector_test, StateValuesAreSixtyFourBitFields) {
  tally t;
  gc_ptr<node> p = make(t);
  static_assert(sizeof(p->gc_refs) == 8 && sizeof(p->ref_count) == 8);
  EXPECT_EQ(managed_object::UNTRACKED, 4294967295u);
  EXPECT_EQ(managed_object::TRACKED, 4294967294u);
  node plain(t);
  EXPECT_EQ(plain.gc_refs, managed_object::UNTRACKED);
  EXPECT_EQ(p->gc_refs, managed_object::TRACKED);

  // An object whose state was damaged is reported and still collected.
  tally lost;
  {
    gc_ptr<node> x = make(lost);
    x->a = x;
    x->gc_refs = 7;
  }
  log_capture log;
  gc->collect(0);
  EXPECT_EQ(log.count_starting("Object in garbage collector not marked reachable:\n  0x"), 1);
  const auto logged = log.messages();
  ASSERT_EQ(logged.front().first, log_level::crt);
  EXPECT_NE(logged.front().second.find(", ref_count 1, gc_refs 7.\n"), std::string::npos) << logged.front().second;
  EXPECT_EQ(lost.destroyed, 1);
}

// A node with any number of children, visited through visit_each: the collector's passes run its
// loop with their visitors inline, finalization with its own.
class branch : public managed_object {
public:
  explicit branch(tally& t) : t_(&t) {}
  ~branch() override { ++t_->destroyed; }
  void visit_references(reference_visitor visitor) override {
    visit_each(visitor, [this](auto visit) {
      visit(up);
      for (gc_ptr<managed_object>& c : children) visit(c);
    });
  }
  void finalize() override {
    ++t_->finalized;
    managed_object::finalize();
  }

  gc_ptr<branch> up;  // the parent: every branch is in a cycle with it
  std::vector<gc_ptr<managed_object>> children;

private:
  tally* t_;
};

// Builds `depth` levels of branches under `parent`, eight to a branch with nulls between them,
// each holding `top` (so that every branch is in a cycle with it) and a plain node that holds
// `outside`. Everything it makes is counted in t.
void grow(const gc_ptr<branch>& parent, const gc_ptr<branch>& top, int depth, tally& t, const gc_ptr<node>& outside) {
  gc_ptr<node> leaf = gc_new<node>(t);
  leaf->a = outside;
  parent->children.push_back(leaf);
  if (depth == 0) return;
  for (int k = 0; k < 10; ++k) {
    if (k % 4 == 3) {
      parent->children.emplace_back();
      continue;
    }
    gc_ptr<branch> child = gc_new<branch>(t);
    child->up = top;
    parent->children.push_back(child);
    grow(child, top, depth - 1, t, outside);
  }
}

// A tree of branches in cycles with its root is dropped while one inner branch, whose own subtree
// is in cycles with it instead, is held from outside: in whichever ring the tree has reached, the
// held subtree lives, with the older object its plain nodes point to, and the rest dies. The tree
// is wider than the marking pass's queue of pending objects and deeper than it.
TEST_F(garbage_collector_test, ATreeDroppedWhileAnInnerBranchIsHeldKeepsThatSubtreeOnly) {
  for (int generation = 0; generation < garbage_collector::generation_count; ++generation) {
    SCOPED_TRACE(generation);
    tally kept, lost, old;
    gc_ptr<node> outside = make(old);
    gc->collect_full();
    gc_ptr<branch> held;
    {
      gc_ptr<branch> root;
      {
        collection_deferral whole_tree;  // built into ring 0 alone
        root = gc_new<branch>(lost);
        root->up = root;
        for (int k = 0; k < 8; ++k) {
          const bool keep = k == 5;
          gc_ptr<branch> child = gc_new<branch>(keep ? kept : lost);
          child->up = keep ? child : root;
          root->children.push_back(child);
          grow(child, keep ? child : root, 2, keep ? kept : lost, outside);
          if (keep) held = child;
        }
        grow(root, root, 0, lost, outside);
      }
      for (int g = 0; g < generation; ++g) EXPECT_FALSE(gc->collect(g));
      EXPECT_EQ(gc->generation_of(root.get()), generation);
      EXPECT_EQ(gc->generation_of(held.get()), generation);
    }
    EXPECT_EQ(lost.destroyed, 0);  // every branch is in a cycle: counting alone frees nothing
    EXPECT_TRUE(gc->collect(generation));
    // Per subtree of the root: 1 + 8 + 64 branches, each with its plain node.
    EXPECT_EQ(lost.destroyed, 2 + 7 * 2 * 73);
    EXPECT_EQ(kept.finalized, 0);
    EXPECT_EQ(kept.destroyed, 0);
    EXPECT_EQ(old.finalized, 0);
    EXPECT_EQ(gc->generation_of(held.get()), std::min(generation + 1, garbage_collector::generation_count - 1));
    EXPECT_EQ(held->gc_refs, managed_object::TRACKED);
    held.reset();
    EXPECT_TRUE(gc->collect_full());
    EXPECT_EQ(kept.destroyed, 2 * 73);
    EXPECT_EQ(old.destroyed, 0);
  }
}

TEST_F(garbage_collector_test, MillionObjectChainNeedsNoDeepStack) {
  constexpr int n = 1'000'000;
  tally t;
  gc_ptr<node> first = make(t);
  {
    gc_ptr<node> last = first;
    for (int i = 1; i < n; ++i) {
      gc_ptr<node> next = make(t);
      last->a = next;
      last = std::move(next);
    }
    last->a = first;  // close the ring: nothing dies by reference counting alone
  }
  EXPECT_FALSE(gc->collect_full());  // reachable through `first`, link after link
  EXPECT_EQ(t.finalized, 0);
  first.reset();
  EXPECT_TRUE(gc->collect_full());
  EXPECT_EQ(t.destroyed, n);
  EXPECT_EQ(t.finalized, 2 * n);  // by the collector, then by the last release
}

}  // namespace
}  // namespace fenmoor::gc_test
