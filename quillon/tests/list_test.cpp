/*
 * Checks list_object and list_iterator from the outside: printing, named methods, growth,
 * equality, iteration and saving. The tests build lists with make_list, then reach them by two
 * routes: through call with a method name and arguments, and through elements() to arrange the
 * contents directly. Several tests put a list inside itself, where a plain recursive walk would
 * not end. The counted references then form a cycle, so those tests empty the list before leaving.
 * Expected failures go through capture, which hands back the message and the kind of error for
 * checking.
 */
#include "quillon/list.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/tests/test_support.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;

class list_test : public ::testing::Test {
protected:
  void SetUp() override { test::start_services(); }
};

// Copies the values one by one into the list's own element_vector type, because the tests pass a
// plain std::vector, and then moves that vector into make.
gc_ptr<list_object> make_list(std::vector<value> items) {
  list_object::element_vector v(items.begin(), items.end());
  return list_object::make(std::move(v));
}

using test::call;
using test::obj;
using test::str;

TEST_F(list_test, TextForm) {
  EXPECT_EQ(make_list({})->describe(), "[]");
  // The separator follows every element, the last included, so ", ]" closes each list that is not
  // empty.
  EXPECT_EQ(make_list({value(1), value(qstring("a"))})->describe(), "[1, 'a', ]");
  EXPECT_EQ(obj(make_list({value(1), value(2)})).to_string(), "[1, 2, ]");

  // A list that contains itself prints a placeholder for the inner occurrence.
  auto a = make_list({value(1)});
  a->elements().push_back(obj(a));
  EXPECT_EQ(a->describe(), "[1, [...], ]");
  auto b = make_list({obj(a)});
  EXPECT_EQ(b->describe(), "[[1, [...], ], ]");
  // The list holds a counted reference to itself. Emptying it removes the cycle before the local
  // handles go out of scope.
  a->elements().clear();
}

TEST_F(list_test, DeeplyNestedTextIsBounded) {
  auto outer = make_list({});
  // Both handles start on the same list. outer stays at the top while inner moves down one level
  // per round.
  auto inner = outer;
  for (int i = 0; i < 1000; ++i) {
    auto next = make_list({});
    inner->elements().push_back(obj(next));
    inner = next;
  }
  const std::string text = outer->describe();
  EXPECT_NE(text.find("[...]"), std::string::npos);
  // Printed in full, each level would add four characters around the innermost "[]", so 1000
  // levels would give 4002. The limit of 2000 therefore fails if the depth is not cut off.
  EXPECT_LT(text.size(), 2000u);
}

TEST_F(list_test, Methods) {
  auto l = make_list({});
  EXPECT_EQ(call(l, "empty"), value(true));
  // append answers the null object, which is a different result from the invalid value that an
  // iterator gives at its end.
  EXPECT_TRUE(call(l, "append", {value(7)}).is_null_object());
  call(l, "append", {value(qstring("x"))});
  EXPECT_EQ(call(l, "empty"), value(false));
  EXPECT_EQ(l->get_attribute(qstring("size")), value(2));
  EXPECT_EQ(call(l, "op_get_item", {value(1)}), value(qstring("x")));
  // Setting an item answers the value just stored, so an assignment can itself be used as an
  // expression.
  EXPECT_EQ(call(l, "op_set_item", {value(0), value(9)}), value(9));
  EXPECT_EQ(l->describe(), "[9, 'x', ]");
  EXPECT_EQ(call(l, "pop"), value(qstring("x")));
  EXPECT_EQ(call(l, "pop"), value(9));
  // Popping an empty list answers the null object and does not throw.
  EXPECT_TRUE(call(l, "pop").is_null_object());
  EXPECT_EQ(l->size(), 0u);
}

TEST_F(list_test, AppendingAnElementOfTheListItselfAtEveryGrowth) {
  // The first growth makes room for several elements at once, which moves them: the value appended
  // may be one of them. Lists start empty, as a literal of one element and as a longer one.
  for (std::size_t start = 0; start <= 5; ++start) {
    auto l = make_list({});
    const char* const names[] = {"e0", "e1", "e2", "e3", "e4"};
    for (std::size_t i = 0; i < start; ++i) l->elements().push_back(value(qstring(names[i])));
    // With no starting elements there is nothing to append from, so the first one is added here.
    // It goes through append, unlike the push_back used for the other starts, so one element is
    // reached by both paths.
    if (start == 0) l->append(value(qstring("e0")));
    std::string expected = l->describe();
    for (int step = 0; step < 12; ++step) {
      // The argument refers to an element inside the list being grown. If the elements move before
      // the value is taken, it would be read from room already given up.
      l->append(l->elements()[0]);
      // Inserts before the closing bracket: "['e0', ]" has 8 characters, so position 7 turns it
      // into "['e0', 'e0', ]".
      expected.insert(expected.size() - 1, "'e0', ");
      ASSERT_EQ(l->describe(), expected) << "from " << start << " elements, step " << step;
    }
  }
}

TEST_F(list_test, GrowingByAppendKeepsEveryElementAndCount) {
  // Growing relocates the elements into new room: instances, strings and numbers keep their order
  // and the objects their counts, through many growths.
  auto l = make_list({});
  std::vector<gc_ptr<test::probe>> probes;
  for (int i = 0; i < 6; ++i) probes.push_back(test::make_probe());
  // Read from the first probe but used for all six, which works because they are made the same way
  // and held once each by the vector.
  const auto base = probes[0]->ref_count;
  // Cycles through a probe, an int and a string. For i = 21 the remainder is 0 and 21 / 3 % 6 is
  // 1, so the element is probe 1.
  const auto element = [&](int i) { return i % 3 == 0 ? obj(probes[i / 3 % 6]) : i % 3 == 1 ? value(i) : str("s"); };
  for (int i = 0; i < 360; ++i) l->append(element(i));
  ASSERT_EQ(l->size(), 360u);
  for (int i = 0; i < 360; ++i) EXPECT_EQ(l->elements()[i], element(i)) << i;
  // Of 360 elements, 120 are probes, spread evenly over six objects: 20 references each. A lost or
  // doubled count during relocation shows up here.
  for (const auto& p : probes) EXPECT_EQ(p->ref_count, base + 20);
  l->elements().clear();
  for (const auto& p : probes) EXPECT_EQ(p->ref_count, base);
}

TEST_F(list_test, MethodErrors) {
  auto l = make_list({value(1), value(2)});
  struct failure_case {
    const char* what;
    std::function<void()> f;
    const char* message;
    // Tells errors raised as script errors from the others; the range errors and the operand error
    // of op_add are expected not to be script errors.
    bool script_error;
  };
  // The list has two elements, so index 2 is the first one past the end. The double 1.0 is refused
  // as an index although it is a whole number. Setting with the single argument 5 reports the
  // missing argument, not the bad index.
  const failure_case cases[] = {
      {"index -1", [&] { call(l, "op_get_item", {value(-1)}); }, "Index out of range.", false},
      {"index size", [&] { call(l, "op_get_item", {value(2)}); }, "Index out of range.", false},
      {"set index size", [&] { call(l, "op_set_item", {value(2), value(0)}); }, "Index out of range.", false},
      {"index not an int", [&] { call(l, "op_get_item", {value(1.0)}); }, "type error: not an integer", true},
      {"set without a value", [&] { call(l, "op_set_item", {value(5)}); }, "not enough arguments", true},
      {"append nothing", [&] { call(l, "append"); }, "not enough arguments", true},
      {"list + 5", [&] { call(l, "op_add", {value(5)}); }, "type error", false},
      {"unknown method", [&] { call(l, "sort"); }, "method not implemented: sort", true},
      {"unknown attribute", [&] { l->get_attribute(qstring("length")); }, "attribute not found: length", true},
  };
  for (const auto& fc : cases) {
    auto caught = capture(fc.f);
    EXPECT_TRUE(caught.thrown) << fc.what;
    EXPECT_EQ(caught.script_error, fc.script_error) << fc.what;
    EXPECT_EQ(caught.message, fc.message) << fc.what;
  }
  EXPECT_TRUE(capture([&] { l->set_attribute(qstring("size"), value(3)); }).thrown);
  // None of the failed calls above may have changed the list.
  EXPECT_EQ(l->describe(), "[1, 2, ]");
}

TEST_F(list_test, Concatenation) {
  auto a = make_list({value(1)});
  auto b = make_list({value(2), value(3)});
  value c = call(a, "op_add", {obj(b)});
  EXPECT_EQ(c.to_string(), "[1, 2, 3, ]");
  // The sum is a new list, and both operands keep their contents.
  EXPECT_NE(c.object_pointer(), a.get());
  EXPECT_EQ(a->describe(), "[1, ]");
  EXPECT_EQ(b->describe(), "[2, 3, ]");
  // A list added to itself.
  EXPECT_EQ(call(b, "op_add", {obj(b)}).to_string(), "[2, 3, 2, 3, ]");
}

TEST_F(list_test, Equality) {
  auto a = make_list({value(1), value(qstring("s"))});
  // Elements compare by value across number types, so 1 equals 1.0.
  EXPECT_EQ(call(a, "op_eq", {obj(make_list({value(1.0), value(qstring("s"))}))}), value(true));
  EXPECT_EQ(call(a, "op_eq", {obj(make_list({value(1)}))}), value(false));
  // Comparing with something that is not a list answers false, whereas adding it is an error.
  EXPECT_EQ(call(a, "op_eq", {value(5)}), value(false));
  EXPECT_EQ(call(a, "op_eq", {obj(make_list({value(2), value(qstring("s"))}))}), value(false));
  EXPECT_TRUE(obj(a) == obj(a));

  // Structures that contain themselves compare without recursing without end.
  auto x = make_list({value(1)});
  x->elements().push_back(obj(x));
  auto y = make_list({value(1)});
  y->elements().push_back(obj(y));
  auto z = make_list({value(2)});
  z->elements().push_back(obj(z));
  EXPECT_TRUE(obj(x) == obj(x));
  // x and y are separate lists of the same shape. Their second elements lead back to the pair x
  // and y, which must count as equal for the comparison to end with true.
  EXPECT_TRUE(obj(x) == obj(y));
  EXPECT_FALSE(obj(x) == obj(z));
  x->elements().clear();
  y->elements().clear();
  z->elements().clear();
}

TEST_F(list_test, ComparedWithItselfAListComparesItsElements) {
  const value nan(std::numeric_limits<double>::quiet_NaN());
  // A probe that denies being equal even to itself, so a shortcut that accepts identical element
  // pointers would be noticed.
  const value never = obj(test::make_probe({{"op_eq", value(false)}}));
  auto cyclic = make_list({value(1)});
  cyclic->elements().push_back(obj(cyclic));
  auto cyclic_nan = make_list({value(1)});
  cyclic_nan->elements().push_back(obj(cyclic_nan));
  // The list is [1, itself, NaN]. Meeting itself again must not settle the result, since the NaN
  // behind it still has to make the comparison false.
  cyclic_nan->elements().push_back(nan);
  const struct {
    const char* what;
    gc_ptr<list_object> l;
    bool equal;
  } cases[] = {
      {"empty", make_list({}), true},
      {"plain", make_list({value(1), str("s")}), true},
      {"NaN", make_list({nan}), false},
      {"NaN after equal elements", make_list({value(1), value(2.5), nan}), false},
      {"element whose op_eq answers false", make_list({never}), false},
      {"list holding NaN", make_list({obj(make_list({nan}))}), false},
      {"itself", cyclic, true},
      {"itself, then NaN", cyclic_nan, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(obj(c.l) == obj(c.l), c.equal) << c.what;
    // The operator on values and the named method must agree for each row.
    EXPECT_EQ(call(c.l, "op_eq", {obj(c.l)}), value(c.equal)) << c.what;
  }
  cyclic->elements().clear();
  cyclic_nan->elements().clear();
}

TEST_F(list_test, Contains) {
  auto l = make_list({value(qstring("a")), value(1.5)});
  EXPECT_EQ(call(l, "contains", {value(qstring("a"))}), value(true));
  // The search reaches the string 'a' first, and comparing it with 1.5 raises a type error, so the
  // equal element behind it is never reached.
  auto caught = capture([&] { call(l, "contains", {value(1.5)}); });
  EXPECT_EQ(caught.message, "type error: not a floating point number");
  EXPECT_EQ(call(make_list({value(1), value(2)}), "contains", {value(3)}), value(false));
}

// An element whose "op_eq" empties the list that is being searched or compared.
class list_clearer : public object {
public:
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override {
    // Without a target this behaves like a plain object, which lets a test switch the effect off.
    if (name.id() == pn::op_eq && target) {
      target->elements().clear();
      // Clearing alone usually keeps the room allocated. Asking for it back as well means a loop
      // that holds an old reference or length would reach released memory.
      target->elements().shrink_to_fit();
      // Answering false makes the caller go on to its next element, which no longer exists.
      return value(false);
    }
    return object::call_method(context, name, args);
  }
  gc_ptr<list_object> target;
};

TEST_F(list_test, ComparisonsSurviveAListChangingUnderThem) {
  auto l = make_list({});
  auto clearer = gc_new<list_clearer>();
  l->elements().push_back(obj(clearer));
  l->elements().push_back(value(1));
  l->elements().push_back(value(2));
  clearer->target = l;
  // The list held a 2 when the search began, but comparing the first element emptied it, so the
  // answer is false.
  EXPECT_EQ(call(l, "contains", {value(2)}), value(false));

  l->elements().assign({obj(clearer), value(1)});
  // m has two elements as well, so the lengths do not decide the result before the elements are
  // compared.
  auto m = make_list({value(0), value(1)});
  EXPECT_EQ(call(l, "op_eq", {obj(m)}), value(false));
  // The list and the clearer can refer to each other; dropping this side breaks the cycle.
  clearer->target = nullptr;
}

TEST_F(list_test, Iteration) {
  auto l = make_list({value(1)});
  value it = l->iter();
  ASSERT_NE(it.object_pointer(), l.get());
  object_ptr iterator = it.to_non_null_object_ptr();
  EXPECT_EQ(iterator->next(), value(1));
  // Appended while iterating: visited.
  l->elements().push_back(value(2));
  EXPECT_EQ(iterator->next(), value(2));
  // At the end it stays at the end until the list grows.
  EXPECT_TRUE(iterator->next().is_invalid());
  EXPECT_TRUE(iterator->next().is_invalid());
  // The iterator's position is still 2, so the new element at index 2 is the next one it gives.
  l->elements().push_back(value(3));
  EXPECT_EQ(iterator->next(), value(3));
  // An invalid element ends the iteration early.
  l->elements().push_back(value());
  l->elements().push_back(value(4));
  // An invalid value is also the end marker, so a caller cannot tell the two apart and does not
  // get to the 4.
  EXPECT_TRUE(iterator->next().is_invalid());
  // Removing elements shortens it.
  auto m = make_list({value(1), value(2)});
  object_ptr it2 = m->iter().to_non_null_object_ptr();
  m->elements().clear();
  EXPECT_TRUE(it2->next().is_invalid());
}

using test::load;
using test::save;

TEST_F(list_test, SelfContainingListSurvivesSaving) {
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto shared = make_list({value(7)});
    auto l = make_list({value(1), obj(shared), obj(shared)});
    l->elements().push_back(obj(l));
    value back = load(save(obj(l), mode));
    auto loaded = back.to_ptr<list_object>();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 4u);
    EXPECT_EQ(loaded->elements()[3].object_pointer(), loaded.get());
    // The list stored twice must come back as one object referred to twice, not as two equal
    // copies.
    EXPECT_EQ(loaded->elements()[1].object_pointer(), loaded->elements()[2].object_pointer());
    EXPECT_NE(loaded->elements()[1].object_pointer(), shared.get());
    EXPECT_EQ(loaded->describe(), "[1, [7, ], [7, ], [...], ]");
    EXPECT_TRUE(back == obj(l));
    loaded->elements().clear();
    l->elements().clear();
  }
}

TEST_F(list_test, IteratorSavedForm) {
  auto l = make_list({value(1), value(2), value(3)});
  object_ptr it = l->iter().to_non_null_object_ptr();
  // One step moves the position to 1, which is the ":pos 1" in the text below.
  it->next();
  const std::string text = save(value(it), serializer::text_mode);
  EXPECT_EQ(text,
            "[\n"
            "  'test',\n"
            "  142,\n"
            "  4,\n"
            "  &0 \"fenmoor::quillon::list_iterator\"(\n"
            "    :self &1 \"fenmoor::quillon::list_object\"(\n"
            "      [\n"
            "        2,\n"
            "        1,\n"
            "        2,\n"
            "        2,\n"
            "        2,\n"
            "        3,\n"
            "      ],\n"
            "    ),\n"
            "    :pos 1,\n"
            "  ),\n"
            "],\n");
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto back = load(save(value(it), mode)).to_ptr<list_iterator>();
    ASSERT_TRUE(back);
    // Both forms keep the position, so the loaded iterator goes on with the second element.
    EXPECT_EQ(back->next(), value(2));
    EXPECT_EQ(back->next(), value(3));
    EXPECT_TRUE(back->next().is_invalid());
  }

  // A negative position ends at once; a null list too.
  std::string negative = text;
  negative.replace(negative.find(":pos 1"), 6, ":pos -3");
  EXPECT_TRUE(load(negative).to_ptr<list_iterator>()->next().is_invalid());
  std::string null_list = text;
  // Cuts everything from the label of the list up to the line with the position and puts null
  // there, leaving ":self null" and an unchanged position.
  null_list.replace(null_list.find("&1"), null_list.find("    :pos") - null_list.find("&1"), "null,\n");
  auto no_list = load(null_list).to_ptr<list_iterator>();
  ASSERT_TRUE(no_list);
  EXPECT_TRUE(no_list->next().is_invalid());

  // The iterated object must be a list.
  auto caught = capture([&] {
    // The same layout with an empty dict as the iterated object, so the load has to fail on the
    // type and not on the syntax.
    const std::string dict_self = std::string(
        "[\n  'test',\n  142,\n  4,\n  &0 \"fenmoor::quillon::list_iterator\"(\n"
        "    :self &1 \"fenmoor::quillon::dict_object\"(\n      [\n      ],\n    ),\n"
        "    :pos 0,\n  ),\n],\n");
    load(dict_self);
  });
  EXPECT_TRUE(caught.thrown);
  EXPECT_NE(caught.message.find("where 'fenmoor::quillon::list_object' was expected"), std::string::npos)
      << caught.message;
}

}  // namespace
}  // namespace fenmoor::quillon
