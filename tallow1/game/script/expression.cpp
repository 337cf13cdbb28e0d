/*
 * Evaluates script expressions held as trees, where a node is a type number, a value (a constant
 * or a name) and operand nodes. Construction checks a node's shape and folds it when its operands
 * are constants; loading checks but does not fold. Evaluation descends through evaluate(), which
 * stops a data_error at the node that raised it, so the parent goes on with the null object.
 * Variables live outside the tree, and function calls go to one installed handler that the
 * expressions share.
 */
#include "tallow1/game/script/expression.hpp"

#include <string>
#include <utility>

#include "core/serialization/serializer.hpp"
#include "quillon/error.hpp"
#include "quillon/list.hpp"
#include "quillon/object.hpp"
#include "quillon/saved_value.hpp"
#include "tallow1/game/script/script_error_log.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

using quillon::value;

namespace {

builtin_handler installed_builtins = nullptr;

constexpr std::int32_t t(expression_type e) { return static_cast<std::int32_t>(e); }

// Admits nodes whose result depends on nothing but their operands. Because of the range test, a
// type numbered between add and index is folded too, so one that reads or changes outside state
// must not be placed there.
bool is_foldable(std::int32_t type) {
  return type == t(expression_type::logical_not) || type == t(expression_type::conditional) ||
         (type >= t(expression_type::add) && type <= t(expression_type::index));
}

[[noreturn]] void fail_with_value(const char* message, const value& v) {
  FENMOOR_THROW(quillon::error(message) << quillon::value_info(v));
}

}  // namespace

expression::expression() : type(0), v(std::int32_t{0}) {}

expression::expression(std::int32_t type_, const value& value_, const std::vector<expression>& subs)
    : type(type_), v(value_), subexpressions(subs) {
  // Checked first because folding evaluates the node, and evaluation indexes the operands without
  // testing their number.
  if (validate()) fold();
}

expression::expression(expression_type type_, const value& value_, const std::vector<expression>& subs)
    : expression(static_cast<std::int32_t>(type_), value_, subs) {}

expression::expression(std::int32_t type_, const value& value_, std::vector<expression>&& subs)
    : type(type_), v(value_), subexpressions(std::move(subs)) {
  if (validate()) fold();
}

expression::expression(expression_type type_, const value& value_, std::vector<expression>&& subs)
    : expression(static_cast<std::int32_t>(type_), value_, std::move(subs)) {}

expression expression::make_constant(const value& v) { return expression(expression_type::constant, v); }

expression& expression::operator=(const expression& other) {
  if (this != &other) {
    // Copy first: `other` may live inside this node's own operands.
    expression copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool expression::validate() {
  const char* failed = nullptr;
  const bool empty = subexpressions.empty();
  const std::size_t count = subexpressions.size();
  const bool named = v.is_qstring();
  const bool no_value = v.is_invalid();
  switch (type) {
    case 0:
      if (!empty) failed = "this->subexpressions.empty()";
      break;
    case 1: case 5: case 6: case 7: case 8: case 9:
      if (!empty) failed = "this->subexpressions.empty()";
      else if (!named) failed = "this->v.get_type() == value_type::qstring";
      break;
    case 2: case 10:
      if (count != 1) failed = "this->subexpressions.size() == 1";
      else if (!named) failed = "this->v.get_type() == value_type::qstring";
      break;
    case 3:
      if (count != 2) failed = "this->subexpressions.size() == 2";
      else if (!named) failed = "this->v.get_type() == value_type::qstring";
      break;
    case 4:
      if (!no_value) failed = "!this->v.is_valid()";
      else if (count != 1) failed = "this->subexpressions.size() == 1";
      break;
    case 11:
      if (count != 3) failed = "this->subexpressions.size() == 3";
      else if (!no_value) failed = "!this->v.is_valid()";
      break;
    case 26:
      if (!named) failed = "this->v.get_type() == value_type::qstring";
      break;
    default:
      if (type >= 12 && type <= 25) {
        if (count != 2) failed = "this->subexpressions.size() == 2";
        else if (!no_value) failed = "!this->v.is_valid()";
      } else {
        failed = "!\"Illegal expression type\"";
      }
      break;
  }
  if (!failed) return true;
  log(log_level::err, "Expression test '%s' failed.", failed);
  // A rejected node becomes the constant 0 instead of disappearing, so its parent still has the
  // operand count it needs.
  type = 0;
  v = value(std::int32_t{0});
  subexpressions.clear();
  return false;
}

void expression::fold() {
  if (!is_foldable(type)) return;
  // Operands built by the constructors are folded already, so looking one level down is enough: in
  // 2 + 3 * 4 the product is 12 by now, and the sum becomes 14.
  for (const expression& e : subexpressions)
    if (!e.is_constant()) return;
  // Taken before the node is cleared, since evaluation needs the type and the operands. A
  // data_error here is reported once, at construction, and the null object becomes the constant.
  value result = evaluate();
  type = 0;
  subexpressions.clear();
  v = std::move(result);
}

value expression::evaluate() const {
  try {
    return evaluate_unchecked();
  } catch (const data_error& e) {
    report_script_error(e);
    return quillon::null_object();
  }
}

quillon::argument_list expression::evaluate_arguments() const {
  quillon::argument_list args;
  // Arguments are evaluated from left to right, and one that fails with a data_error is still
  // passed, as the null object, so the positions of the others do not shift.
  for (const expression& e : subexpressions) args.push_back(e.evaluate());
  return args;
}

value expression::call_builtin(const qstring& name, const quillon::argument_list& args) {
  // When a call node raises this, that node's own evaluate() catches it, and the call yields the
  // null object.
  if (!installed_builtins) FENMOOR_THROW(data_error("Unknown function: " + name.text()));
  return installed_builtins(name, args);
}

value expression::evaluate_unchecked() const {
  const auto& ops = subexpressions;
  switch (static_cast<expression_type>(type)) {
    case expression_type::constant:
      return v;
    case expression_type::variable:
      return get_game_var(v.to_qstring());
    case expression_type::get_attribute: {
      const value target = ops[0].evaluate();
      return target.to_non_null_object_ptr()->get_attribute(v.to_qstring());
    }
    case expression_type::set_attribute: {
      const value target = ops[0].evaluate();
      const value assigned = ops[1].evaluate();
      target.to_non_null_object_ptr()->set_attribute(v.to_qstring(), assigned);
      return assigned;
    }
    case expression_type::logical_not:
      return value(!ops[0].evaluate());
    case expression_type::pre_increment:
      return ++get_game_var(v.to_qstring());
    case expression_type::pre_decrement:
      return --get_game_var(v.to_qstring());
    case expression_type::once: {
      value& var = get_game_var(v.to_qstring());
      // From 0, the first evaluation makes the variable 1 and answers that; later ones answer
      // false until something makes the variable falsy again.
      if (!var) return ++var;
      return value(false);
    }
    case expression_type::post_increment: {
      value& var = get_game_var(v.to_qstring());
      // A copy, because var refers to the variable itself: from 5 this answers 5 and leaves 6
      // behind.
      value before = var;
      ++var;
      return before;
    }
    case expression_type::post_decrement: {
      value& var = get_game_var(v.to_qstring());
      value before = var;
      --var;
      return before;
    }
    case expression_type::assign: {
      value assigned = ops[0].evaluate();
      // Look the variable up only now: evaluating the operand may have added variables.
      value& var = get_game_var(v.to_qstring());
      var = std::move(assigned);
      return var;
    }
    case expression_type::conditional:
      // Only the chosen branch is evaluated, so side effects in the other one do not happen.
      return !ops[0].evaluate() ? ops[2].evaluate() : ops[1].evaluate();
    case expression_type::add:
    case expression_type::subtract:
    case expression_type::multiply:
    case expression_type::divide:
    case expression_type::modulus: {
      // The right operand goes first, which shows when operands have side effects: with x at 5, x
      // - x++ takes 5 on the right, then reads 6 on the left and gives 1. The comparisons below
      // keep the same order.
      const value right = ops[1].evaluate();
      value left = ops[0].evaluate();
      switch (static_cast<expression_type>(type)) {
        case expression_type::add: left += right; break;
        case expression_type::subtract: left -= right; break;
        case expression_type::multiply: left *= right; break;
        case expression_type::divide: left /= right; break;
        default: left %= right; break;
      }
      return left;
    }
    case expression_type::equal:
    case expression_type::not_equal:
    case expression_type::less:
    case expression_type::less_equal:
    case expression_type::greater:
    case expression_type::greater_equal: {
      const value right = ops[1].evaluate();
      const value left = ops[0].evaluate();
      switch (static_cast<expression_type>(type)) {
        case expression_type::equal: return value(left == right);
        case expression_type::not_equal: return value(!(left == right));
        case expression_type::less: return value(left < right);
        case expression_type::less_equal: return value(left < right || left == right);
        case expression_type::greater: return value(right < left);
        default: return value(right < left || left == right);
      }
    }
    case expression_type::logical_and:
      // The right side is evaluated only when the left does not settle the result, and the answer
      // is a boolean, not the operand: 0 && f() gives false without calling f.
      if (!ops[0].evaluate()) return value(false);
      return value(!!ops[1].evaluate());
    case expression_type::logical_or:
      if (!!ops[0].evaluate()) return value(true);
      return value(!!ops[1].evaluate());
    case expression_type::index: {
      const value list_value = ops[0].evaluate();
      const value index_value = ops[1].evaluate();
      const std::int32_t i = index_value.to_int();
      const auto list = list_value.to_non_null_ptr<quillon::list_object>();
      // A list of 3 accepts 0 to 2, while -1 and 3 fail. Negative indexes are refused before the
      // cast to an unsigned size, and the error carries the list, not the index.
      if (i < 0 || static_cast<std::size_t>(i) >= list->size()) fail_with_value("list access out of range", list_value);
      return list->elements()[static_cast<std::size_t>(i)];
    }
    case expression_type::call: {
      // Done before the handler is looked at, so side effects of the arguments happen even when no
      // handler is installed.
      const quillon::argument_list args = evaluate_arguments();
      return call_builtin(v.to_qstring(), args);
    }
  }
  return value(std::int32_t{0});
}

void expression::visit_references(reference_visitor visitor) {
  v.visit_references(visitor);
  for (expression& e : subexpressions) e.visit_references(visitor);
}

value eval_property(const property_table& table, const qstring& name, const value& default_value) {
  const auto it = table.find(name);
  // The default stands in only for a missing property; one whose expression fails with a
  // data_error gives the null object.
  if (it == table.end()) return default_value;
  return it->second.evaluate();
}

namespace {

// Type, value and operands, without validation.
void read_node(deserializer& in, expression& e) {
  std::int32_t type = 0;
  in.read(type);
  value v;
  in.read(v);
  // Set directly, bypassing the constructors, so this node is neither checked nor folded yet. Its
  // operands are read through read_expression and so are checked before their parent.
  e.type = type;
  e.v = std::move(v);
  read_expressions(in, e.subexpressions);
}

}  // namespace

void write_expression(serializer& out, const expression& e) {
  out.write(e.type);
  out.write(e.v);
  write_expressions(out, e.subexpressions);
}

void write_expressions(serializer& out, const std::vector<expression>& list) {
  out.encoder().begin_array();
  for (const expression& e : list) write_expression(out, e);
  out.encoder().end_array();
}

void read_expression(deserializer& in, expression& e) {
  read_node(in, e);
  // Without a fold here, a saved sum of two constants stays a sum and is computed at each
  // evaluation.
  e.validate();
}

void read_expressions(deserializer& in, std::vector<expression>& list) {
  list.clear();
  in.decoder().begin_array();
  while (!in.decoder().next_is_end()) {
    expression node;
    read_expression(in, node);
    list.push_back(std::move(node));
  }
  in.decoder().end_array();
}

// Null removes the handler, and calls then fail as unknown functions.
void set_builtin_handler(builtin_handler handler) noexcept { installed_builtins = handler; }
builtin_handler get_builtin_handler() noexcept { return installed_builtins; }

}  // namespace fenmoor::tallow
