// Trees of script instances and lists taken apart by the collector: a tree whose nodes all point
// back at its root, dropped while one inner node (whose own subtree points back at it instead) is
// still held, in whichever ring the tree has reached. Instances and lists visit their references
// with the collector's visitors inline (core/collector_visits.hpp); what lives and what dies must
// be the same as with any visitor (the sanitized build turns a node freed too early into a
// failure).

#include <gtest/gtest.h>

#include "core/garbage_collector.hpp"
#include "core/garbage_collector_deferral.hpp"
#include "quillon/tests/module_test_fixture.hpp"

namespace fenmoor::quillon {
namespace {

const char* const trees_module_text = R"(
class tnode : object {
  var n = 0;
  var up = null;
  var kids = null;
}
var held = null;
var root = null;

# `depth` levels of six nodes each under `parent`, every one pointing up at `top`; a number and a
# null come first among the kids.
var grow = function (parent, top, depth) {
  parent.kids = [depth, null];  # not all constants: a list literal of constants is one shared list
  if (depth == 0) return 1;
  var made = 1;
  var k = 0;
  while (k < 6) {
    var child = tnode(:n parent.n * 10 + k, :up top);
    parent.kids.append(child);
    made += grow(child, top, depth - 1);
    k += 1;
  }
  return made;
};
# The sum of n over a subtree.
var total = function (t) {
  var sum = t.n;
  var i = 2;
  while (i < t.kids.size) {
    sum += total(t.kids[i]);
    i += 1;
  }
  return sum;
};
function plant() {
  root = tnode(:n 1);
  root.up = root;
  var made = grow(root, root, 3);
  held = root.kids[4];
  # The held node's subtree points up at it, not at the root.
  held.up = held;
  grow(held, held, 2);
  return made;
}
)";

class instance_tree_collection : public test::module_test_fixture {
protected:
  void SetUp() override {
    start_environment();
    import_module("trees", trees_module_text);
    gc = garbage_collector::get();
    ASSERT_NE(gc, nullptr);
  }

  garbage_collector* gc = nullptr;
};

TEST_F(instance_tree_collection, a_tree_dropped_while_an_inner_node_is_held_keeps_that_subtree_only) {
  for (int generation = 0; generation < garbage_collector::generation_count; ++generation) {
    SCOPED_TRACE(generation);
    {
      collection_deferral whole_tree;  // made into the youngest ring alone
      ASSERT_EQ(eval("plant()"), value(1 + 6 + 36 + 216));
    }
    for (auto& c : gc->counters) c = 0;  // so that the request the deferral kept back is not made
    const value expected = eval("total(held)");
    const weak_gc_ptr<object> root(eval("root").object_pointer());
    const weak_gc_ptr<object> root_kid(eval("root.kids[2]").object_pointer());
    const weak_gc_ptr<object> deep_lost(eval("root.kids[3].kids[5].kids[2]").object_pointer());
    const weak_gc_ptr<object> deep_kept(eval("held.kids[7].kids[7]").object_pointer());
    for (int g = 0; g < generation; ++g) gc->collect(g);
    ASSERT_EQ(gc->generation_of(root.get()), generation);
    ASSERT_EQ(gc->generation_of(deep_kept.get()), generation);

    eval("root = null");
    ASSERT_FALSE(root.expired()) << "nothing dies by counting alone";
    EXPECT_TRUE(gc->collect(generation));
    EXPECT_TRUE(root.expired());
    EXPECT_TRUE(root_kid.expired());
    EXPECT_TRUE(deep_lost.expired());
    ASSERT_FALSE(deep_kept.expired());
    EXPECT_EQ(eval("total(held)"), expected);

    eval("held = null");
    gc->collect_full();
    EXPECT_TRUE(deep_kept.expired());
  }
}

}  // namespace
}  // namespace fenmoor::quillon
