// String objects: the translatable text of double-quoted literals.

#include <gtest/gtest.h>

#include "quillon/list.hpp"
#include "quillon/string_object.hpp"
#include "quillon/tests/interpreter_test_support.hpp"

namespace fenmoor::quillon {
namespace {

// An istring built from a qstring starts with its translate flag clear, so the flag is set here.
// The equality test depends on that: the same text without the flag compares unequal.
istring translatable(const char* text) {
  istring s{qstring(text)};
  s.set_translate_flag(true);
  return s;
}

using test::call_on;

TEST(string_object_test, equality_is_by_istring_and_hashing_by_identity) {
  const value a = make_string_value(translatable("door"));
  const value b = make_string_value(translatable("door"));
  EXPECT_TRUE(call_on(a, "op_eq", b) == value(true));
  EXPECT_TRUE(call_on(a, "op_eq", make_string_value(istring(qstring("door")))) == value(false));  // flag
  EXPECT_TRUE(call_on(a, "op_eq", value(5)) == value(false));
  EXPECT_TRUE(call_on(a, "op_eq", value(qstring("door"))) == value(false));
  // Equal objects can hash differently here: a and b hold the same istring, yet their hashes
  // differ because the two are separate objects.
  EXPECT_FALSE(a.call_method(nullptr, qstring("op_hash"), {}) == b.call_method(nullptr, qstring("op_hash"), {}));
  // Objects without an istring fail as their extract does.
  EXPECT_EQ(test::capture([&] { call_on(a, "op_eq", value(object_ptr(list_object::make()))); }).message,
            "object::extract failed");
  // A vector object does support extract, but not to an istring, so a conversion error appears in
  // place of the failure a list gives.
  EXPECT_EQ(test::capture([&] { call_on(a, "op_eq", value(vector<int, 2>{1, 2})); }).message, "Illegal conversion");
}

TEST(string_object_test, formatting_adds_arguments_to_a_copy) {
  const value a = make_string_value(translatable("%s has %s"));
  // Both op_modulus calls return a new object with one more argument, so the chain fills the two
  // placeholders. The int becomes the untranslated key "3", and the plain string is quoted as 'x'.
  const value b = call_on(call_on(a, "op_modulus", value(3)), "op_modulus", value(qstring("x")));
  const istring& original = a.to_ptr<string_object>()->get();
  EXPECT_TRUE(original.arguments().empty());
  const istring& formatted = b.to_ptr<string_object>()->get();
  ASSERT_EQ(formatted.arguments().size(), 2u);
  EXPECT_EQ(formatted.arguments()[0].key().text(), "3");
  EXPECT_FALSE(formatted.arguments()[0].translate_flag());
  EXPECT_EQ(formatted.arguments()[1].key().text(), "'x'");
  EXPECT_EQ(b.to_string(), "3 has 'x'");
  // A string object as an argument keeps its own istring.
  const value c = call_on(a, "op_modulus", make_string_value(translatable("door")));
  EXPECT_TRUE(c.to_ptr<string_object>()->get().arguments()[0].translate_flag());
}

TEST(string_object_test, saved_and_loaded) {
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    istring text = translatable("%s coins");
    text.add_argument(7);
    gc_ptr<string_object> s = string_object::make(text);
    // The cast gives null if another class was read back, which the assertion catches before the
    // pointer is used.
    auto read = gc_ptr<string_object>(dynamic_cast<string_object*>(test::round_trip(s, mode).get()));
    ASSERT_TRUE(read) << mode;
    EXPECT_TRUE(read->get() == text) << mode;
  }
}

TEST(string_object_test, values_made_from_text_are_string_objects) {
  const value from_c_string("Open the gate");
  const istring text = to_istring(from_c_string);
  EXPECT_EQ(text.key(), qstring("Open the gate"));
  EXPECT_TRUE(text.translate_flag());

  istring plain{qstring("door")};
  const value from_istring(plain);
  // Equality covers the translate flag too, so this also shows that the clear flag of plain is
  // kept.
  EXPECT_EQ(from_istring.to_istring(), plain);
  // Each construction makes its own object.
  EXPECT_NE(from_c_string.to_object_ptr(), value("Open the gate").to_object_ptr());
}

}  // namespace
}  // namespace fenmoor::quillon
