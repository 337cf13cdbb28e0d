// Events: type and arguments, script access and the saved form.

#include "tallow1/game/entity/event.hpp"

#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using quillon::value;
using event_test = test::world_test;

// The type is kept both as a field and as the argument "type", so an event made with a type alone
// already has one argument.
TEST_F(event_test, TypeAndTheTypeArgumentAgree) {
  auto e = make_event(qstring("hit"));
  EXPECT_EQ(e->type, qstring("hit"));
  ASSERT_EQ(e->arguments.size(), 1u);
  EXPECT_EQ(e->get_attribute(qstring("type")), value(qstring("hit")));

  e->set_argument(qstring("type"), value(qstring("poke")));
  EXPECT_EQ(e->type, qstring("poke"));
  // The value is stored in the arguments before its conversion to a qstring fails, so after the
  // error the field still reads "poke" while the argument holds 3.
  EXPECT_EQ(test::failure_of([&] { e->set_argument(qstring("type"), value(3)); }), "type error: not a qstring");
  EXPECT_EQ(e->type, qstring("poke"));
  EXPECT_EQ(e->arguments[qstring("type")], value(3));

  // Reading an argument the event lacks fails, and so does writing one: set_attribute cannot add
  // "attacker" as a new argument.
  EXPECT_EQ(test::failure_of([&] { e->get_attribute(qstring("attacker")); }), "attribute not found: attacker");
  EXPECT_NE(test::failure_of([&] { e->set_attribute(qstring("attacker"), value(1)); }).find("writable attribute not found"),
            std::string::npos);
}

TEST_F(event_test, SavedEventKeepsItsArguments) {
  auto who = test::make_entity({1, 2});
  auto e = make_event(qstring("enter"), qstring("entity"), value(who));
  auto copy = dynamic_pointer_cast<event>(test::read_stream(test::write_stream(e, serializer::binary_mode)));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->type, qstring("enter"));
  // Two: the entity and the type stored beside it.
  EXPECT_EQ(copy->arguments.size(), 2u);
  auto copied_entity = copy->get_attribute(qstring("entity")).to_ptr<test::test_entity>();
  ASSERT_TRUE(copied_entity);
  // The entity is saved along with the event and read back as a separate object, so positions are
  // compared, not pointers.
  EXPECT_EQ(copied_entity->pos, who->pos);

  // Without a "type" argument the type stays empty.
  auto untyped = dynamic_pointer_cast<event>(test::read_stream("['test', 142, &0 \"event\"(:values [['a', 2, 1]])]"));
  ASSERT_TRUE(untyped);
  EXPECT_TRUE(untyped->type.empty());
}

}  // namespace
}  // namespace fenmoor::tallow
