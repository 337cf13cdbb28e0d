#pragma once
// Scene-script expressions: small trees of nodes evaluated over script values and game variables.
//
// A node is a plain value type: its type, a value (the constant, or the interned name of the
// variable, attribute or function it names) and its operands, owned by value. Construction checks
// the node's shape (a wrong shape is logged as "Expression test '%s' failed." and the node becomes
// the constant 0) and folds a foldable node whose operands are all constants into a constant.
//
// Evaluation never lets a data error escape: it is logged and the failing node yields the script
// null. Game variables are reached through the script host (script_host.hpp); calls go to the
// installed builtin handler.
//
// Saved form of one node: the type as a signed integer, the value in the script value's saved form,
// then one array of the operands in this same form.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/managed_object.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor {
class serializer;
class deserializer;
}  // namespace fenmoor

namespace fenmoor::tallow {

enum class expression_type : std::int32_t {
  constant = 0,
  variable = 1,
  get_attribute = 2,
  set_attribute = 3,
  logical_not = 4,
  pre_increment = 5,
  pre_decrement = 6,
  once = 7,
  post_increment = 8,
  post_decrement = 9,
  assign = 10,
  conditional = 11,
  add = 12,
  subtract = 13,
  multiply = 14,
  divide = 15,
  modulus = 16,
  equal = 17,
  not_equal = 18,
  less = 19,
  less_equal = 20,
  greater = 21,
  greater_equal = 22,
  logical_and = 23,
  logical_or = 24,
  index = 25,
  call = 26,
};

class expression {
public:
  // The constant integer 0.
  expression();
  // Builds, validates and folds a node (see the header comment).
  expression(std::int32_t type, const quillon::value& v, const std::vector<expression>& subexpressions = {});
  expression(expression_type type, const quillon::value& v, const std::vector<expression>& subexpressions = {});
  // The same, taking the operands over without copying them.
  expression(std::int32_t type, const quillon::value& v, std::vector<expression>&& subexpressions);
  expression(expression_type type, const quillon::value& v, std::vector<expression>&& subexpressions);
  // A constant node holding v.
  static expression make_constant(const quillon::value& v);

  expression(const expression& other) = default;
  expression(expression&& other) noexcept = default;
  expression& operator=(const expression& other);
  expression& operator=(expression&& other) noexcept = default;
  ~expression() = default;

  // The shape check; a failed test is logged and the node becomes the constant 0. True when the
  // node passed.
  bool validate();

  // The node's value; data errors are logged and yield the script null.
  quillon::value evaluate() const;
  // The values of every operand, first to last.
  quillon::argument_list evaluate_arguments() const;
  // Runs the function of that name: the installed builtin handler, else a data error.
  static quillon::value call_builtin(const qstring& name, const quillon::argument_list& args);

  bool is_constant() const noexcept { return type == static_cast<std::int32_t>(expression_type::constant); }

  // Hands every object the tree holds (in constants) to the collector's visitor.
  void visit_references(reference_visitor visitor);

  std::int32_t type;
  quillon::value v;
  std::vector<expression> subexpressions;

private:
  quillon::value evaluate_unchecked() const;
  void fold();
};

// Named expressions of zones and item types.
using property_table = std::unordered_map<qstring, expression>;

// The value of the named expression, or a copy of the default when the table has none.
quillon::value eval_property(const property_table& table, const qstring& name, const quillon::value& default_value);

// The saved form of one node.
void write_expression(serializer& out, const expression& e);
// Reads one node inline (type, value, operands) and validates it; never folds.
void read_expression(deserializer& in, expression& e);
// Replaces the list by a saved array of nodes.
void read_expressions(deserializer& in, std::vector<expression>& list);
// An array of nodes: begin-array, each node, end-array.
void write_expressions(serializer& out, const std::vector<expression>& list);

// How calls reach the functions of the scene-script language. The builtins and the game's own
// function hook install one; a call with no handler installed fails with the data error
// "Unknown function: <name>".
using builtin_handler = quillon::value (*)(const qstring& name, const quillon::argument_list& args);
void set_builtin_handler(builtin_handler handler) noexcept;
builtin_handler get_builtin_handler() noexcept;

}  // namespace fenmoor::tallow
