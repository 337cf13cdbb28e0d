// Collections of the youngest generation while older objects point into it. Objects that have
// survived a collection sit in older rings, which a young collection does not look at; every way a
// script can make such an object hold a young one must still keep the young one alive, whole and
// usable after the collection (the sanitized build turns a wrongly freed one into a failure).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/garbage_collector.hpp"
#include "quillon/builtins.hpp"
#include "quillon/eval.hpp"
#include "quillon/module.hpp"
#include "quillon/tests/module_test_fixture.hpp"
#include "quillon/tests/parser_test_support.hpp"

namespace fenmoor::quillon {
namespace {

// Keeps the calling context and suspends the script: "hold()".
class young_host : public object {
public:
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override {
    if (name.text() == "hold") {
      held.push_back(context);
      return value();
    }
    return object::call_method(context, name, args);
  }
  void visit_references(reference_visitor visitor) override {
    for (auto& c : held) visitor(c);
  }

  std::vector<gc_ptr<execution_context>> held;
};

const char* const young_module_text = R"(
class box : object {
  var item = null;
}
class thing : object {
  var n = 0;
  var parts = null;
  var back = null;
}
class keeper : object {
  var kept = null;
}
var kept_box = box();
var kept_list = [null, null];
var kept_dict = {'k': null};
var kept_global = null;

# A young object whose parts are young too, so that the collection has young links to follow.
function fresh(n) {
  var t = thing(:n n);
  t.parts = [n, [n + 1, {'deep': n + 2}]];
  return t;
}
function usable(t, n) { return t.n == n && t.parts[1][0] == n + 1 && t.parts[1][1]['deep'] == n + 2; }
# Young garbage: a cycle nothing points to.
function litter() {
  var a = thing();
  var b = thing();
  a.back = b;
  b.back = a;
  return 0;
}

function store_instance(n) { kept_box.item = fresh(n); return litter(); }
function store_list(n) { kept_list[1] = fresh(n); return litter(); }
function store_append(n) { kept_list.append(fresh(n)); return litter(); }
function store_dict(n) { kept_dict['k'] = fresh(n); return litter(); }
function store_global(n) { kept_global = fresh(n); return litter(); }
function store_class(n) { keeper.kept = fresh(n); return litter(); }

# A frame that lives on while suspended: its local is given a young object between two holds.
function frame_local(n) {
  var t = null;
  host.hold();
  t = fresh(n);
  litter();
  host.hold();
  return usable(t, n) ? t.n : -1;
}
)";

class young_collection : public test::module_test_fixture {
protected:
  void SetUp() override {
    start_environment();
    host = gc_new<young_host>();
    env->define_builtin(qstring("host"), value(object_ptr(host)));
    import_module("young", young_module_text);
    gc = garbage_collector::get();
    ASSERT_NE(gc, nullptr);
  }

  // Moves everything alive now out of the youngest ring.
  void age_everything() {
    gc->collect(0);
    ASSERT_EQ(gc->ring_size(0), 0u);
  }

  gc_ptr<young_host> host;
  garbage_collector* gc = nullptr;
};

TEST_F(young_collection, an_old_holder_keeps_a_young_object_through_every_kind_of_store) {
  struct store_case {
    const char* store;  // a function storing fresh(n) into an old object, then littering
    const char* read;   // the stored object, read back through the old one
  };
  const store_case cases[] = {
      {"store_instance", "kept_box.item"},   {"store_list", "kept_list[1]"},
      {"store_append", "kept_list[2]"},      {"store_dict", "kept_dict['k']"},
      {"store_global", "kept_global"},       {"store_class", "keeper.kept"},
  };
  int n = 10;
  for (const store_case& c : cases) {
    SCOPED_TRACE(c.store);
    const std::string store = c.store;
    const std::string read = c.read;
    auto stores = [&](int k) { return eval(store + "(" + std::to_string(k) + ")") == value(0); };
    auto usable = [&](int k) { return eval("usable(" + read + ", " + std::to_string(k) + ")") == value(true); };
    // The calls' own code (compiled on first use) ages with the holders.
    ASSERT_TRUE(stores(1));
    ASSERT_TRUE(usable(1));
    if (store == "store_append") {
      ASSERT_EQ(eval("kept_list.pop().n"), value(1));
    }
    age_everything();

    n += 10;
    ASSERT_TRUE(stores(n));
    // The young object is held by the old holder alone, the littered cycle by nothing. Only its
    // address is kept here: a counted reference would hold it from outside the ring.
    const object* young = eval(read).object_pointer();
    ASSERT_NE(young, nullptr);
    EXPECT_EQ(gc->generation_of(young), 0);
    EXPECT_TRUE(gc->collect(0)) << "the young garbage cycle is found";
    EXPECT_EQ(gc->generation_of(young), 1);
    EXPECT_TRUE(usable(n));
    // Used again after a further collection of every ring.
    gc->collect_full();
    EXPECT_TRUE(usable(n));
  }
}

TEST_F(young_collection, a_suspended_frame_keeps_the_young_object_of_its_local) {
  ASSERT_TRUE(eval("frame_local(7)").is_invalid());
  ASSERT_EQ(host->held.size(), 1u);
  age_everything();  // the suspended frame is old now

  gc_ptr<execution_context> frame = host->held.back();
  host->held.clear();
  ASSERT_TRUE(execution_context::run(frame).is_invalid());  // stores the young object, holds again
  ASSERT_EQ(host->held.size(), 1u);
  frame = nullptr;
  EXPECT_TRUE(gc->collect(0));

  frame = host->held.back();
  host->held.clear();
  EXPECT_EQ(execution_context::run(frame), value(7));
}

TEST_F(young_collection, a_cycle_between_an_old_and_a_young_object_lives_while_held_and_goes_with_a_full_collection) {
  ASSERT_EQ(eval("store_global(5)"), value(0));
  gc->collect(0);
  // The old object points back at a young one that points at it.
  eval("kept_global.back = fresh(6)");
  eval("kept_global.back.back = kept_global");
  const weak_gc_ptr<object> old_one(eval("kept_global").object_pointer());
  const weak_gc_ptr<object> young_one(eval("kept_global.back").object_pointer());
  ASSERT_EQ(gc->generation_of(old_one.get()), 1);
  ASSERT_EQ(gc->generation_of(young_one.get()), 0);

  gc->collect(0);
  EXPECT_EQ(eval("usable(kept_global.back, 6) && kept_global.back.back.n == 5"), value(true));

  eval("kept_global = null");
  gc->collect(0);  // both are older than the youngest ring now, and stay
  ASSERT_FALSE(old_one.expired());
  ASSERT_FALSE(young_one.expired());
  gc->collect_full();
  EXPECT_TRUE(old_one.expired());
  EXPECT_TRUE(young_one.expired());
}

}  // namespace
}  // namespace fenmoor::quillon
