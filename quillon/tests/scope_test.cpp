/*
 * Checks how a scope numbers local variables and resolves names. Declaring a name takes the next
 * slot; resolving tries locals first, then the module's symbols, then those of its direct imports.
 * For an unknown name find gives an empty result, while lookup throws a parse_error placed at the
 * scanner's current token. The fixture rebuilds both modules for each test, so symbols or imports
 * added by one test do not reach another.
 */
#include <gtest/gtest.h>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "quillon/environment.hpp"
#include "quillon/scope.hpp"
#include "quillon/tests/compiler_test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;
using test::global;
using test::lit;

// A node that is no local records a failure but lets the test go on; the -1 then matches no
// expected slot.
std::int32_t slot_of(const ast_ptr& node) {
  auto* local = dynamic_cast<local_variable_node*>(node.get());
  EXPECT_NE(local, nullptr);
  return local ? local->slot() : -1;
}

class scope_test : public ::testing::Test {
protected:
  void SetUp() override {
    base = module::make(qstring("base"));
    // Both modules define this name with different globals, so a lookup shows which module
    // answered.
    base->symbols[qstring("shared")] = global(1);
    base->symbols[qstring("only_imported")] = global(2);
    main = module::make(qstring("main"));
    main->symbols[qstring("shared")] = global(0);
    main->symbols[qstring("answer")] = lit(42);
    main->imports.push_back(base);
  }

  gc_ptr<module> base, main;
  // Must stay declared before scanner, whose initializer uses it.
  token_list tokens = tokenize("name here", qstring("test.q"));
  token_scanner scanner{tokens};
};

TEST_F(scope_test, slots_in_declaration_order) {
  scope s(main);
  EXPECT_EQ(slot_of(s.declare(qstring("this"))), 0);
  EXPECT_EQ(slot_of(s.declare(qstring("a"))), 1);
  // The empty name reserves a slot without binding anything.
  EXPECT_FALSE(s.declare(qstring()));
  EXPECT_FALSE(s.find(qstring()));
  // Declaring x twice binds the second slot; the first stays used.
  EXPECT_EQ(slot_of(s.declare(qstring("x"))), 3);
  EXPECT_EQ(slot_of(s.declare(qstring("x"))), 4);
  EXPECT_EQ(slot_of(s.lookup(qstring("x"), scanner)), 4);
  EXPECT_EQ(slot_of(s.declare(qstring("y"))), 5);
  // this, a, the unnamed slot, two x and y took slots 0 to 5.
  EXPECT_EQ(s.next_slot(), 6);
  // Every use of a name is the same node.
  EXPECT_EQ(s.lookup(qstring("a"), scanner), s.lookup(qstring("a"), scanner));
}

TEST_F(scope_test, lookup_order_locals_module_imports) {
  scope s(main);
  EXPECT_EQ(s.lookup(qstring("shared"), scanner), main->symbols[qstring("shared")]);
  EXPECT_EQ(s.lookup(qstring("only_imported"), scanner), base->symbols[qstring("only_imported")]);
  EXPECT_EQ(s.lookup(qstring("answer"), scanner), main->symbols[qstring("answer")]);
  // A local hides a module-level name from then on.
  s.declare(qstring("shared"));
  // The lookups above took no slot, so the first declaration gets 0.
  EXPECT_EQ(slot_of(s.lookup(qstring("shared"), scanner)), 0);
}

TEST_F(scope_test, imports_of_imports_are_not_searched) {
  auto deep = module::make(qstring("deep"));
  deep->symbols[qstring("deep_name")] = global(9);
  base->imports.push_back(deep);
  scope s(main);
  EXPECT_FALSE(s.find(qstring("deep_name")));
}

TEST_F(scope_test, unresolved_name_fails_at_the_scanner_position) {
  scope s(main);
  scanner.skip();  // at "here"
  try {
    s.lookup(qstring("nowhere"), scanner);
    FAIL() << "no error";
  } catch (const parse_error& e) {
    const std::string* d = boost::get_error_info<error_description_info>(e);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->find("Unable to resolve name: 'nowhere'"), std::string::npos) << *d;
    const int* column = boost::get_error_info<column_info>(e);
    ASSERT_NE(column, nullptr);
    // Columns count from 1: "name" fills 1 to 4, the space is 5, "here" starts at 6.
    EXPECT_EQ(*column, 6);
  }
}

TEST_F(scope_test, scope_without_module_resolves_only_locals) {
  scope s;
  s.declare(qstring("a"));
  EXPECT_TRUE(s.find(qstring("a")));
  EXPECT_FALSE(s.find(qstring("answer")));
}

}  // namespace
}  // namespace fenmoor::quillon
