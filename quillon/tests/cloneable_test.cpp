/*
 * Tests the cloning of script objects: calling a cloneable yields a new object whose prototype is
 * the one called and whose variables come from the keyword arguments. The tests drive this through
 * clone_of, then check attribute access, method calls, changes of prototype, garbage collection
 * and the saved form. Two registered subclasses serve to check the rule that a prototype has the
 * same type as its clone, both on assignment and on loading.
 */
#include "quillon/cloneable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/tests/test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;
using test::make_probe;

class cloneable_test : public ::testing::Test {
protected:
  // Runs before each test, so start_services is called once per test and must bear repeated calls.
  void SetUp() override { test::start_services(); }
};

using test::obj;

// Goes through op_call as a script would, not straight to clone(), so that the arguments are
// turned into variables too.
gc_ptr<cloneable> clone_of(const gc_ptr<cloneable>& c, argument_list args = {}) {
  return c->call_method(nullptr, qstring("op_call"), args).to_ptr<cloneable>();
}

// A registered subclass, as the game's level class is.
class place : public cloneable {
public:
  // Makes a root, an object with no prototype; the next constructor makes a clone.
  place() = default;
  explicit place(const gc_ptr<cloneable>& prototype) : cloneable(prototype) {}
  explicit place(deserializer& in) : cloneable(in) {}
  // Passes this as the prototype, and keeps the clone of a place a place. The prototype rule
  // compares types, so a plain cloneable here would not fit its own prototype.
  gc_ptr<cloneable> clone() override { return gc_new<place>(gc_ptr<cloneable>(this)); }
};
// Registered during static initialization, before any test runs. The name is the one that the
// crafted text in SavedForm uses.
const serializable_class_for<place> place_class("test::place");

// Shares only the base with place. It is created by loading alone, hence the single constructor.
class outpost : public cloneable {
public:
  explicit outpost(deserializer& in) : cloneable(in) {}
};
const serializable_class_for<outpost> outpost_class("test::outpost");

TEST_F(cloneable_test, CallingMakesAClone) {
  auto root = cloneable::make();
  root->variables()[qstring("r")] = value(0);
  argument_list args;
  args.push_back(value(99));
  args.named(qstring("a")) = value(1);
  args.named(qstring("b")) = value(2);
  auto c = clone_of(root, args);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->prototype(), root);
  EXPECT_EQ(c->get_attribute(qstring("prototype")).object_pointer(), root.get());
  // Only a and b are counted: the positional 99 leaves no variable, and the prototype is not kept
  // among them.
  EXPECT_EQ(c->variables().size(), 2u);
  EXPECT_EQ(c->get_attribute(qstring("a")), value(1));
  EXPECT_EQ(root->variables().size(), 1u);
  EXPECT_TRUE(root->get_attribute(qstring("prototype")).is_null_object());

  // Nothing is inherited: the root's variable is not the clone's.
  EXPECT_EQ(capture([&] { c->get_attribute(qstring("r")); }).message, "attribute not found: r");
  c->set_attribute(qstring("a"), value(5));
  EXPECT_EQ(c->get_attribute(qstring("a")), value(5));
  // Assignment changes existing variables but creates none, so c is still missing when it is read
  // afterwards.
  auto caught = capture([&] { c->set_attribute(qstring("c"), value(1)); });
  EXPECT_NE(caught.message.find(": writable attribute not found: c"), std::string::npos);
  EXPECT_EQ(capture([&] { c->get_attribute(qstring("c")); }).message, "attribute not found: c");

  // A clone of a clone.
  auto cc = clone_of(c);
  EXPECT_EQ(cc->prototype(), c);
  EXPECT_TRUE(cc->variables().empty());
}

TEST_F(cloneable_test, ClonesCallVariablesAsMethods) {
  auto f = make_probe({{"op_call", value(7)}});
  argument_list args;
  args.named(qstring("f")) = obj(f);
  auto c = clone_of(cloneable::make(), args);
  argument_list call_args;
  call_args.push_back(value(1));
  EXPECT_EQ(c->call_method(nullptr, qstring("f"), call_args), value(7));
  // The clone itself is put before the caller's arguments, so f called with 1 receives (c, 1).
  ASSERT_EQ(f->last_args.size(), 2u);
  EXPECT_EQ(f->last_args.positional()[0].object_pointer(), c.get());
  EXPECT_EQ(f->last_args.positional()[1], value(1));

  // The same function in a root is no method.
  auto root = cloneable::make();
  root->variables()[qstring("f")] = obj(f);
  EXPECT_EQ(capture([&] { root->call_method(nullptr, qstring("f"), {}); }).message, "method not implemented: f");
  argument_list not_callable;
  not_callable.named(qstring("n")) = value(1);
  // n exists in this clone, but a number cannot be called, so the error is the same as for a
  // missing method.
  auto d = clone_of(root, not_callable);
  EXPECT_EQ(capture([&] { d->call_method(nullptr, qstring("n"), {}); }).message, "method not implemented: n");
}

TEST_F(cloneable_test, Prototypes) {
  auto root = cloneable::make();
  auto other_root = cloneable::make();
  auto c = clone_of(root);
  c->set_attribute(qstring("prototype"), obj(other_root));
  EXPECT_EQ(c->prototype(), other_root);

  auto caught = capture([&] { c->set_attribute(qstring("prototype"), null_object()); });
  // The name from typeid differs between compilers, so the expected text is built at run time.
  EXPECT_EQ(caught.message, std::string("type error: not an object of type ") + typeid(cloneable).name());
  ASSERT_TRUE(caught.attached);
  EXPECT_TRUE(caught.attached->is_null_object());
  // A place is a cloneable, so it passes the type check that null failed, but it is refused as the
  // prototype of a plain cloneable.
  auto p = gc_new<place>();
  EXPECT_EQ(capture([&] { c->set_attribute(qstring("prototype"), obj(p)); }).message, "invalid prototype");
  EXPECT_EQ(c->prototype(), other_root);

  // As a keyword of the call, a prototype of another type becomes a variable, which reading
  // "prototype" never shows.
  argument_list args;
  args.named(qstring("prototype")) = obj(p);
  auto d = clone_of(root, args);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->prototype(), root);
  EXPECT_EQ(d->variables().at(qstring("prototype")).object_pointer(), p.get());
  EXPECT_EQ(d->get_attribute(qstring("prototype")).object_pointer(), root.get());

  // A subclass clones into its own type.
  auto q = clone_of(p);
  EXPECT_EQ(typeid(*q), typeid(place));
}

TEST_F(cloneable_test, CyclesThroughPrototypesAreCollected) {
  auto root = cloneable::make();
  auto c = clone_of(root);
  // Closes the cycle: the root holds the clone in a variable, and the clone holds the root as its
  // prototype.
  root->variables()[qstring("back")] = obj(c);
  weak_gc_ptr<cloneable> weak(root);
  // Both pointers must be dropped before the collection, since either one would keep the whole
  // pair reachable. The weak pointer only observes.
  root = nullptr;
  c = nullptr;
  garbage_collector::get()->collect_full();
  EXPECT_TRUE(weak.expired());
}

TEST_F(cloneable_test, SavedForm) {
  auto root = gc_new<place>();
  root->variables()[qstring("name")] = value(qstring("start"));
  argument_list args;
  args.named(qstring("x")) = value(1);
  auto c = clone_of(root, args);
  // Makes the saved graph cyclic, so the clone is met again while its own prototype is being
  // written.
  root->variables()[qstring("child")] = obj(c);

  // The deserializer is not told which mode was used; it gets only the written data and the names.
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    std::string out;
    {
      serializer s(out, "test", mode);
      s.write(obj(c));
      s.finish();
    }
    deserializer in(out, qstring("test"), "test");
    value v;
    in.read(v);
    in.finish();
    auto back = v.to_ptr<place>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_attribute(qstring("x")), value(1));
    auto proto = back->prototype();
    ASSERT_TRUE(proto);
    EXPECT_EQ(proto->get_attribute(qstring("name")), value(qstring("start")));
    // Compares addresses: the cycle must lead back to the loaded object itself, not to a second
    // copy.
    EXPECT_EQ(proto->get_attribute(qstring("child")).object_pointer(), back.get());
  }

  // A loaded prototype must be of the same type as its clone.
  const std::string crafted =
      "[\n  'test',\n  142,\n  4,\n  &0 \"test::place\"(\n    :prototype &1 \"test::place\"(\n"
      "      :prototype *0,\n      :variables [\n      ],\n    ),\n    :variables [\n    ],\n  ),\n],\n";
  {
    deserializer in(crafted, qstring("test"), "test");
    value v;
    in.read(v);
    in.finish();
    // Object 0 has object 1 as its prototype, and that one refers back to 0, so two steps return
    // to the start.
    EXPECT_EQ(v.to_ptr<place>()->prototype()->prototype().get(), v.object_pointer());
  }
  std::string mixed = crafted;
  // Must match the crafted text exactly; otherwise find returns npos and replace throws
  // std::out_of_range.
  const std::string proto_head = "&1 \"test::place\"";
  mixed.replace(mixed.find(proto_head), proto_head.size(), "&1 \"test::outpost\"");
  auto caught = capture([&] {
    deserializer in(mixed, qstring("test"), "test");
    value v;
    in.read(v);
    in.finish();
  });
  // An outpost is a cloneable, so it is the differing type alone that is refused here.
  EXPECT_EQ(caught.message, "invalid prototype");
  // The prototype must be a cloneable at all.
  std::string not_cloneable = crafted;
  not_cloneable.replace(not_cloneable.find(proto_head), proto_head.size(),
                        "&1 \"fenmoor::quillon::list_object\"");
  // A list has no such fields, so the body is replaced along with the type name.
  const std::string inner_fields = "      :prototype *0,\n      :variables [\n      ],\n";
  not_cloneable.replace(not_cloneable.find(inner_fields), inner_fields.size(), "      [\n      ],\n");
  caught = capture([&] {
    deserializer in(not_cloneable, qstring("test"), "test");
    value v;
    in.read(v);
  });
  EXPECT_NE(caught.message.find("was expected"), std::string::npos) << caught.message;
}

}  // namespace
}  // namespace fenmoor::quillon
