/*
 * Pins down the ownership rules between managed objects, gc_ptr and weak_gc_ptr. An object made
 * directly starts with a count of one for its creator and records the address of each gc_ptr aimed
 * at it, so that its destructor can null them; an object from make is registered with the
 * collector and keeps no such records. The tests read counts and records after each copy, move and
 * release, and count finalizations and destructions in a tally declared before the objects, since
 * it has to outlive them. The last test stresses the memory behind the objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/tests/gc_test_support.hpp"
#include "util/error.hpp"

namespace fenmoor::gc_test {
namespace {

using managed_object_test = collector_test;

// The count goes from 1 to 2 with p, back to 1 when the creator lets go, and to 0 at the end of
// the block. After that raw dangles, so only the tally is read.
TEST_F(managed_object_test, LastReleaseOfUntrackedObjectFinalizesAndDeletes) {
  tally t;
  node* raw = new node(t);
  {
    gc_ptr<node> p(raw);
    EXPECT_EQ(raw->ref_count, 2u);
    EXPECT_TRUE(raw->tracked_pointers.contains(&p));
    raw->release();  // the construction reference
    EXPECT_EQ(t.finalized, 0);
  }
  EXPECT_EQ(t.finalized, 1);
  EXPECT_EQ(t.destroyed, 1);
}

// The record is the address of the pointer itself, so a move has to swap the source's address for
// the target's while the count stays the same. A leftover source address would later be written to
// when the object dies.
TEST_F(managed_object_test, MovingAPointerRelocatesItsRecordOnlyWhileUntracked) {
  tally t;
  node untracked(t);
  gc_ptr<node> src(&untracked);
  gc_ptr<node> dst(std::move(src));
  EXPECT_EQ(src.get(), nullptr);
  EXPECT_EQ(untracked.ref_count, 2u);
  EXPECT_FALSE(untracked.tracked_pointers.contains(&src));
  EXPECT_TRUE(untracked.tracked_pointers.contains(&dst));
  EXPECT_EQ(untracked.tracked_pointers.size(), 1u);

  gc_ptr<node> assigned;
  assigned = std::move(dst);
  EXPECT_EQ(dst.get(), nullptr);
  EXPECT_TRUE(untracked.tracked_pointers.contains(&assigned));
  EXPECT_EQ(untracked.tracked_pointers.size(), 1u);

  // A registered object has no records to relocate; the move just hands over the single count.
  gc_ptr<node> tracked = make(t);
  EXPECT_TRUE(tracked->tracked_pointers.empty());
  gc_ptr<node> moved(std::move(tracked));
  EXPECT_EQ(tracked.get(), nullptr);
  EXPECT_TRUE(moved->tracked_pointers.empty());
  EXPECT_EQ(moved->ref_count, 1u);
}

TEST_F(managed_object_test, GrowingAVectorKeepsEveryRecordedAddressCurrent) {
  tally t;
  node target(t);
  std::vector<gc_ptr<node>> pointers;
  for (int i = 0; i < 100; ++i) {
    // Growth moves the earlier pointers into a new buffer, so each record has to follow its
    // pointer at every reallocation; a stale one would name freed memory.
    pointers.emplace_back(&target);
    ASSERT_EQ(target.tracked_pointers.size(), pointers.size());
    for (auto& p : pointers) ASSERT_TRUE(target.tracked_pointers.contains(&p));
  }
  // One hundred pointers plus the reference target was constructed with.
  EXPECT_EQ(target.ref_count, 101u);
  // Erasing the first 60 shifts the other 40 down by move assignment, so the survivors change
  // address without any reallocation.
  pointers.erase(pointers.begin(), pointers.begin() + 60);
  EXPECT_EQ(target.tracked_pointers.size(), 40u);
  for (auto& p : pointers) EXPECT_TRUE(target.tracked_pointers.contains(&p));

  // The raw-storage move used by containers of pointers.
  alignas(gc_ptr<node>) unsigned char storage[3 * sizeof(gc_ptr<node>)];
  // These bytes hold no constructed pointers, so the helper must construct in place rather than
  // assign, and the loop below has to call the destructors by hand because a byte array runs none.
  auto* dest = reinterpret_cast<gc_ptr<node>*>(storage);
  gc_ptr<node>* end = uninitialized_move_gc_ptrs(pointers.data(), pointers.data() + 3, dest);
  EXPECT_EQ(end, dest + 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pointers[i].get(), nullptr);
    EXPECT_EQ(dest[i].get(), &target);
    EXPECT_TRUE(target.tracked_pointers.contains(&dest[i]));
    dest[i].~gc_ptr<node>();
  }
  // The move left the count at 41; destroying the three moved pointers leaves 37 in the vector
  // plus the construction reference. The three emptied vector slots hold nothing.
  EXPECT_EQ(target.ref_count, 38u);
  pointers.clear();
  EXPECT_TRUE(target.tracked_pointers.empty());
  EXPECT_EQ(target.ref_count, 1u);
}

TEST_F(managed_object_test, DestroyingAnUntrackedObjectNullsEveryPointerToIt) {
  tally t;
  gc_ptr<node> p1, p2;
  std::vector<gc_ptr<node>> more(1);
  {
    node local(t);
    p1 = &local;
    p2 = p1;
    more[0] = p2;
    // The construction reference, p1, p2 and more[0]. The local is destroyed at the end of the
    // block in spite of that count, and on this path finalize does not run.
    EXPECT_EQ(local.ref_count, 4u);
  }
  EXPECT_EQ(t.destroyed, 1);
  EXPECT_EQ(t.finalized, 0);
  EXPECT_EQ(p1.get(), nullptr);
  EXPECT_EQ(p2.get(), nullptr);
  EXPECT_EQ(more[0].get(), nullptr);

  // Many pointers (beyond the inline set) and pointers held by other objects.
  gc_ptr<node> holder = make(t);
  std::vector<gc_ptr<node>> many;
  {
    node local(t);
    for (int i = 0; i < 50; ++i) many.emplace_back(&local);
    // The holder is registered but its target is not, and it is the target that keeps the records,
    // so this member is nulled like the others.
    holder->a = &local;
  }
  for (auto& p : many) EXPECT_EQ(p.get(), nullptr);
  EXPECT_EQ(holder->a.get(), nullptr);
}

// A class whose finalizer stores its object in a global pointer.
gc_ptr<managed_object> rescued;

// Revives itself once. Deaths are counted through a pointer because the object is gone by the time
// the test looks.
class phoenix : public managed_object {
public:
  explicit phoenix(int& deaths) : deaths_(&deaths) {}
  ~phoenix() override { ++*deaths_; }
  void finalize() override {
    // Storing this raises the count again during finalization, which is what keeps the object
    // alive. Clearing the flag afterwards lets the next finalize run to its end without a rescue.
    if (revive) rescued = this;
    revive = false;
    managed_object::finalize();
  }
  bool revive = true;

private:
  int* deaths_;
};

TEST_F(managed_object_test, FinalizerThatResurrectsKeepsTheObjectAndWarns) {
  int deaths = 0;
  auto* raw = new phoenix(deaths);
  weak_gc_ptr<phoenix> weak(raw);
  // Taken while the object is certainly alive, to be matched against the warning later.
  const std::string description = raw->describe();
  log_capture log;
  {
    gc_ptr<phoenix> p(raw);
    raw->release();
  }
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(rescued.get(), raw);
  EXPECT_EQ(raw->ref_count, 1u);
  // The weak pointer stays cut although the object survived: finalization detaches its weak
  // holders and a rescue does not reconnect them.
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_EQ(weak.block()->object, nullptr);
  EXPECT_EQ(log.count_of(log_level::wrn, "Object ressurected in finalize function: " + description), 1);

  rescued.reset();  // finalize runs again and this time lets it die
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(log.count_starting("Object ressurected"), 1);
}

// The block's count includes one hold by the object itself: 2 with early, 3 with copy, 2 once the
// object is destroyed, 1 after early is reset.
TEST_F(managed_object_test, WeakHoldersOutliveTheirObject) {
  tally t;
  weak_gc_ptr<node> early;
  weak_gc_ptr<node> copy;
  {
    gc_ptr<node> p = make(t);
    early = p;
    EXPECT_EQ(early.block()->count, 2u);
    copy = early;
    EXPECT_EQ(early.block(), copy.block());
    EXPECT_EQ(early.block()->count, 3u);
    EXPECT_EQ(early.lock(), p);
  }
  EXPECT_EQ(t.destroyed, 1);
  EXPECT_TRUE(early.expired());
  EXPECT_EQ(copy.lock().get(), nullptr);
  EXPECT_EQ(early.block()->count, 2u);  // the object's own hold is gone
  early.reset();
  EXPECT_EQ(copy.block()->count, 1u);
  // The last holder frees the block (the sanitizer build sees a double free or a leak otherwise).
}

TEST_F(managed_object_test, AssignmentTakesTheNewCountBeforeDroppingTheOld) {
  tally t;
  gc_ptr<node> p = make(t);
  // With a count of one, releasing before acquiring would destroy the object in the middle of its
  // own assignment.
  p = p;
  EXPECT_EQ(p->ref_count, 1u);
  p.assign(p.get());
  EXPECT_EQ(p->ref_count, 1u);
  EXPECT_EQ(t.destroyed, 0);

  // The new target is kept alive only by the object that the assignment releases.
  p->a = make(t);
  p->a->a = make(t);
  // The source pointer is a member of the object being released. The second node goes to a count
  // of 2, then the first dies and its member gives one back, leaving 1. The move below has the
  // same trap: its source lies inside the node it destroys.
  p = p->a;
  EXPECT_EQ(t.destroyed, 1);
  EXPECT_EQ(p->ref_count, 1u);
  p = std::move(p->a);
  EXPECT_EQ(t.destroyed, 2);
  EXPECT_EQ(p->ref_count, 1u);
  p = nullptr;
  EXPECT_EQ(t.destroyed, 3);
}

TEST_F(managed_object_test, PointersCompareAndCastByObject) {
  tally t;
  gc_ptr<node> a = make(t), b = make(t);
  base_ptr untyped = a;
  EXPECT_EQ(untyped, a);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a == a.get());
  // std::less gives a total order for pointers to unrelated objects, which the built-in < does not
  // promise.
  EXPECT_EQ((a < b), (std::less<const void*>{}(a.get(), b.get())));
  EXPECT_TRUE(gc_ptr<node>() == nullptr);
  EXPECT_EQ(gc_ptr<node>(untyped), a);
  EXPECT_EQ(dynamic_pointer_cast<phoenix>(untyped), nullptr);
  // Pointers of different static type compare equal when they name the same object, so their
  // hashes have to agree too.
  EXPECT_EQ(std::hash<gc_ptr<node>>{}(a), std::hash<base_ptr>{}(untyped));
}

TEST_F(managed_object_test, DescribeNamesTheAddressAndTheRawTypeName) {
  tally t;
  gc_ptr<node> p = make(t);
  const std::string text = p->describe();
  EXPECT_TRUE(std::regex_match(text, std::regex("0x[0-9a-f]+ of type .*"))) << text;
  // Nine is the length of " of type ".
  EXPECT_EQ(text.substr(text.find(" of type ") + 9), typeid(node).name());  // mangled, as RTTI gives it
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(p.get()));
  EXPECT_EQ(text.substr(0, text.find(' ')), address);
}

TEST_F(managed_object_test, TrackRefusesMisuse) {
  tally t;
  gc_ptr<node> p = make(t);
  // Registering twice is refused, and the checks below show that the failed call left count and
  // generation alone.
  EXPECT_THROW(garbage_collector::track(p.get()), error);
  EXPECT_THROW(garbage_collector::track(static_cast<managed_object*>(nullptr)), error);
  EXPECT_EQ(p->ref_count, 1u);
  EXPECT_EQ(gc->generation_of(p.get()), 0);

  // An object nobody points to dies during registration, from inside its ring.
  auto* lonely = new node(t);
  garbage_collector::track(lonely);
  EXPECT_EQ(t.destroyed, 1);
}

// Objects of N payload bytes, filled with a pattern of their own, for the allocator test.
template <std::size_t N, std::size_t Align = alignof(std::max_align_t)>
class alignas(Align) payload_object : public managed_object {
public:
  explicit payload_object(unsigned seed) : seed_(seed) { std::memset(bytes_, static_cast<int>(seed & 0xff), N); }
  bool intact() const {
    for (unsigned char b : bytes_)
      if (b != (seed_ & 0xff)) return false;
    // A misplaced block counts as damage too: the over-aligned variant needs an address that is a
    // multiple of 64.
    return reinterpret_cast<std::uintptr_t>(this) % Align == 0;
  }

private:
  unsigned seed_;
  unsigned char bytes_[N];
};

// Objects of sizes on both sides of the free lists' 16-byte classes, beyond the largest class and
// over-aligned, are made, freed (here and on a thread that then ends) and made again in mixed
// order: every object keeps its own bytes, so no block is handed out twice or too small.
TEST_F(managed_object_test, ObjectsOfEverySizeKeepTheirBytesThroughReuseAndOtherThreads) {
  struct holder {
    std::vector<gc_ptr<payload_object<8>>> a;
    std::vector<gc_ptr<payload_object<15>>> b;
    std::vector<gc_ptr<payload_object<17>>> c;
    std::vector<gc_ptr<payload_object<120>>> d;
    std::vector<gc_ptr<payload_object<400>>> e;
    std::vector<gc_ptr<payload_object<24, 64>>> f;
    // Runs on across calls to make, so neighbouring objects carry different fill bytes and an
    // overlap between them shows up.
    unsigned seed = 1;
    void make(int n) {
      for (int i = 0; i < n; ++i) {
        a.push_back(gc_new<payload_object<8>>(seed++));
        b.push_back(gc_new<payload_object<15>>(seed++));
        c.push_back(gc_new<payload_object<17>>(seed++));
        d.push_back(gc_new<payload_object<120>>(seed++));
        e.push_back(gc_new<payload_object<400>>(seed++));
        f.push_back(gc_new<payload_object<24, 64>>(seed++));
      }
    }
    bool intact() const {
      auto all = [](const auto& v) {
        for (const auto& p : v)
          if (!p->intact()) return false;
        return true;
      };
      return all(a) && all(b) && all(c) && all(d) && all(e) && all(f);
    }
    // Moves every other object out, in turn from each end.
    holder take_half() {
      holder out;
      auto half = [](auto& from, auto& to) {
        // Takes indices 0, 2, 4 and so on. The emptied slots are then erased, since intact
        // dereferences every pointer that is left.
        for (std::size_t i = 0; i < from.size(); i += 2) to.push_back(std::move(from[i]));
        std::erase(from, nullptr);
      };
      half(a, out.a), half(b, out.b), half(c, out.c), half(d, out.d), half(e, out.e), half(f, out.f);
      return out;
    }
  };
  // Each vector goes from 300 to 150, up to 350, down to 175 and up to 475, so the later rounds
  // can reuse blocks freed just before.
  holder kept;
  kept.make(300);
  { holder dropped = kept.take_half(); }
  kept.make(200);
  ASSERT_TRUE(kept.intact());
  holder elsewhere = kept.take_half();
  // Assigning an empty holder releases the objects on the new thread, and join makes sure that
  // this is finished before more are made here.
  std::thread([gone = std::move(elsewhere)]() mutable { gone = holder(); }).join();
  kept.make(300);
  EXPECT_TRUE(kept.intact());
  gc->collect_full();
  EXPECT_TRUE(kept.intact());
}

}  // namespace
}  // namespace fenmoor::gc_test
