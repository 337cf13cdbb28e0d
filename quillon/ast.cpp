/*
 * Compiles syntax-tree nodes to stack code and evaluates some kinds of them directly. Compiling is
 * a recursive walk: a node lets its children write into the shared code_builder, adds its own
 * instructions and keeps b.depth at the stack height reached, because local variables live in
 * stack slots. Expressions leave one value; statements leave the height as they found it. Direct
 * evaluation works by continuations: execute returns the next call to make, and helper objects
 * receive a computed value, store or collect it, and pass control on. make_assignment turns a node
 * already parsed as an expression into an assignment to it.
 */
#include "quillon/ast.hpp"

#include <algorithm>

#include <boost/exception/info.hpp>

#include "quillon/code_builder.hpp"
#include "quillon/error.hpp"
#include "quillon/fold.hpp"
#include "util/error.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

// For use with write_byte, where the code here corrects b.depth by hand whenever the instruction
// changes the stack height.
constexpr std::uint8_t ast_byte_of(op o) { return static_cast<std::uint8_t>(o); }

void visit_node(ast_ptr& p, reference_visitor visitor) {
  if (p) visitor(p);
}

// Only the fields documented as optional may be null: every other child is compiled
// unconditionally.
ast_ptr required(ast_ptr p) {
  if (!p) FENMOOR_THROW(error("missing syntax-tree node"));
  return p;
}

[[noreturn]] void fail_parse(const char* message) {
  FENMOOR_THROW(parse_error() << error_description_info(message));
}

// A slot or global index as an instruction operand. The loop placeholders share the 16-bit
// operand space, so an index that large would silently become a jump placeholder.
std::int32_t variable_operand(std::int32_t n, const char* what) {
  if (n < 0 || n > code_builder::max_variable_operand)
    FENMOOR_THROW(error(std::string(what) + " out of range") << value_info(value(n)));
  return n;
}

// The push_context that stands for a missing object, or the object's code.
void compile_object(code_builder& b, const ast_ptr& object) {
  if (object) {
    object->compile(b);
  } else {
    b.write_op(op::push_context);
  }
}

// The frame that holds the local slot: frames are chained, each holding the slots from its first.
stack_frame& frame_of_slot(const gc_ptr<stack_frame>& start, std::int32_t slot) {
  stack_frame* f = start.get();
  while (f && slot < f->first_slot) f = f->enclosing.get();
  if (!f) FENMOOR_THROW(error("local variable slot out of range") << value_info(value(slot)));
  return *f;
}

// The index into a frame's values is relative to its first slot. With frames starting at 5, 2 and
// 0, slot 3 passes the first frame (3 < 5), stops at the second and is entry 1 there.
value& local_slot(const gc_ptr<stack_frame>& start, std::int32_t slot) {
  stack_frame& f = frame_of_slot(start, slot);
  return f.values.at(static_cast<std::size_t>(slot - f.first_slot));
}

global_table& globals_of(const gc_ptr<stack_frame>& frame) {
  if (!frame || !frame->globals) FENMOOR_THROW(error("stack frame without global table"));
  return *frame->globals;
}

// The call is described, not made: whoever receives the invocation carries it out after this
// function has returned, so a chain of continuations does not nest here.
invocation continue_with(const value& continuation, const value& v) {
  return invocation(continuation, argument_list(v));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// argument_spec

void argument_spec::add_positional(ast_ptr node) {
  // An argument that comes after a keyword or starred one, or that exceeds max_count, is logged
  // and still appended.
  if (positional.size() > max_count - 1 || !keywords.empty() || star || double_star)
    log_error("Malformed argument list");
  positional.push_back(std::move(node));
}

bool argument_spec::set_keyword(const qstring& name, ast_ptr node) {
  // The keywords stay sorted by name, so the same search finds a duplicate or the place to insert.
  // A duplicate replaces the earlier node, and the false result lets the caller notice it.
  auto it = std::lower_bound(keywords.begin(), keywords.end(), name,
                             [](const keyword_argument& k, const qstring& n) { return k.name < n; });
  if (it != keywords.end() && it->name == name) {
    it->value = std::move(node);
    return false;
  }
  keywords.insert(it, keyword_argument{name, std::move(node)});
  return true;
}

void argument_spec::visit_references(reference_visitor visitor) {
  for (ast_ptr& p : positional) visit_node(p, visitor);
  for (keyword_argument& k : keywords) visit_node(k.value, visitor);
  visit_node(star, visitor);
  visit_node(double_star, visitor);
}

// ---------------------------------------------------------------------------------------------
// ast_node

ast_node::~ast_node() = default;

// The default for node kinds that can be compiled but not evaluated directly.
invocation ast_node::execute(const gc_ptr<stack_frame>&, const value&) const {
  FENMOOR_THROW(error("ast_node::execute not implemented"));
}

// The default for nodes that cannot stand left of an assignment: it logs the node's kind and
// throws. Kinds that can be assigned to override it.
ast_ptr ast_node::make_assignment(const ast_ptr&, std::optional<op>) const {
  log_error("%s: not a legal assignment target.\n", describe());
  fail_parse("Invalid assignment.");
}

// ---------------------------------------------------------------------------------------------
// Constants and variables

literal_node::literal_node(const quillon::value& v) : value_(v) { value_.validate(); }
literal_node::~literal_node() = default;

void literal_node::visit_references(reference_visitor visitor) { value_.visit_references(visitor); }

invocation literal_node::execute(const gc_ptr<stack_frame>&, const quillon::value& continuation) const {
  return continue_with(continuation, value_);
}

void literal_node::compile(code_builder& b) const { b.write_literal(value_); }

global_variable_node::~global_variable_node() = default;

invocation global_variable_node::execute(const gc_ptr<stack_frame>& frame, const value& continuation) const {
  // Tested before the cast, which would turn a negative index into a huge one.
  if (index_ < 0) FENMOOR_THROW(error("global variable index out of range") << value_info(value(index_)));
  return continue_with(continuation, globals_of(frame).variables.at(static_cast<std::size_t>(index_)));
}

void global_variable_node::compile(code_builder& b) const {
  b.write_op_ushort(op::load_global, variable_operand(index_, "global variable index"));
}

// An augmented assignment becomes a plain one: x += 2 is built as x = x + 2. That is possible
// because reading a variable has no side effects; attribute and item targets need nodes of their
// own, so that their object is evaluated only once.
ast_ptr global_variable_node::make_assignment(const ast_ptr& v, std::optional<op> operation) const {
  if (!operation) return make_node<global_variable_assignment_node>(index_, v);
  return make_node<global_variable_assignment_node>(index_, make_binary_expression(self(), *operation, v));
}

local_variable_node::~local_variable_node() = default;

invocation local_variable_node::execute(const gc_ptr<stack_frame>& frame, const value& continuation) const {
  return continue_with(continuation, local_slot(frame, slot_));
}

void local_variable_node::compile(code_builder& b) const {
  b.write_op_ushort(op::load_local, variable_operand(slot_, "local variable slot"));
}

ast_ptr local_variable_node::make_assignment(const ast_ptr& v, std::optional<op> operation) const {
  if (!operation) return make_node<local_variable_assignment_node>(slot_, v);
  return make_node<local_variable_assignment_node>(slot_, make_binary_expression(self(), *operation, v));
}

global_variable_assignment_node::global_variable_assignment_node(std::int32_t index, ast_ptr v)
    : index_(index), value_(required(std::move(v))) {}
global_variable_assignment_node::~global_variable_assignment_node() = default;

void global_variable_assignment_node::visit_references(reference_visitor visitor) {
  visit_node(value_, visitor);
}

invocation global_variable_assignment_node::execute(const gc_ptr<stack_frame>& frame,
                                                    const value& continuation) const {
  // The table is taken from the frame before the value is evaluated, so a frame without one fails
  // first. The helper is the continuation of the value's evaluation: it does the store and then
  // goes on with the original continuation.
  gc_ptr<global_table> globals(&globals_of(frame));
  auto helper = gc_new<global_variable_assignment_helper>(std::move(globals), index_, continuation);
  return value_->execute(frame, value(helper));
}

void global_variable_assignment_node::compile(code_builder& b) const {
  value_->compile(b);
  b.write_op_ushort(op::store_global, variable_operand(index_, "global variable index"));
}

local_variable_assignment_node::local_variable_assignment_node(std::int32_t slot, ast_ptr v)
    : slot_(slot), value_(required(std::move(v))) {}
local_variable_assignment_node::~local_variable_assignment_node() = default;

void local_variable_assignment_node::visit_references(reference_visitor visitor) {
  visit_node(value_, visitor);
}

invocation local_variable_assignment_node::execute(const gc_ptr<stack_frame>& frame,
                                                   const value& continuation) const {
  // The helper keeps the frame and the slot number and resolves them only when the value arrives,
  // so a slot outside the frame chain is reported after the value has been evaluated.
  auto helper = gc_new<local_variable_assignment_helper>(frame, slot_, continuation);
  return value_->execute(frame, value(helper));
}

void local_variable_assignment_node::compile(code_builder& b) const {
  value_->compile(b);
  b.write_op_ushort(op::store_local, variable_operand(slot_, "local variable slot"));
}

local_variable_declaration_node::local_variable_declaration_node(ast_ptr initializer, ast_ptr body)
    : initializer_(required(std::move(initializer))), body_(required(std::move(body))) {}
local_variable_declaration_node::~local_variable_declaration_node() = default;

void local_variable_declaration_node::visit_references(reference_visitor visitor) {
  visit_node(initializer_, visitor);
  visit_node(body_, visitor);
}

// No store instruction is needed, as the initializer's result already lies where the variable is
// to live. The body must leave the stack at the height it found: the final pop removes whatever is
// on top, and that has to be the variable.
void local_variable_declaration_node::compile(code_builder& b) const {
  initializer_->compile(b);  // its value stays on the stack: it is the variable's slot
  body_->compile(b);
  b.write_op(op::pop);
}

// ---------------------------------------------------------------------------------------------
// Attributes and assignments

assignment_node::assignment_node(ast_ptr object, ast_ptr v, qstring name)
    : object_(std::move(object)), value_(required(std::move(v))), name_(std::move(name)) {}
assignment_node::~assignment_node() = default;

void assignment_node::visit_references(reference_visitor visitor) {
  visit_node(object_, visitor);
  visit_node(value_, visitor);
}

void assignment_node::compile(code_builder& b) const {
  compile_object(b, object_);     // [o]
  value_->compile(b);             // [o, v]
  // set_attr takes the object and the value and leaves the value as the result of the whole
  // expression. That is one entry less, subtracted by hand because the instruction is written as a
  // raw byte.
  b.write_byte(ast_byte_of(op::set_attr));
  b.write_identifier(name_);
  --b.depth;                      // [v]
}

augmented_assignment_node::augmented_assignment_node(ast_ptr object, ast_ptr v, qstring name, op operation)
    : object_(std::move(object)), value_(required(std::move(v))), name_(std::move(name)), op_(operation) {}
augmented_assignment_node::~augmented_assignment_node() = default;

void augmented_assignment_node::visit_references(reference_visitor visitor) {
  visit_node(object_, visitor);
  visit_node(value_, visitor);
}

// The object is evaluated once and duplicated: get_attr uses up one copy and set_attr the other,
// so f().n += 1 calls f a single time. get_attr puts the attribute in place of the object, which
// is why no depth correction follows it.
void augmented_assignment_node::compile(code_builder& b) const {
  compile_object(b, object_);     // [o]
  b.write_byte(ast_byte_of(op::push));
  ++b.depth;                      // [o, o]
  b.write_byte(ast_byte_of(op::get_attr));
  b.write_identifier(name_);      // [o, a]
  value_->compile(b);             // [o, a, v]
  b.write_op(op_);                // [o, a op v]
  b.write_byte(ast_byte_of(op::set_attr));
  b.write_identifier(name_);
  --b.depth;                      // [a op v]
}

augmented_assignment_to_item_node::augmented_assignment_to_item_node(ast_ptr object, ast_ptr index,
                                                                     ast_ptr v, op operation)
    : object_(std::move(object)), index_(required(std::move(index))), value_(required(std::move(v))), op_(operation) {}
augmented_assignment_to_item_node::~augmented_assignment_to_item_node() = default;

void augmented_assignment_to_item_node::visit_references(reference_visitor visitor) {
  visit_node(object_, visitor);
  visit_node(index_, visitor);
  visit_node(value_, visitor);
}

// Object and index are each evaluated once and duplicated for the read and the write. swap n
// exchanges the top with the entry n below it. For a[3] += 4 with a[3] being 5: [a, a, 3, 3]
// becomes [a, 3, 3, a], then [a, 3, a, 3]; the read gives [a, 3, 5], the operator [a, 3, 9], and
// the last swap [a, 9, 3]. A call wants its first argument on top, so set_item receives 3, then 9.
// What remains is the result of set_item, not the assigned value.
void augmented_assignment_to_item_node::compile(code_builder& b) const {
  static const qstring get_item = qstring::predefined(pn::op_get_item);
  static const qstring set_item = qstring::predefined(pn::op_set_item);
  compile_object(b, object_);              // [o]
  b.write_byte(ast_byte_of(op::push));
  ++b.depth;                               // [o, o]
  index_->compile(b);                      // [o, o, i]
  b.write_byte(ast_byte_of(op::push));
  ++b.depth;                               // [o, o, i, i]
  b.write_op_ushort(op::swap, 2);          // [o, i, i, o]
  b.write_op_ushort(op::swap, 1);          // [o, i, o, i]
  b.write_call(get_item, 1, {}, false, false);  // [o, i, r]
  value_->compile(b);                      // [o, i, r, v]
  b.write_op(op_);                         // [o, i, r op v]
  b.write_op_ushort(op::swap, 1);          // [o, r op v, i]
  b.write_call(set_item, 2, {}, false, false);  // [s]
}

attribute_node::attribute_node(qstring name, ast_ptr object)
    : name_(std::move(name)), object_(std::move(object)) {}
attribute_node::~attribute_node() = default;

void attribute_node::visit_references(reference_visitor visitor) { visit_node(object_, visitor); }

// get_attr replaces the object by its attribute, so the depth is that of the object's code alone.
void attribute_node::compile(code_builder& b) const {
  compile_object(b, object_);
  b.write_byte(ast_byte_of(op::get_attr));
  b.write_identifier(name_);
}

// The new node takes over the object, not this node, so a plain assignment never reads the old
// attribute. The augmented form has its own node because it needs the object twice but may
// evaluate it only once.
ast_ptr attribute_node::make_assignment(const ast_ptr& v, std::optional<op> operation) const {
  if (!operation) return make_node<assignment_node>(object_, v, name_);
  return make_node<augmented_assignment_node>(object_, v, name_, *operation);
}

// ---------------------------------------------------------------------------------------------
// Calls

method_call_node::method_call_node(argument_spec arguments, ast_ptr receiver, qstring method)
    : arguments_(std::move(arguments)), receiver_(std::move(receiver)), method_(std::move(method)) {
  // Checked here because compile and the call helper use these nodes without a test. The receiver,
  // star and double_star may be null and are left out of the check.
  for (const ast_ptr& p : arguments_.positional) required(p);
  for (const keyword_argument& k : arguments_.keywords) required(k.value);
}
method_call_node::~method_call_node() = default;

void method_call_node::visit_references(reference_visitor visitor) {
  visit_node(receiver_, visitor);
  arguments_.visit_references(visitor);
}

invocation method_call_node::execute(const gc_ptr<stack_frame>& frame, const value& continuation) const {
  // The context object of a receiver-less call exists only in a running execution context.
  if (!receiver_) FENMOOR_THROW(error("ast_node::execute not implemented"));
  // Evaluation begins with the receiver. The helper is its continuation and then steps through the
  // positional arguments; it collects values in itself, so each execution needs a new one.
  auto helper = gc_new<method_call_helper>(continuation, frame, arguments_.positional, method_);
  return receiver_->execute(frame, value(helper));
}

// The receiver goes lowest and the arguments follow in reverse, so that the first positional one
// ends on top. For r.m(1, 2, k=3) the stack is [r, 3, 2, 1]. Arguments are therefore evaluated
// from last to first in compiled code. Changing the order here would break the match with the
// layout that the call instruction reads.
void method_call_node::compile(code_builder& b) const {
  compile_object(b, receiver_);
  if (arguments_.double_star) arguments_.double_star->compile(b);
  for (auto k = arguments_.keywords.rbegin(); k != arguments_.keywords.rend(); ++k) k->value->compile(b);
  if (arguments_.star) arguments_.star->compile(b);
  for (auto p = arguments_.positional.rbegin(); p != arguments_.positional.rend(); ++p) (*p)->compile(b);
  b.write_call(method_, arguments_);
}

// Indexing is an ordinary method call under a predefined name, so compiling and evaluating are
// inherited and only assignment is treated differently.
get_item_node::get_item_node(argument_spec arguments, ast_ptr receiver)
    : method_call_node(std::move(arguments), std::move(receiver), qstring::predefined(pn::op_get_item)) {}
get_item_node::~get_item_node() = default;

ast_ptr get_item_node::make_assignment(const ast_ptr& v, std::optional<op> operation) const {
  const argument_spec& args = arguments();
  // The arguments are copied, as this node must stay unchanged, and the new value is added as the
  // last positional one: a[1, 2] = 3 calls the item setter with 1, 2, 3.
  if (!operation) {
    argument_spec stored(args);
    stored.add_positional(v);
    return make_node<method_call_node>(std::move(stored), receiver(), qstring::predefined(pn::op_set_item));
  }
  // The augmented node has room for one index expression, and its stack shuffling moves exactly
  // one entry, so several indexes, keywords or starred arguments are refused.
  if (args.positional.size() != 1 || !args.keywords.empty() || args.star || args.double_star)
    fail_parse("Augmented assignment to item requires single index.");
  return make_node<augmented_assignment_to_item_node>(receiver(), args.positional.front(), v, *operation);
}

// ---------------------------------------------------------------------------------------------
// Operators

unary_expression_node::unary_expression_node(ast_ptr operand, op operation)
    : operand_(required(std::move(operand))), op_(operation) {}
unary_expression_node::~unary_expression_node() = default;

void unary_expression_node::visit_references(reference_visitor visitor) { visit_node(operand_, visitor); }

void unary_expression_node::compile(code_builder& b) const {
  operand_->compile(b);
  b.write_op(op_);
}

binary_expression_node::binary_expression_node(ast_ptr left, ast_ptr right, op operation)
    : left_(required(std::move(left))), right_(required(std::move(right))), op_(operation) {}
binary_expression_node::~binary_expression_node() = default;

void binary_expression_node::visit_references(reference_visitor visitor) {
  visit_node(left_, visitor);
  visit_node(right_, visitor);
}

// The order fixes both the evaluation and the operands' places: the operator finds the right
// operand on top and the left one below it.
void binary_expression_node::compile(code_builder& b) const {
  left_->compile(b);
  right_->compile(b);
  b.write_op(op_);
}

namespace {

// The short-circuit layout: left, a copy of it tested by the jump; when the jump is not taken,
// left is dropped and right is the result.
void compile_short_circuit(code_builder& b, const ast_ptr& left, const ast_ptr& right, op jump) {
  // With jump_if_false, 0 and 5 gives [0], then [0, 0]; the jump takes the copy and skips the
  // right side, leaving 0. For 3 and 5 the jump is not taken, the pop removes 3 and the right side
  // leaves 5. Both paths end one entry higher than they began, so b.depth is right for either.
  left->compile(b);
  b.write_byte(ast_byte_of(op::push));
  ++b.depth;
  b.write_byte(ast_byte_of(jump));
  // Position of the jump's two operand bytes, written as zeros now and filled in by patch_jump
  // once the right side's code has been written and the target is known.
  const auto p = static_cast<std::uint16_t>(b.size());
  b.write_byte(0);
  b.write_byte(0);
  --b.depth;
  b.write_byte(ast_byte_of(op::pop));
  --b.depth;
  right->compile(b);
  b.patch_jump(p);
}

}  // namespace

and_node::and_node(ast_ptr left, ast_ptr right)
    : left_(required(std::move(left))), right_(required(std::move(right))) {}
and_node::~and_node() = default;

void and_node::visit_references(reference_visitor visitor) {
  visit_node(left_, visitor);
  visit_node(right_, visitor);
}

void and_node::compile(code_builder& b) const { compile_short_circuit(b, left_, right_, op::jump_if_false); }

or_node::or_node(ast_ptr left, ast_ptr right)
    : left_(required(std::move(left))), right_(required(std::move(right))) {}
or_node::~or_node() = default;

void or_node::visit_references(reference_visitor visitor) {
  visit_node(left_, visitor);
  visit_node(right_, visitor);
}

void or_node::compile(code_builder& b) const { compile_short_circuit(b, left_, right_, op::jump_if_true); }

// ---------------------------------------------------------------------------------------------
// Statements

if_node::if_node(ast_ptr condition, ast_ptr then_branch, ast_ptr else_branch)
    : condition_(required(std::move(condition))),
      then_(required(std::move(then_branch))),
      else_(required(std::move(else_branch))) {}
if_node::~if_node() = default;

void if_node::visit_references(reference_visitor visitor) {
  visit_node(condition_, visitor);
  visit_node(then_, visitor);
  visit_node(else_, visitor);
}

void if_node::compile(code_builder& b) const {
  const std::int32_t saved = b.depth;
  op jump = op::jump_if_false;
  // A negated condition is absorbed into the jump.
  const auto* negation = dynamic_cast<const unary_expression_node*>(condition_.get());
  if (negation && negation->operation() == op::bool_not) {
    negation->operand()->compile(b);
    jump = op::jump_if_true;
  } else {
    condition_->compile(b);
  }
  b.write_byte(ast_byte_of(jump));
  const auto p1 = static_cast<std::uint16_t>(b.size());
  b.write_byte(0);
  b.write_byte(0);
  --b.depth;
  then_->compile(b);
  // Ends the then branch by jumping over the else branch. p1 is patched only after this jump, so a
  // failed condition lands on the first instruction of the else branch and not on the jump itself.
  b.write_byte(ast_byte_of(op::jump));
  const auto p2 = static_cast<std::uint16_t>(b.size());
  b.write_byte(0);
  b.write_byte(0);
  b.patch_jump(p1);
  // Only one branch runs, so the else branch starts from the height before the condition. If both
  // leave a value and the height was 3, the then branch ends at 4, the count goes back to 3, and
  // the else branch ends at 4 too.
  b.depth = saved;
  else_->compile(b);  // always there, if only a null statement
  b.patch_jump(p2);
}

while_node::while_node(ast_ptr condition, ast_ptr body, ast_ptr else_branch)
    : condition_(required(std::move(condition))), body_(required(std::move(body))), else_(std::move(else_branch)) {}
while_node::~while_node() = default;

void while_node::visit_references(reference_visitor visitor) {
  visit_node(condition_, visitor);
  visit_node(body_, visitor);
  visit_node(else_, visitor);
}

void while_node::compile(code_builder& b) const {
  // The loop begins before the condition, so the jump back tests it again on every round.
  // exit_jump and loop_start are placeholders rather than positions. The exits are patched ahead
  // of the else part, so a condition that fails runs it.
  b.begin_loop();
  condition_->compile(b);
  b.write_op_ushort(op::jump_if_false, code_builder::exit_jump);
  body_->compile(b);
  b.write_op_ushort(op::jump, code_builder::loop_start);
  b.patch_exits();
  if (else_) else_->compile(b);
  b.end_loop();
}

for_node::for_node(ast_ptr iterable, ast_ptr body, ast_ptr else_branch)
    : iterable_(required(std::move(iterable))), body_(required(std::move(body))), else_(std::move(else_branch)) {}
for_node::~for_node() = default;

void for_node::visit_references(reference_visitor visitor) {
  visit_node(iterable_, visitor);
  visit_node(body_, visitor);
  visit_node(else_, visitor);
}

void for_node::compile(code_builder& b) const {
  iterable_->compile(b);
  b.write_byte(ast_byte_of(op::iter));  // the iterator replaces the iterable
  // Placed after iter, so the iterable is evaluated once and each round starts with just the
  // iterator on top of the stack.
  b.begin_loop();
  b.write_op_ushort(op::next, code_builder::exit_jump);  // the item: the loop variable's slot
  body_->compile(b);
  // Drops the item, which next put above the iterator: [it, item] becomes [it], the state next
  // expects at the start of a round. The body must have left the height unchanged for this to hit
  // the item.
  b.write_op(op::pop);
  b.write_op_ushort(op::jump, code_builder::loop_start);
  b.patch_exits();
  if (else_) else_->compile(b);
  b.end_loop();
  b.write_op(op::pop);  // exits, breaks and the else part all arrive with the iterator
}

with_node::with_node(ast_ptr context, ast_ptr body)
    : context_(required(std::move(context))), body_(required(std::move(body))) {}
with_node::~with_node() = default;

void with_node::visit_references(reference_visitor visitor) {
  visit_node(context_, visitor);
  visit_node(body_, visitor);
}

// The stack runs [c], [c, c], [c, r] after enter, and [c] once its result is dropped. After the
// body, exit is called on the remaining c and uses it up, so its result takes that place and the
// last pop restores the height from before the statement. The result of enter is not available to
// the body.
void with_node::compile(code_builder& b) const {
  static const qstring enter = qstring::predefined(pn::enter);
  static const qstring exit = qstring::predefined(pn::exit);
  context_->compile(b);  // stays: the slot the parser reserved for it
  b.write_byte(ast_byte_of(op::push));
  ++b.depth;
  b.write_call(enter, 0, {}, false, false);
  b.write_byte(ast_byte_of(op::pop));
  --b.depth;
  body_->compile(b);
  b.write_call(exit, 0, {}, false, false);
  b.write_byte(ast_byte_of(op::pop));
  --b.depth;
}

async_node::async_node(ast_ptr body, std::vector<ast_ptr> captures)
    : body_(required(std::move(body))), captures_(std::move(captures)) {
  for (const ast_ptr& c : captures_) required(c);
}
async_node::~async_node() = default;

void async_node::visit_references(reference_visitor visitor) { visit_node(body_, visitor); }

void async_node::compile(code_builder& b) const {
  // The body runs in a frame of its own, so it gets a separate builder and becomes a separate code
  // object. The captures are compiled into the enclosing code instead, where their values can be
  // read.
  code_builder inner;
  inner.depth = 0;
  body_->compile(inner);
  // The last capture lowest, so that the async instruction, popping from the top, makes capture i
  // slot i of the new frame.
  for (auto c = captures_.rbegin(); c != captures_.rend(); ++c) (*c)->compile(b);
  gc_ptr<code> compiled = inner.finish();
  // The code object goes on top of the captures. For captures x and y the stack is [y, x, code]:
  // the code comes off first, then x becomes slot 0 and y slot 1.
  b.write_literal(value(compiled));
  // The clamp keeps the count within the range of int before the cast.
  b.write_async(static_cast<int>(std::min<std::size_t>(captures_.size(), 0x7FFFFFFF)));
}

return_node::return_node(ast_ptr v) : value_(required(std::move(v))) {}
return_node::~return_node() = default;

void return_node::visit_references(reference_visitor visitor) { visit_node(value_, visitor); }

void return_node::compile(code_builder& b) const {
  const std::int32_t saved = b.depth;
  value_->compile(b);
  b.write_byte(ast_byte_of(op::ret));
  // Back to the height before the value, since a return counts as a statement that leaves nothing.
  // Statements written after it are then compiled with correct slots.
  b.depth = saved;
}

break_node::~break_node() = default;
void break_node::compile(code_builder& b) const { b.write_break(); }

continue_node::~continue_node() = default;
void continue_node::compile(code_builder& b) const { b.write_continue(); }

expression_statement_node::expression_statement_node(ast_ptr expression)
    : expression_(required(std::move(expression))) {}
expression_statement_node::~expression_statement_node() = default;

void expression_statement_node::visit_references(reference_visitor visitor) {
  visit_node(expression_, visitor);
}

// The pop makes an expression usable as a statement. Enclosing loops and declarations end with a
// pop of their own entry and rely on nothing being left above it.
void expression_statement_node::compile(code_builder& b) const {
  expression_->compile(b);
  b.write_op(op::pop);
}

sequence_node::sequence_node(ast_ptr first, ast_ptr second)
    : first_(required(std::move(first))), second_(required(std::move(second))) {}
sequence_node::~sequence_node() = default;

void sequence_node::visit_references(reference_visitor visitor) {
  visit_node(first_, visitor);
  visit_node(second_, visitor);
}

// Nothing is popped between the two, so each part has to clean up its own result.
void sequence_node::compile(code_builder& b) const {
  first_->compile(b);
  second_->compile(b);
}

null_statement_node::~null_statement_node() = default;
// Writes no code. It can fill a place where a node is required, such as the else branch of an if
// without one.
void null_statement_node::compile(code_builder&) const {}

// ---------------------------------------------------------------------------------------------
// Direct evaluation helpers

global_variable_assignment_helper::global_variable_assignment_helper(gc_ptr<global_table> globals,
                                                                     std::int32_t index, value continuation)
    : globals_(std::move(globals)), index_(index), continuation_(std::move(continuation)) {}
global_variable_assignment_helper::~global_variable_assignment_helper() = default;

void global_variable_assignment_helper::visit_references(reference_visitor visitor) {
  visitor(globals_);
  continuation_.visit_references(visitor);
}

// The second half of a global assignment, called with the computed value as first argument. The
// test covers a missing table and a negative index, before the cast could hide the sign.
invocation global_variable_assignment_helper::call(const argument_list& args) {
  const value v = args.first();
  if (!globals_ || index_ < 0)
    FENMOOR_THROW(error("global variable index out of range") << value_info(value(index_)));
  globals_->variables.at(static_cast<std::size_t>(index_)) = v;
  // An assignment is itself an expression, so the stored value is also what the continuation
  // receives.
  return continue_with(continuation_, v);
}

local_variable_assignment_helper::local_variable_assignment_helper(gc_ptr<stack_frame> frame,
                                                                   std::int32_t slot, value continuation)
    : frame_(std::move(frame)), slot_(slot), continuation_(std::move(continuation)) {}
local_variable_assignment_helper::~local_variable_assignment_helper() = default;

void local_variable_assignment_helper::visit_references(reference_visitor visitor) {
  visitor(frame_);
  continuation_.visit_references(visitor);
}

invocation local_variable_assignment_helper::call(const argument_list& args) {
  const value v = args.first();
  // The lookup follows the frame chain, so a slot below this frame's first one is stored in the
  // enclosing frame that holds it.
  local_slot(frame_, slot_) = v;
  return continue_with(continuation_, v);
}

method_call_helper::method_call_helper(value continuation, gc_ptr<stack_frame> frame,
                                       std::vector<ast_ptr> positional, qstring method)
    : continuation_(std::move(continuation)),
      frame_(std::move(frame)),
      positional_(std::move(positional)),
      method_(std::move(method)) {}
method_call_helper::~method_call_helper() = default;

void method_call_helper::visit_references(reference_visitor visitor) {
  receiver_.visit_references(visitor);
  continuation_.visit_references(visitor);
  visitor(frame_);
  for (ast_ptr& p : positional_) visit_node(p, visitor);
}

// Called once per computed value, with position_ telling which one arrived. For r.m(1, 2),
// starting at -1: the first call stores r and moves to 0, the second adds 1 and moves to 1, the
// third adds 2 and moves to 2, which equals the argument count, so the real call is built. Without
// arguments that happens on the first call.
invocation method_call_helper::call(const argument_list& args) {
  value v = args.first();
  if (position_ < 0) {
    receiver_ = std::move(v);
  } else {
    arguments_.push_back(std::move(v));
  }
  ++position_;
  if (static_cast<std::size_t>(position_) < positional_.size())
    return positional_[static_cast<std::size_t>(position_)]->execute(frame_, value(this));
  // The callee gets the place to go on as a keyword argument, beside the positional values
  // collected so far.
  arguments_.named(qstring::predefined(pn::continuation)) = continuation_;
  // Calling a value directly needs no method name, so the receiver itself is the target. Any other
  // name is paired with the receiver in a bound_method.
  if (method_.id() == pn::op_call) return invocation(receiver_, arguments_);
  return invocation(value(gc_new<bound_method>(receiver_, method_)), arguments_);
}

// Only stores the pair; whether the receiver has such a method is not checked at this point.
bound_method::bound_method(value receiver, qstring method)
    : receiver_(std::move(receiver)), method_(std::move(method)) {}
bound_method::~bound_method() = default;

void bound_method::visit_references(reference_visitor visitor) { receiver_.visit_references(visitor); }

}  // namespace fenmoor::quillon
