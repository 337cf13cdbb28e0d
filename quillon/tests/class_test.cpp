/*
 * Pins the behaviour of script classes and their instances. A class object keeps a table of
 * members; calling its op_call makes an instance that gets its own copy of the instance variables,
 * while methods and class values stay with the class. Native C++ classes take part through
 * has_metaclass and metaclass, which let a class derived in script still make the right C++ type.
 * The save tests write an instance whose class is referred to by name, then read it back with the
 * same class or a changed one supplied under that name.
 */
#include "quillon/class.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/tests/test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;
using test::make_probe;
using storage = class_member_storage_class;

class class_test : public ::testing::Test {
protected:
  void SetUp() override { test::start_services(); }
};

using test::obj;
using test::str;

// Takes the same route as a script calling the class, so keyword initialisation and op_init run
// here too. The execution context is null.
gc_ptr<class_instance> instantiate(const gc_ptr<class_object>& c, argument_list args = {}) {
  value v = c->call_method(nullptr, qstring("op_call"), args);
  return v.to_ptr<class_instance>();
}

// Sorted so that the checks depend only on which variables exist. The order in which they are
// listed has its own test, which reads variables() directly.
std::vector<std::string> variable_names(const class_instance& i) {
  std::vector<std::string> names;
  for (const auto& [name, v] : i.variables()) names.push_back(name.text());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(class_test, AddMemberAndNameCollision) {
  auto c = class_object::make();
  c->add_member(qstring("x"), storage::instance_variable, value(1));
  // Adding a name again with the same storage class replaces its value. The attempt below uses a
  // different storage class, which is a collision and leaves both the old storage and the old
  // value in place.
  c->add_member(qstring("x"), storage::instance_variable, value(2));
  EXPECT_EQ(c->get_attribute(qstring("x")), value(2));
  auto caught = capture([&] { c->add_member(qstring("x"), storage::method, value(3)); });
  EXPECT_TRUE(caught.script_error);
  EXPECT_EQ(caught.message, "Name collision.");
  EXPECT_EQ(c->find_member(qstring("x")).storage, storage::instance_variable);
  EXPECT_EQ(c->get_attribute(qstring("x")), value(2));

  // Class members read and write through the class object; an invalid member reads as null.
  c->add_class_value(qstring("unset"), value());
  EXPECT_TRUE(c->get_attribute(qstring("unset")).is_null_object());
  c->set_attribute(qstring("unset"), value(4));
  EXPECT_EQ(c->get_attribute(qstring("unset")), value(4));
  EXPECT_EQ(c->find_member(qstring("unset")).storage, storage::class_value);
  EXPECT_EQ(capture([&] { c->get_attribute(qstring("nope")); }).message, "attribute not found: nope");
  const std::string written = capture([&] { c->set_attribute(qstring("nope"), value(1)); }).message;
  // Searched for rather than compared whole, because other text comes before this part of the
  // message.
  EXPECT_NE(written.find(": writable attribute not found: nope"), std::string::npos) << written;
  // Looking up an unknown member does not raise; it answers a member whose storage is none. The
  // failed write above must not have created one.
  EXPECT_EQ(c->find_member(qstring("nope")).storage, storage::none);
}

TEST_F(class_test, InstancesKeepOnlyInstanceVariables) {
  auto c = class_object::make();
  c->add_member(qstring("a"), storage::instance_variable, value(1));
  c->add_member(qstring("b"), storage::method, obj(make_probe()));
  c->add_member(qstring("c"), storage::class_value, value(5));
  auto i = instantiate(c);
  ASSERT_TRUE(i);
  EXPECT_EQ(variable_names(*i), std::vector<std::string>{"a"});
  EXPECT_EQ(i->get_attribute(qstring("a")), value(1));
  EXPECT_EQ(i->get_attribute(qstring("class")).object_pointer(), c.get());
  // Reading through an instance does not fall back to the class, so a class value is missing here
  // although the class has it.
  EXPECT_EQ(capture([&] { i->get_attribute(qstring("c")); }).message, "attribute not found: c");

  i->set_attribute(qstring("a"), value(10));
  EXPECT_EQ(i->get_attribute(qstring("a")), value(10));
  // A write cannot create a variable: the set of names is fixed when the instance takes its class.
  EXPECT_TRUE(capture([&] { i->set_attribute(qstring("new"), value(1)); }).thrown);
  EXPECT_EQ(variable_names(*i), std::vector<std::string>{"a"});

  // Without a class the variables go; with it back they return with their defaults.
  i->set_attribute(qstring("class"), null_object());
  EXPECT_TRUE(i->variables().empty());
  EXPECT_TRUE(i->get_attribute(qstring("class")).is_null_object());
  i->set_attribute(qstring("class"), obj(c));
  // The 10 assigned earlier went with the variables when the class was removed, so the class
  // default 1 is back.
  EXPECT_EQ(i->get_attribute(qstring("a")), value(1));

  auto caught = capture([&] { i->set_attribute(qstring("class"), value(3)); });
  // The text of a type name depends on the C++ implementation, so the expected message is built
  // from typeid instead of being written out.
  EXPECT_EQ(caught.message, std::string("type error: not an object of type ") + typeid(class_object).name());
  ASSERT_TRUE(caught.attached);
  EXPECT_EQ(*caught.attached, value(3));
  EXPECT_EQ(capture([&] { i->set_attribute(qstring("class"), obj(make_probe())); }).message,
            std::string("type error: not an object of type ") + typeid(class_object).name());
  // Neither refused assignment has disturbed the instance: it still has the class it had before.
  EXPECT_EQ(i->get_class(), c);

  // A variable holding the invalid value reads as missing.
  auto d = class_object::make();
  d->add_member(qstring("v"), storage::instance_variable, value());
  auto j = instantiate(d);
  // The name is listed even though reading it fails. A class member holding the invalid value
  // behaves differently and reads as null.
  EXPECT_EQ(variable_names(*j), std::vector<std::string>{"v"});
  EXPECT_EQ(capture([&] { j->get_attribute(qstring("v")); }).message, "attribute not found: v");
}

TEST_F(class_test, KeywordInitialisationAndOpInit) {
  // The probe answers 99, yet instantiation still yields the instance, so what op_init returns is
  // discarded.
  auto init = make_probe({{"op_call", value(99)}});
  auto c = class_object::make();
  c->add_member(qstring("a"), storage::instance_variable, value(1));
  c->add_member(qstring("b"), storage::instance_variable, value(2));
  c->add_member(qstring("op_init"), storage::method, obj(init));

  argument_list args;
  args.push_back(value(7));
  args.named(qstring("a")) = value(10);
  args.named(qstring("zzz")) = value(11);
  auto i = instantiate(c, args);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->get_attribute(qstring("a")), value(10));
  EXPECT_EQ(i->get_attribute(qstring("b")), value(2));
  // The unmatched keyword "zzz" adds no variable; it is not an error either, and op_init gets to
  // see it.
  EXPECT_EQ(variable_names(*i), (std::vector<std::string>{"a", "b"}));

  // "op_init" got the instance first, then every argument, the unmatched keyword included.
  ASSERT_EQ(init->calls, std::vector<std::string>{"op_call"});
  // The count covers positional arguments only: the instance itself and the 7. Keywords are looked
  // up separately.
  ASSERT_EQ(init->last_args.size(), 2u);
  EXPECT_EQ(init->last_args.positional()[0].object_pointer(), i.get());
  EXPECT_EQ(init->last_args.positional()[1], value(7));
  EXPECT_EQ(init->last_args.get(qstring("zzz")), value(11));
  EXPECT_EQ(init->last_args.get(qstring("a")), value(10));

  // An "op_init" that is no method makes instantiation fail.
  auto bad = class_object::make();
  bad->add_member(qstring("op_init"), storage::instance_variable, value(1));
  EXPECT_EQ(capture([&] { instantiate(bad); }).message, "method not implemented: op_init");
}

TEST_F(class_test, MethodDispatch) {
  auto m = make_probe({{"op_call", value(42)}});
  auto c = class_object::make();
  c->add_member(qstring("m"), storage::method, obj(m));
  c->add_member(qstring("v"), storage::instance_variable, obj(make_probe({{"op_call", value(1)}})));
  c->add_member(qstring("empty"), storage::method, null_object());
  auto i = instantiate(c);

  argument_list args;
  args.push_back(value(1));
  args.named(qstring("k")) = value(2);
  EXPECT_EQ(i->call_method(nullptr, qstring("m"), args), value(42));
  ASSERT_EQ(m->last_args.size(), 2u);
  // The receiver is put in front of the caller's arguments, so a method called with one argument
  // receives two.
  EXPECT_EQ(m->last_args.positional()[0].object_pointer(), i.get());
  EXPECT_EQ(m->last_args.get(qstring("k")), value(2));

  // Three ways of not being a method: a callable held in an instance variable, a method member
  // whose value is null, and a name the class does not have.
  for (const char* name : {"v", "empty", "missing"})
    EXPECT_EQ(capture([&] { i->call_method(nullptr, qstring(name), {}); }).message,
              std::string("method not implemented: ") + name);
  // The identity defaults still answer.
  EXPECT_EQ(i->call_method(nullptr, qstring("op_eq"), argument_list(obj(i))), value(true));
  // Without a class there is no member table to search, and the call must still end in the
  // ordinary error rather than a crash.
  auto classless = gc_new<class_instance>();
  EXPECT_EQ(capture([&] { classless->call_method(nullptr, qstring("m"), {}); }).message,
            "method not implemented: m");
}

TEST_F(class_test, DeriveCopiesTheTable) {
  auto base = class_object::make();
  base->add_member(qstring("a"), storage::instance_variable, value(1));
  // The table is copied at this moment, so members added to either class afterwards stay unknown
  // to the other, in both directions.
  auto sub = base->derive();
  base->add_member(qstring("late"), storage::instance_variable, value(2));
  sub->add_member(qstring("own"), storage::class_value, value(3));
  EXPECT_TRUE(sub->has_member(qstring("a")));
  EXPECT_FALSE(sub->has_member(qstring("late")));
  EXPECT_FALSE(base->has_member(qstring("own")));
  EXPECT_EQ(typeid(*sub), typeid(class_object));
  EXPECT_EQ(variable_names(*instantiate(sub)), std::vector<std::string>{"a"});
}

// A native class with a native property routed to a field.
class gadget;
using gadget_metaclass = metaclass<gadget>;

class gadget : public has_metaclass<gadget_metaclass, class_instance> {
public:
  explicit gadget(const gc_ptr<class_object>& c) : has_metaclass(c) {}
  explicit gadget(deserializer& in) : has_metaclass(in) {}

  // "label" goes into a C++ field and never reaches the variable table; other names take the
  // ordinary path. The counter lets a test see how often the property was set.
  void set_attribute(const qstring& name, const value& v) override {
    if (name == qstring("label")) {
      label = v.to_string();
      ++label_sets;
      return;
    }
    class_instance::set_attribute(name, v);
  }

  std::string label;
  int label_sets = 0;
};
const serializable_class_for<gadget> gadget_class("test::gadget");

class widget;
using widget_metaclass = metaclass<widget, gadget_metaclass>;
// Giving gadget_metaclass as the base makes the widget's class object a gadget class object as
// well, matching the inheritance between the two C++ classes.
class widget : public has_metaclass<widget_metaclass, gadget> {
public:
  explicit widget(const gc_ptr<class_object>& c) : has_metaclass(c) {}
};

TEST_F(class_test, MetaclassesMakeNativeInstances) {
  auto meta = gadget_metaclass::make();
  meta->add_native_property(qstring("label"), str("plain"));
  // An invalid default means that nothing is assigned at instantiation. If it were, the call would
  // reach class_instance::set_attribute, which raises because no variable is named "flag".
  meta->add_native_property(qstring("flag"), value());  // never set this way
  meta->add_member(qstring("count"), storage::instance_variable, value(0));

  auto g = instantiate(meta);
  ASSERT_TRUE(dynamic_cast<gadget*>(g.get()));
  auto* native = static_cast<gadget*>(g.get());
  // The default arrives through set_attribute, which stores the value's text form; for a string
  // this includes the quotes.
  EXPECT_EQ(native->label, "'plain'");
  EXPECT_EQ(native->label_sets, 1);
  EXPECT_EQ(variable_names(*g), std::vector<std::string>{"count"});

  argument_list args;
  args.named(qstring("label")) = value(5);
  args.named(qstring("count")) = value(3);
  auto h = instantiate(meta, args);
  // The keyword argument reaches the native property too: 5 is stored as the text "5".
  EXPECT_EQ(static_cast<gadget*>(h.get())->label, "5");
  EXPECT_EQ(h->get_attribute(qstring("count")), value(3));

  // A script subclass of a native class still makes native objects.
  auto sub = meta->derive();
  // derive has to keep the dynamic type of the class object. A plain class_object here would make
  // plain class_instance objects, and the C++ part would be lost.
  EXPECT_EQ(typeid(*sub), typeid(gadget_metaclass));
  sub->add_member(qstring("extra"), storage::instance_variable, value(1));
  auto s = instantiate(sub);
  ASSERT_TRUE(dynamic_cast<gadget*>(s.get()));
  EXPECT_EQ(variable_names(*s), (std::vector<std::string>{"count", "extra"}));

  // A native class derived from another: its metaclass derives from the base's.
  auto wmeta = widget_metaclass::make();
  EXPECT_TRUE(dynamic_cast<gadget_metaclass*>(wmeta.get()));
  auto w = instantiate(wmeta);
  EXPECT_TRUE(dynamic_cast<widget*>(w.get()));
  // typeid of the dereferenced pointer gives the dynamic type, so this shows that derive makes a
  // widget class and not one of the base metaclass.
  EXPECT_EQ(typeid(*wmeta->derive()), typeid(widget_metaclass));
}

TEST_F(class_test, SavedInstancesFollowTheirClass) {
  auto meta = gadget_metaclass::make();
  meta->add_member(qstring("kept"), storage::instance_variable, value(1));
  meta->add_member(qstring("dropped"), storage::instance_variable, value(2));
  auto g = instantiate(meta);
  g->set_attribute(qstring("kept"), str("changed"));

  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    std::string out;
    {
      serializer s(out, "test", mode);
      // The class is saved as this name only, not with its contents. The reader must register a
      // class under the same name before reading the value.
      s.names_by_object.emplace(meta, "quillon:gadget");
      s.write(obj(g));
      // The output is read only after finish and after the serializer has gone out of scope, so no
      // pending data is missed.
      s.finish();
    }
    // The caller chooses which object stands behind the saved name, so the same bytes can be read
    // against a different class.
    auto read = [&](const gc_ptr<serializable>& named) {
      deserializer in(out, qstring("test"), "test");
      in.named_objects_by_name.emplace("quillon:gadget", named);
      value v;
      in.read(v);
      in.finish();
      return v;
    };

    // The class changed since the save: "dropped" went away, "added" came.
    auto now = gadget_metaclass::make();
    now->add_member(qstring("kept"), storage::instance_variable, value(1));
    now->add_member(qstring("added"), storage::instance_variable, value(3));
    value v = read(now);
    auto back = v.to_ptr<gadget>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_class(), now);
    EXPECT_EQ(variable_names(*back), (std::vector<std::string>{"added", "kept"}));
    // "kept" was saved as "changed", which wins over the class default 1. "added" was not in the
    // save, so it gets its default 3.
    EXPECT_EQ(back->get_attribute(qstring("kept")), str("changed"));
    EXPECT_EQ(back->get_attribute(qstring("added")), value(3));

    // The named object must be a class.
    auto caught = capture([&] { read(make_probe()); });
    EXPECT_TRUE(caught.thrown);
  }
}

TEST_F(class_test, VariablesKeepTheirOrderInListingsAndSaves) {
  // Short and long variable lists (names are found by a search in a row, or hashed).
  for (int count : {3, 20}) {
    auto meta = gadget_metaclass::make();
    // Variable vN starts with the value N, which is why v2 can be compared with 2 after loading.
    for (int i = 0; i < count; ++i)
      meta->add_member(qstring(std::string("v").append(std::to_string(i)).c_str()), storage::instance_variable, value(i));
    // A class value stands among the members to show that it turns up neither in the listing nor
    // in the saved variables.
    meta->add_member(qstring("m"), storage::class_value, value(-1));
    // The order a variable table filled from the member table in its order lists them in.
    variable_table table;
    for (const auto& [name, member] : meta->members())
      if (member.storage == storage::instance_variable) table.try_emplace(name, member.val);
    std::vector<std::string> expected;
    for (const auto& [name, v] : table) expected.push_back(name.text());

    auto g = instantiate(meta);
    std::vector<std::string> listed;
    for (const auto& [name, v] : g->variables()) listed.push_back(name.text());
    EXPECT_EQ(listed, expected);
    // Set to something other than the default, so that after loading a saved value can be told
    // from one merely taken from the class again.
    g->set_attribute(qstring("v1"), str("one"));

    for (int mode : {serializer::binary_mode, serializer::text_mode}) {
      const auto save = [&](const gc_ptr<class_instance>& i) {
        std::string out;
        serializer s(out, "test", mode);
        s.names_by_object.emplace(meta, "quillon:gadget");
        s.write(obj(i));
        s.finish();
        return out;
      };
      const std::string saved = save(g);
      // The names appear in the text in the listed order.
      std::size_t at = 0;
      for (const std::string& name : expected) {
        if (mode != serializer::text_mode) break;
        // Each search starts where the previous name was found, so a name out of order is not
        // found at all. The quotes keep v1 from matching inside v10.
        const std::size_t found = saved.find("'" + name + "'", at);
        ASSERT_NE(found, std::string::npos) << name << " in\n" << saved;
        at = found + name.size();
      }
      deserializer in(saved, qstring("test"), "test");
      in.named_objects_by_name.emplace("quillon:gadget", meta);
      value v;
      in.read(v);
      in.finish();
      auto back = v.to_ptr<gadget>();
      ASSERT_TRUE(back);
      std::vector<std::string> read_names;
      for (const auto& [name, value] : back->variables()) read_names.push_back(name.text());
      EXPECT_EQ(read_names, expected);
      EXPECT_EQ(back->get_attribute(qstring("v1")), str("one"));
      EXPECT_EQ(back->get_attribute(qstring("v2")), value(2));
      // Saving the loaded instance must give the same bytes again. This catches differences in
      // order or content that the separate checks above would miss.
      EXPECT_EQ(save(back), saved);
    }
  }
}

TEST_F(class_test, InstancesKeepTheirVariablesWhenTheClassChanges) {
  auto c = class_object::make();
  c->add_member(qstring("a"), storage::instance_variable, value(1));
  auto before = instantiate(c);
  before->set_attribute(qstring("a"), value(10));
  c->add_member(qstring("b"), storage::instance_variable, value(2));
  auto after = instantiate(c);
  // The older instance has no variable "b" until it takes its class anew, and keeps "a".
  EXPECT_EQ(variable_names(*before), std::vector<std::string>{"a"});
  EXPECT_EQ(capture([&] { before->get_attribute(qstring("b")); }).message, "attribute not found: b");
  // The class has "b" by now, but writing looks at the instance's own variables, which were set up
  // before it was added.
  EXPECT_TRUE(capture([&] { before->set_attribute(qstring("b"), value(5)); }).thrown);
  EXPECT_EQ(variable_names(*after), (std::vector<std::string>{"a", "b"}));
  // Setting the class it already has is not without effect: the variables are matched with the
  // member table again, which adds "b" with its default and leaves the assigned 10 in "a".
  before->set_class(c);
  EXPECT_EQ(variable_names(*before), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(before->get_attribute(qstring("a")), value(10));
  EXPECT_EQ(before->get_attribute(qstring("b")), value(2));

  // Another class: the names both have keep their values, the others go or start anew.
  auto other = class_object::make();
  other->add_member(qstring("b"), storage::instance_variable, value(7));
  other->add_member(qstring("z"), storage::instance_variable, value(8));
  before->set_attribute(qstring("b"), value(20));
  before->set_class(other);
  EXPECT_EQ(variable_names(*before), (std::vector<std::string>{"b", "z"}));
  // The 20 assigned under the old class survives although the new class has a default of 7. "a" is
  // gone and "z" starts with its default 8.
  EXPECT_EQ(before->get_attribute(qstring("b")), value(20));
  EXPECT_EQ(before->get_attribute(qstring("z")), value(8));
}

}  // namespace
}  // namespace fenmoor::quillon
