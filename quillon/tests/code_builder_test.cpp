#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillon/ast.hpp"
#include "quillon/code_builder.hpp"
#include "quillon/fold.hpp"
#include "quillon/tests/compiler_test_support.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {
namespace {

using test::bytes_of;
using test::capture;
using test::compile_bytes;
using test::global;
using test::identifier_index;
using test::lit;
using test::local;
using test::nothing;
using test::seq;
using test::stmt;
using V = std::vector<int>;

// --- builder operations -------------------------------------------------------------------------

TEST(code_builder, empty_body_is_return_null) {
  code_builder b;
  b.depth = 2;
  gc_ptr<code> c = b.finish();
  EXPECT_EQ(bytes_of(*c), (V{23, 0, 0, 31}));
  ASSERT_EQ(c->values().size(), 1u);
  EXPECT_TRUE(c->values()[0].is_null_object());
  EXPECT_TRUE(c->identifiers().empty());
  // The builder is reset for the next body.
  EXPECT_EQ(b.size(), 0u);
  EXPECT_TRUE(b.literals().empty());
  EXPECT_EQ(b.depth, 0);
}

TEST(code_builder, depth_tables_of_write_op_and_write_op_ushort) {
  struct step {
    int opcode;
    int delta;
  };
  for (step s : {step{0, -1}, {9, -1}, {10, -1}, {15, -1}, {16, 0}, {18, 0}, {20, 0}, {24, -1}, {25, 1},
                 {26, 1}, {31, -1}, {33, 0}}) {
    code_builder b;
    b.write_op(static_cast<std::uint8_t>(s.opcode));
    EXPECT_EQ(b.depth, s.delta) << "write_op " << s.opcode;
    EXPECT_EQ(bytes_of(b), V{s.opcode});
  }
  for (step s : {step{27, 0}, {28, 0}, {29, -1}, {30, -1}, {34, 1}, {43, 1}, {44, 0}, {45, 1}, {46, 0}}) {
    code_builder b;
    EXPECT_EQ(b.write_op_ushort(static_cast<std::uint8_t>(s.opcode), 0x1234), 1);
    EXPECT_EQ(b.depth, s.delta) << "write_op_ushort " << s.opcode;
    EXPECT_EQ(bytes_of(b), (V{s.opcode, 0x34, 0x12}));
  }
}

TEST(code_builder, loop_placeholders_read_as_16_bit_patterns) {
  code_builder b;
  b.write_byte(24);
  b.begin_loop();  // start 1
  EXPECT_EQ(b.write_op_ushort(28, -1), 2);
  EXPECT_EQ(b.write_op_ushort(30, 0xFFFE), 5);  // the pattern of -2
  EXPECT_EQ(b.write_op_ushort(28, -3), 8);
  EXPECT_EQ(b.loops().back().break_positions, std::vector<std::uint16_t>{2});
  EXPECT_EQ(b.loops().back().exit_positions, std::vector<std::uint16_t>{5});
  b.patch_exits();
  b.end_loop();
  EXPECT_EQ(bytes_of(b), (V{24, 28, 10, 0, 30, 10, 0, 28, 1, 0}));
  EXPECT_TRUE(b.loops().empty());

  // Without an open loop the placeholders have nothing to refer to.
  code_builder outside;
  EXPECT_TRUE(capture([&] { outside.write_op_ushort(28, -1); }).script_error);
  EXPECT_EQ(capture([&] { outside.write_op_ushort(28, 0x10000); }).message, "instruction operand out of range");
  EXPECT_EQ(capture([&] { outside.write_op_ushort(28, -4); }).message, "instruction operand out of range");
}

TEST(code_builder, instruction_limit) {
  code_builder ok;
  for (int i = 0; i < 65531; ++i) ok.write_byte(24);
  gc_ptr<code> c = ok.finish();  // literal and ret bring it to exactly 65535
  EXPECT_EQ(c->size(), 65535);

  code_builder over;
  for (int i = 0; i < 65532; ++i) over.write_byte(24);
  try {
    over.finish();
    FAIL() << "no error";
  } catch (const quillon::error&) {
    FAIL() << "expected a parse_error";
  } catch (const parse_error& e) {
    EXPECT_EQ(*boost::get_error_info<error_description_info>(e), "Too many instructions.");
  }
}

TEST(code_builder, identifier_limit) {
  code_builder b;
  for (int i = 0; i < 255; ++i) b.write_identifier(qstring("name_" + std::to_string(i)));
  EXPECT_EQ(b.bytes().back(), 254);
  b.write_identifier(qstring("name_0"));  // already present: never fails
  EXPECT_EQ(b.bytes().back(), 0);
  EXPECT_EQ(b.identifiers().size(), 255u);
  try {
    b.write_identifier(qstring("name_255"));
    FAIL() << "no error";
  } catch (const parse_error& e) {
    EXPECT_EQ(*boost::get_error_info<error_description_info>(e), "Too many identifiers.");
  }
}

TEST(code_builder, errors) {
  code_builder b;
  EXPECT_EQ(capture([&] { b.write_break(); }).message, "'break' in non-loop context");
  EXPECT_EQ(capture([&] { b.write_continue(); }).message, "'continue' in non-loop context");
  EXPECT_EQ(capture([&] { b.write_literal(value()); }).message, "invalid value error");
  EXPECT_EQ(capture([&] { b.write_async(256); }).message, "'async' statement captures too many variables");
  EXPECT_EQ(bytes_of(b), V{47});  // the opcode byte went out before the count was refused
}

// --- statements and expressions -----------------------------------------------------------------

TEST(compile, variables_literals_and_operators) {
  int depth = 0;
  // x = -y + 2 as a statement, x in slot 0, y in slot 1; a global read and store.
  ast_ptr sum = make_binary_expression(make_node<unary_expression_node>(local(1), op::negate), op::add, lit(2));
  EXPECT_EQ(compile_bytes(stmt(local(0)->make_assignment(sum, std::nullopt)), 2, &depth),
            (V{45, 1, 0, 16, 23, 0, 0, 0, 46, 0, 0, 24}));
  EXPECT_EQ(depth, 2);
  EXPECT_EQ(compile_bytes(global(300)->make_assignment(global(7), std::nullopt), 0, &depth),
            (V{43, 7, 0, 44, 0x2C, 1}));
  EXPECT_EQ(depth, 1);

  // x += 1 on a local is x = x + 1, the variable node shared as the left operand.
  ast_ptr x = local(3);
  ast_ptr incremented = x->make_assignment(lit(1), op::add);
  EXPECT_EQ(compile_bytes(incremented, 4), (V{45, 3, 0, 23, 0, 0, 0, 46, 3, 0}));
  auto* assign = dynamic_cast<local_variable_assignment_node*>(incremented.get());
  ASSERT_NE(assign, nullptr);
  auto* combined = dynamic_cast<binary_expression_node*>(assign->assigned().get());
  ASSERT_NE(combined, nullptr);
  EXPECT_EQ(combined->left(), x);

  // Slots and indices that would collide with the jump placeholders are refused.
  EXPECT_TRUE(capture([] { compile_bytes(local(65535)); }).script_error);
  EXPECT_TRUE(capture([] { compile_bytes(global(-1)); }).script_error);
  EXPECT_FALSE(capture([] { compile_bytes(local(65532)); }).thrown);
}

TEST(compile, shared_literal_node_is_compiled_into_each_place) {
  ast_ptr seven = lit(7);
  code_builder b;
  seq(stmt(seven), stmt(seven))->compile(b);
  EXPECT_EQ(bytes_of(b), (V{23, 0, 0, 24, 23, 1, 0, 24}));
  ASSERT_EQ(b.literals().size(), 2u);  // equal constants are not merged
  EXPECT_EQ(b.literals()[1], value(7));
}

TEST(compile, if_with_negated_condition_absorbs_the_negation) {
  // if (!c) 1; with c in slot 0: c, jump_if_true, then part, jump over the (empty) else part.
  ast_ptr node = make_node<if_node>(make_node<unary_expression_node>(local(0), op::bool_not), stmt(lit(1)),
                                    nothing());
  int depth = 0;
  EXPECT_EQ(compile_bytes(node, 1, &depth), (V{45, 0, 0, 29, 13, 0, 23, 0, 0, 24, 28, 13, 0}));
  EXPECT_EQ(depth, 1);

  // Without the negation: jump_if_false; the else part lies between the two targets.
  ast_ptr plain = make_node<if_node>(local(0), stmt(lit(1)), stmt(lit(2)));
  EXPECT_EQ(compile_bytes(plain, 1, &depth), (V{45, 0, 0, 30, 13, 0, 23, 0, 0, 24, 28, 17, 0, 23, 1, 0, 24}));
  EXPECT_EQ(depth, 1);

  // As a conditional expression each branch leaves one value.
  compile_bytes(make_node<if_node>(local(0), lit(1), lit(2)), 1, &depth);
  EXPECT_EQ(depth, 2);
}

TEST(compile, and_or_keep_the_deciding_operand) {
  int depth = 0;
  EXPECT_EQ(compile_bytes(make_node<and_node>(local(0), local(1)), 2, &depth),
            (V{45, 0, 0, 25, 30, 11, 0, 24, 45, 1, 0}));
  EXPECT_EQ(depth, 3);
  EXPECT_EQ(compile_bytes(make_node<or_node>(local(0), local(1)), 2, &depth),
            (V{45, 0, 0, 25, 29, 11, 0, 24, 45, 1, 0}));
  EXPECT_EQ(depth, 3);
}

TEST(compile, while_with_else_and_break) {
  // while (c) { break; } else { 9; }: the break jumps past the else part, the failed condition
  // into it.
  ast_ptr node = make_node<while_node>(local(0), make_node<break_node>(), stmt(lit(9)));
  int depth = 0;
  EXPECT_EQ(compile_bytes(node, 1, &depth), (V{45, 0, 0, 30, 12, 0, 28, 16, 0, 28, 0, 0, 23, 0, 0, 24}));
  EXPECT_EQ(depth, 1);
}

TEST(compile, break_in_for_loop_pops_locals_and_item) {
  // for (x in g0) { var a = 1; var b = 2; break; }: slots iterator, x, a, b.
  ast_ptr body = make_node<local_variable_declaration_node>(
      lit(1), make_node<local_variable_declaration_node>(lit(2), make_node<break_node>()));
  ast_ptr node = make_node<for_node>(global(0), body, ast_ptr());
  int depth = 0;
  EXPECT_EQ(compile_bytes(node, 0, &depth),
            (V{43, 0, 0, 33,                  // iterable, iter
               34, 25, 0,                     // 4: next, exit to 25
               23, 0, 0, 23, 1, 0,            // a, b
               24, 24, 24, 28, 25, 0,         // break: b, a and the item, then out
               24, 24,                        // end of the declarations
               24, 28, 4, 0,                  // drop the item, back to next
               24}));                         // 25: drop the iterator
  EXPECT_EQ(depth, 0);
}

TEST(compile, continue_in_for_loop_jumps_to_next) {
  ast_ptr node = make_node<for_node>(global(0), make_node<continue_node>(), stmt(lit(1)));
  EXPECT_EQ(compile_bytes(node),
            (V{43, 0, 0, 33, 34, 15, 0, 24, 28, 4, 0, 24, 28, 4, 0, 23, 0, 0, 24, 24}));
}

TEST(compile, with_calls_enter_and_exit) {
  code_builder b;
  make_node<with_node>(global(0), stmt(lit(1)))->compile(b);
  EXPECT_EQ(bytes_of(b), (V{43, 0, 0, 25, 21, 0, 0, 0, 24, 23, 0, 0, 24, 21, 1, 0, 0, 24}));
  EXPECT_EQ(identifier_index(b, "enter"), 0);
  EXPECT_EQ(identifier_index(b, "exit"), 1);
  EXPECT_EQ(b.depth, 0);
}

TEST(compile, return_restores_depth) {
  int depth = 0;
  EXPECT_EQ(compile_bytes(make_node<return_node>(lit(null_object())), 2, &depth), (V{23, 0, 0, 31}));
  EXPECT_EQ(depth, 2);
}

TEST(compile, async_block) {
  // The block's body reads its slot 0; its captures are pushed last first, then its code object.
  ast_ptr node = make_node<async_node>(stmt(local(0)), std::vector<ast_ptr>{lit(10), lit(20)});
  code_builder b;
  node->compile(b);
  EXPECT_EQ(bytes_of(b), (V{23, 0, 0, 23, 1, 0, 23, 2, 0, 47, 2}));
  EXPECT_EQ(b.depth, 0);
  ASSERT_EQ(b.literals().size(), 3u);
  EXPECT_EQ(b.literals()[0], value(20));
  EXPECT_EQ(b.literals()[1], value(10));
  gc_ptr<code> inner = b.literals()[2].to_ptr<code>();
  ASSERT_TRUE(inner);
  EXPECT_EQ(bytes_of(*inner), (V{45, 0, 0, 24, 23, 0, 0, 31}));
}

TEST(compile, async_capture_limit) {
  std::vector<ast_ptr> captures(255, lit(1));
  EXPECT_FALSE(capture([&] { compile_bytes(make_node<async_node>(nothing(), captures)); }).thrown);
  captures.push_back(lit(1));
  EXPECT_EQ(capture([&] { compile_bytes(make_node<async_node>(nothing(), captures)); }).message,
            "'async' statement captures too many variables");
}

TEST(compile, break_inside_async_body_cannot_reach_the_outer_loop) {
  ast_ptr node = make_node<while_node>(local(0), make_node<async_node>(make_node<break_node>(),
                                                                     std::vector<ast_ptr>{}),
                                       ast_ptr());
  EXPECT_EQ(capture([&] { compile_bytes(node, 1); }).message, "'break' in non-loop context");
}

// --- attributes, assignments, calls and items ---------------------------------------------------

TEST(compile, attributes) {
  code_builder b;
  b.depth = 1;
  ast_ptr attr = make_node<attribute_node>(qstring("n"), local(0));
  attr->compile(b);                                                    // o.n
  make_node<attribute_node>(qstring("m"), ast_ptr())->compile(b);      // context object
  attr->make_assignment(lit(5), std::nullopt)->compile(b);             // o.n = 5
  attr->make_assignment(lit(6), op::multiply)->compile(b);             // o.n *= 6
  EXPECT_EQ(bytes_of(b), (V{45, 0, 0, 22, 0,
                            26, 22, 1,
                            45, 0, 0, 23, 0, 0, 32, 0,
                            45, 0, 0, 25, 22, 0, 23, 1, 0, 2, 32, 0}));
  EXPECT_EQ(b.depth, 5);
}

TEST(compile, augmented_item_assignment) {
  // a[i] += v with a, i, v in slots 0, 1, 2.
  argument_spec index;
  index.add_positional(local(1));
  ast_ptr item = make_node<get_item_node>(index, local(0));
  ast_ptr node = item->make_assignment(local(2), op::add);
  code_builder b;
  b.depth = 3;
  node->compile(b);
  EXPECT_EQ(bytes_of(b), (V{45, 0, 0, 25,        // [a, a]
                            45, 1, 0, 25,        // [a, a, i, i]
                            27, 2, 0, 27, 1, 0,  // [a, i, a, i]
                            21, 0, 1, 0,         // [a, i, r]
                            45, 2, 0, 0,         // [a, i, r + v]
                            27, 1, 0,            // [a, r + v, i]
                            21, 1, 2, 0}));      // [s]
  EXPECT_EQ(identifier_index(b, "op_get_item"), 0);
  EXPECT_EQ(identifier_index(b, "op_set_item"), 1);
  EXPECT_EQ(b.depth, 4);
}

TEST(compile, item_store_and_two_index_augmented_store) {
  argument_spec two;
  two.add_positional(local(1));
  two.add_positional(local(2));
  ast_ptr item = make_node<get_item_node>(two, local(0));
  // a[i, j] = v is a.op_set_item(i, j, v); the item node itself is unchanged.
  code_builder b;
  item->make_assignment(lit(9), std::nullopt)->compile(b);
  EXPECT_EQ(bytes_of(b), (V{45, 0, 0, 23, 0, 0, 45, 2, 0, 45, 1, 0, 21, 0, 3, 0}));
  EXPECT_EQ(identifier_index(b, "op_set_item"), 0);
  EXPECT_EQ(dynamic_cast<method_call_node&>(*item).arguments().positional.size(), 2u);

  test::caught c = capture([&] { item->make_assignment(lit(9), op::add); });
  EXPECT_EQ(c.message, "Augmented assignment to item requires single index.");
  EXPECT_FALSE(c.script_error);
}

TEST(compile, calls_with_star_and_keyword_arguments) {
  // f(): receiver, call op_call 0 0.
  EXPECT_EQ(compile_bytes(make_method_call(local(0), qstring::predefined(pn::op_call), argument_spec()), 1),
            (V{45, 0, 0, 21, 0, 0, 0}));

  // f(1, 2, *s): positional byte 0x82; star below the positional values, 1 on top.
  argument_spec starred;
  starred.add_positional(lit(1));
  starred.add_positional(lit(2));
  starred.star = local(1);
  code_builder b1;
  b1.depth = 2;
  make_method_call(local(0), qstring::predefined(pn::op_call), starred)->compile(b1);
  EXPECT_EQ(bytes_of(b1), (V{45, 0, 0, 45, 1, 0, 23, 0, 0, 23, 1, 0, 21, 0, 0x82, 0}));
  EXPECT_EQ(b1.literals()[0], value(2));
  EXPECT_EQ(b1.depth, 3);

  // g(b = x, a = y): names sorted a, b; the value of a pushed last.
  argument_spec named;
  named.set_keyword(qstring("b"), local(1));
  named.set_keyword(qstring("a"), local(2));
  code_builder b2;
  b2.depth = 3;
  make_method_call(local(0), qstring("m"), named)->compile(b2);
  EXPECT_EQ(bytes_of(b2), (V{45, 0, 0, 45, 1, 0, 45, 2, 0, 21, 0, 0, 2, 1, 2}));
  EXPECT_EQ(identifier_index(b2, "m"), 0);
  EXPECT_EQ(identifier_index(b2, "a"), 1);
  EXPECT_EQ(identifier_index(b2, "b"), 2);
  EXPECT_EQ(b2.depth, 4);

  // Both flags: receiver, double star, keyword values, star, positional values.
  argument_spec all;
  all.add_positional(lit(7));
  all.set_keyword(qstring("k"), lit(5));
  all.star = local(2);
  all.double_star = local(1);
  code_builder b3;
  b3.depth = 3;
  make_node<method_call_node>(all, ast_ptr(), qstring::predefined(pn::op_call))->compile(b3);
  EXPECT_EQ(bytes_of(b3), (V{26, 45, 1, 0, 23, 0, 0, 45, 2, 0, 23, 1, 0, 21, 0, 0x81, 0x81, 1}));
  EXPECT_EQ(b3.depth, 4);
}

TEST(compile, more_than_127_arguments_fail_instead_of_wrapping) {
  test::log_lines log;
  argument_spec many;
  for (int i = 0; i < 128; ++i) many.add_positional(local(0));
  EXPECT_EQ(log.count(log_level::err, "Malformed argument list"), 1);  // the 128th
  test::caught c = capture([&] { compile_bytes(make_node<method_call_node>(many, local(0), qstring("f")), 1); });
  EXPECT_EQ(c.message, "Too many arguments in call.");
  EXPECT_FALSE(c.script_error);  // a parse_error

  argument_spec keywords;
  for (int i = 0; i < 128; ++i) keywords.set_keyword(qstring(std::string("k").append(std::to_string(i))), local(0));
  EXPECT_EQ(capture([&] { compile_bytes(make_node<method_call_node>(keywords, local(0), qstring("f")), 1); })
                .message,
            "Too many arguments in call.");

  argument_spec limit;
  for (int i = 0; i < 127; ++i) limit.add_positional(local(0));
  std::vector<int> bytes = compile_bytes(make_node<method_call_node>(limit, local(0), qstring("f")), 1);
  EXPECT_EQ(bytes[bytes.size() - 2], 127);
}

TEST(compile, argument_spec_keyword_order) {
  argument_spec args;
  EXPECT_TRUE(args.set_keyword(qstring("b"), lit(1)));
  EXPECT_TRUE(args.set_keyword(qstring("ab"), lit(2)));
  EXPECT_TRUE(args.set_keyword(qstring("a"), lit(3)));
  EXPECT_FALSE(args.set_keyword(qstring("ab"), lit(4)));  // a repeated name replaces the value
  ASSERT_EQ(args.keywords.size(), 3u);
  EXPECT_EQ(args.keywords[0].name.text(), "a");
  EXPECT_EQ(args.keywords[1].name.text(), "ab");
  EXPECT_EQ(args.keywords[2].name.text(), "b");
  EXPECT_EQ(dynamic_cast<literal_node&>(*args.keywords[1].value).get(), value(4));

  test::log_lines log;
  args.add_positional(lit(5));  // after keyword arguments: logged, still taken
  EXPECT_EQ(log.count(log_level::err, "Malformed argument list"), 1);
  EXPECT_EQ(args.positional.size(), 1u);
}

}  // namespace
}  // namespace fenmoor::quillon
