#pragma once
// The syntax tree of quillon scripts.
//
// The parser builds a tree of nodes; compile (code_builder.hpp) turns it into a code object. Nodes
// are collector-managed and complete when their constructor returns: nothing ever changes a node
// afterwards. A name scope maps each name to one node (a local to its local_variable_node, a
// constant or builtin to a literal_node, ...) and every use of the name puts that same node into
// the tree, so a tree is a directed acyclic graph of shared nodes. Treat every node as read-only.
//
// Make nodes with make_node<T>(fields...) (or the folding factories of fold.hpp), which registers
// them with the collector. Operator nodes keep the instruction of their operator (op 0 to 20), so
// the compiler writes an operator as its own opcode.
//
// Besides compiling, a few node kinds evaluate directly (execute): instead of answering a value
// they answer the invocation of a continuation with that value as its one positional argument.
// Whoever drives the evaluation calls each invocation's target and goes on with what it answers.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/garbage_collector.hpp"
#include "core/managed_object.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/code.hpp"
#include "quillon/object.hpp"
#include "quillon/stack_frame.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class code_builder;
class ast_node;
using ast_ptr = gc_ptr<ast_node>;

// Builds a node and registers it with the collector.
template <class T, class... Args>
  requires std::derived_from<T, ast_node>
gc_ptr<T> make_node(Args&&... args) {
  return gc_new<T>(std::forward<Args>(args)...);
}

// A keyword argument of a call as written.
struct keyword_argument {
  qstring name;
  ast_ptr value;
};

// The arguments written in a call: positional nodes in source order, keyword entries sorted by
// the text of their names (each name once), and the optional star and double-star arguments. A
// well-formed list has at most 127 positional and 127 keyword arguments (the counts of the call
// instruction hold seven bits); the compiler refuses longer ones.
struct argument_spec {
  static constexpr std::size_t max_count = 127;

  argument_spec() = default;
  // Copies of the given positional nodes and nothing else.
  explicit argument_spec(const std::vector<ast_ptr>& positional) : positional(positional) {}

  // Appends a positional argument. A list that already holds more than 126 positional
  // arguments, or any keyword, star or double-star argument, is logged as "Malformed argument
  // list" (a diagnostic only: the argument is appended all the same).
  void add_positional(ast_ptr node);
  // Inserts a keyword argument at its place in name order; a name already present gets the new
  // value. Answers false when the name was already present.
  bool set_keyword(const qstring& name, ast_ptr value);

  bool has_star() const noexcept { return static_cast<bool>(star); }
  bool has_double_star() const noexcept { return static_cast<bool>(double_star); }

  // The receiver-less references, in the order the collector is given them: positional nodes,
  // keyword values, star, double star.
  void visit_references(reference_visitor visitor);

  std::vector<ast_ptr> positional;
  std::vector<keyword_argument> keywords;
  ast_ptr star;         // null when absent
  ast_ptr double_star;  // null when absent
};

class ast_node : public managed_object {
public:
  ast_node() = default;
  ast_node(const ast_node&) = delete;
  ast_node& operator=(const ast_node&) = delete;
  ~ast_node() override;

  // Direct evaluation: answers the invocation of continuation with this node's value. The base
  // throws quillon::error "ast_node::execute not implemented".
  virtual invocation execute(const gc_ptr<stack_frame>& frame, const value& continuation) const;
  // Appends the node's code to the builder.
  virtual void compile(code_builder& builder) const = 0;
  // The node that assigns value to what this node names (no op) or combines it with op first.
  // The base logs "<describe>: not a legal assignment target." at error level and throws
  // parse_error "Invalid assignment.".
  virtual ast_ptr make_assignment(const ast_ptr& value, std::optional<op> operation) const;

protected:
  // A counted pointer to this node (nodes are shared; this hands out one more reference).
  ast_ptr self() const { return ast_ptr(const_cast<ast_node*>(this)); }
};

// ---------------------------------------------------------------------------------------------
// Constants and variables

class literal_node : public ast_node {
public:
  // Refuses the invalid value: quillon::error "invalid value error", the value attached.
  explicit literal_node(const quillon::value& v);
  ~literal_node() override;

  const quillon::value& get() const noexcept { return value_; }

  void visit_references(reference_visitor visitor) override;
  invocation execute(const gc_ptr<stack_frame>& frame, const quillon::value& continuation) const override;
  void compile(code_builder& builder) const override;

private:
  quillon::value value_;
};

class global_variable_node : public ast_node {
public:
  explicit global_variable_node(std::int32_t index) : index_(index) {}
  ~global_variable_node() override;

  std::int32_t index() const noexcept { return index_; }

  invocation execute(const gc_ptr<stack_frame>& frame, const value& continuation) const override;
  void compile(code_builder& builder) const override;
  ast_ptr make_assignment(const ast_ptr& value, std::optional<op> operation) const override;

private:
  std::int32_t index_;
};

class local_variable_node : public ast_node {
public:
  explicit local_variable_node(std::int32_t slot) : slot_(slot) {}
  ~local_variable_node() override;

  std::int32_t slot() const noexcept { return slot_; }

  invocation execute(const gc_ptr<stack_frame>& frame, const value& continuation) const override;
  void compile(code_builder& builder) const override;
  ast_ptr make_assignment(const ast_ptr& value, std::optional<op> operation) const override;

private:
  std::int32_t slot_;
};

// global[index] = value; the expression's result is the value.
class global_variable_assignment_node : public ast_node {
public:
  global_variable_assignment_node(std::int32_t index, ast_ptr value);
  ~global_variable_assignment_node() override;

  std::int32_t index() const noexcept { return index_; }
  const ast_ptr& assigned() const noexcept { return value_; }

  void visit_references(reference_visitor visitor) override;
  invocation execute(const gc_ptr<stack_frame>& frame, const value& continuation) const override;
  void compile(code_builder& builder) const override;

private:
  std::int32_t index_;
  ast_ptr value_;
};

// local[slot] = value; the expression's result is the value.
class local_variable_assignment_node : public ast_node {
public:
  local_variable_assignment_node(std::int32_t slot, ast_ptr value);
  ~local_variable_assignment_node() override;

  std::int32_t slot() const noexcept { return slot_; }
  const ast_ptr& assigned() const noexcept { return value_; }

  void visit_references(reference_visitor visitor) override;
  invocation execute(const gc_ptr<stack_frame>& frame, const value& continuation) const override;
  void compile(code_builder& builder) const override;

private:
  std::int32_t slot_;
  ast_ptr value_;
};

// A new local whose slot the initializer's value fills; it lives while body (the rest of the
// enclosing block) runs.
class local_variable_declaration_node : public ast_node {
public:
  local_variable_declaration_node(ast_ptr initializer, ast_ptr body);
  ~local_variable_declaration_node() override;

  const ast_ptr& initializer() const noexcept { return initializer_; }
  const ast_ptr& body() const noexcept { return body_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr initializer_;
  ast_ptr body_;
};

// ---------------------------------------------------------------------------------------------
// Attributes, assignments to them and to items

// object.name = value; a null object means the context object.
class assignment_node : public ast_node {
public:
  assignment_node(ast_ptr object, ast_ptr value, qstring name);
  ~assignment_node() override;

  const ast_ptr& target() const noexcept { return object_; }
  const ast_ptr& assigned() const noexcept { return value_; }
  const qstring& name() const noexcept { return name_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr object_;
  ast_ptr value_;
  qstring name_;
};

// object.name op= value; the object expression is evaluated once.
class augmented_assignment_node : public ast_node {
public:
  augmented_assignment_node(ast_ptr object, ast_ptr value, qstring name, op operation);
  ~augmented_assignment_node() override;

  const ast_ptr& target() const noexcept { return object_; }
  const ast_ptr& assigned() const noexcept { return value_; }
  const qstring& name() const noexcept { return name_; }
  op operation() const noexcept { return op_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr object_;
  ast_ptr value_;
  qstring name_;
  op op_;
};

// object[index] op= value; object and index are evaluated once.
class augmented_assignment_to_item_node : public ast_node {
public:
  augmented_assignment_to_item_node(ast_ptr object, ast_ptr index, ast_ptr value, op operation);
  ~augmented_assignment_to_item_node() override;

  const ast_ptr& target() const noexcept { return object_; }
  const ast_ptr& index() const noexcept { return index_; }
  const ast_ptr& assigned() const noexcept { return value_; }
  op operation() const noexcept { return op_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr object_;
  ast_ptr index_;
  ast_ptr value_;
  op op_;
};

// object.name; a null object means the context object.
class attribute_node : public ast_node {
public:
  attribute_node(qstring name, ast_ptr object);
  ~attribute_node() override;

  const qstring& name() const noexcept { return name_; }
  const ast_ptr& target() const noexcept { return object_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;
  ast_ptr make_assignment(const ast_ptr& value, std::optional<op> operation) const override;

private:
  qstring name_;
  ast_ptr object_;
};

// ---------------------------------------------------------------------------------------------
// Calls

// receiver.method(arguments); a plain call f(x) is the method "op_call" on f, and a null
// receiver means the context object.
class method_call_node : public ast_node {
public:
  method_call_node(argument_spec arguments, ast_ptr receiver, qstring method);
  ~method_call_node() override;

  const argument_spec& arguments() const noexcept { return arguments_; }
  const ast_ptr& receiver() const noexcept { return receiver_; }
  const qstring& method() const noexcept { return method_; }

  void visit_references(reference_visitor visitor) override;
  invocation execute(const gc_ptr<stack_frame>& frame, const value& continuation) const override;
  void compile(code_builder& builder) const override;

private:
  argument_spec arguments_;
  ast_ptr receiver_;
  qstring method_;
};

// receiver[i, j, ...]: the method "op_get_item" with the index expressions as positional
// arguments. The one call that can be assigned to (it becomes "op_set_item").
class get_item_node : public method_call_node {
public:
  get_item_node(argument_spec arguments, ast_ptr receiver);
  ~get_item_node() override;

  ast_ptr make_assignment(const ast_ptr& value, std::optional<op> operation) const override;
};

// ---------------------------------------------------------------------------------------------
// Operators

class unary_expression_node : public ast_node {
public:
  unary_expression_node(ast_ptr operand, op operation);
  ~unary_expression_node() override;

  const ast_ptr& operand() const noexcept { return operand_; }
  op operation() const noexcept { return op_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr operand_;
  op op_;
};

class binary_expression_node : public ast_node {
public:
  binary_expression_node(ast_ptr left, ast_ptr right, op operation);
  ~binary_expression_node() override;

  const ast_ptr& left() const noexcept { return left_; }
  const ast_ptr& right() const noexcept { return right_; }
  op operation() const noexcept { return op_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr left_;
  ast_ptr right_;
  op op_;
};

// Short-circuit conjunction and disjunction: the result is the deciding operand's value.
class and_node : public ast_node {
public:
  and_node(ast_ptr left, ast_ptr right);
  ~and_node() override;

  const ast_ptr& left() const noexcept { return left_; }
  const ast_ptr& right() const noexcept { return right_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr left_;
  ast_ptr right_;
};

class or_node : public ast_node {
public:
  or_node(ast_ptr left, ast_ptr right);
  ~or_node() override;

  const ast_ptr& left() const noexcept { return left_; }
  const ast_ptr& right() const noexcept { return right_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr left_;
  ast_ptr right_;
};

// ---------------------------------------------------------------------------------------------
// Statements

// The if statement, and the conditional expression c ? a : b. The else branch is always there
// (a null_statement_node when the source has none).
class if_node : public ast_node {
public:
  if_node(ast_ptr condition, ast_ptr then_branch, ast_ptr else_branch);
  ~if_node() override;

  const ast_ptr& condition() const noexcept { return condition_; }
  const ast_ptr& then_branch() const noexcept { return then_; }
  const ast_ptr& else_branch() const noexcept { return else_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr condition_;
  ast_ptr then_;
  ast_ptr else_;
};

// A loop whose else part (may be null) runs when the condition fails, not after a break.
class while_node : public ast_node {
public:
  while_node(ast_ptr condition, ast_ptr body, ast_ptr else_branch);
  ~while_node() override;

  const ast_ptr& condition() const noexcept { return condition_; }
  const ast_ptr& body() const noexcept { return body_; }
  const ast_ptr& else_branch() const noexcept { return else_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr condition_;
  ast_ptr body_;
  ast_ptr else_;
};

// A loop over an iterator; the else part (may be null) runs when the iterator is exhausted.
class for_node : public ast_node {
public:
  for_node(ast_ptr iterable, ast_ptr body, ast_ptr else_branch);
  ~for_node() override;

  const ast_ptr& iterable() const noexcept { return iterable_; }
  const ast_ptr& body() const noexcept { return body_; }
  const ast_ptr& else_branch() const noexcept { return else_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr iterable_;
  ast_ptr body_;
  ast_ptr else_;
};

// body between the context's methods "enter" and "exit".
class with_node : public ast_node {
public:
  with_node(ast_ptr context, ast_ptr body);
  ~with_node() override;

  const ast_ptr& context() const noexcept { return context_; }
  const ast_ptr& body() const noexcept { return body_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr context_;
  ast_ptr body_;
};

// A block compiled into a code object of its own and started by the async instruction; captures
// are the initial values of its variables (slots 0, 1, ... of the new frame), in order.
class async_node : public ast_node {
public:
  async_node(ast_ptr body, std::vector<ast_ptr> captures);
  ~async_node() override;

  const ast_ptr& body() const noexcept { return body_; }
  const std::vector<ast_ptr>& captures() const noexcept { return captures_; }

  // Hands on only the body (the captures are nodes of the enclosing tree).
  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr body_;
  std::vector<ast_ptr> captures_;
};

// return value; a bare return carries a literal_node holding null_object().
class return_node : public ast_node {
public:
  explicit return_node(ast_ptr value);
  ~return_node() override;

  const ast_ptr& returned() const noexcept { return value_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr value_;
};

class break_node : public ast_node {
public:
  break_node() = default;
  ~break_node() override;
  void compile(code_builder& builder) const override;
};

class continue_node : public ast_node {
public:
  continue_node() = default;
  ~continue_node() override;
  void compile(code_builder& builder) const override;
};

// An expression evaluated for its effect; its value is dropped.
class expression_statement_node : public ast_node {
public:
  explicit expression_statement_node(ast_ptr expression);
  ~expression_statement_node() override;

  const ast_ptr& expression() const noexcept { return expression_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr expression_;
};

// Two statements in order; longer lists are nested pairs.
class sequence_node : public ast_node {
public:
  sequence_node(ast_ptr first, ast_ptr second);
  ~sequence_node() override;

  const ast_ptr& first() const noexcept { return first_; }
  const ast_ptr& second() const noexcept { return second_; }

  void visit_references(reference_visitor visitor) override;
  void compile(code_builder& builder) const override;

private:
  ast_ptr first_;
  ast_ptr second_;
};

// The empty statement (also an empty block).
class null_statement_node : public ast_node {
public:
  null_statement_node() = default;
  ~null_statement_node() override;
  void compile(code_builder& builder) const override;
};

// ---------------------------------------------------------------------------------------------
// The helper objects of direct evaluation: script objects, called with the value a node produced.

// Stores its argument into global[index], then continues with it.
class global_variable_assignment_helper : public object {
public:
  global_variable_assignment_helper(gc_ptr<global_table> globals, std::int32_t index, value continuation);
  ~global_variable_assignment_helper() override;

  void visit_references(reference_visitor visitor) override;
  invocation call(const argument_list& args) override;

private:
  gc_ptr<global_table> globals_;
  std::int32_t index_;
  value continuation_;
};

// Stores its argument into a local slot of the frame chain, then continues with it.
class local_variable_assignment_helper : public object {
public:
  local_variable_assignment_helper(gc_ptr<stack_frame> frame, std::int32_t slot, value continuation);
  ~local_variable_assignment_helper() override;

  void visit_references(reference_visitor visitor) override;
  invocation call(const argument_list& args) override;

private:
  gc_ptr<stack_frame> frame_;
  std::int32_t slot_;
  value continuation_;
};

// Collects the receiver and the positional arguments of a call one value at a time, then answers
// the call itself (keyword, star and double-star arguments take no part).
class method_call_helper : public object {
public:
  method_call_helper(value continuation, gc_ptr<stack_frame> frame, std::vector<ast_ptr> positional,
                     qstring method);
  ~method_call_helper() override;

  // The receiver, the continuation, the frame and the argument nodes; not the values already
  // collected in the argument list.
  void visit_references(reference_visitor visitor) override;
  invocation call(const argument_list& args) override;

private:
  value receiver_;
  value continuation_;
  gc_ptr<stack_frame> frame_;
  argument_list arguments_;
  std::vector<ast_ptr> positional_;
  std::int32_t position_ = -1;
  qstring method_;
};

// A receiver and a method name. Not callable itself (the object default).
class bound_method : public object {
public:
  bound_method(value receiver, qstring method);
  ~bound_method() override;

  const value& receiver() const noexcept { return receiver_; }
  const qstring& method() const noexcept { return method_; }

  void visit_references(reference_visitor visitor) override;

private:
  value receiver_;
  qstring method_;
};

}  // namespace fenmoor::quillon
