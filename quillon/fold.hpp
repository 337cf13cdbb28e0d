#pragma once
// Constant folding: the factories the parser calls instead of the node constructors.
//
// An expression whose operands are all constants (literal_nodes) is evaluated at once, with
// exactly the value operations the running code would use, and replaced by a literal_node; the
// folded expression never exists as a node. Variables are never constants. A call folds only when
// the called object declares the method safe to evaluate while compiling (is_constexpr_method),
// as the builtins vec, box_from_min_max, list and dict do, and has no star or double-star
// argument (those are expanded when the call runs).
//
// Errors of the value operations and of the called method propagate (the parser turns them into
// its own parse errors); a fold that fails leaves no node behind. A result of kind invalid is
// refused with "invalid value error".

#include "quillon/ast.hpp"

namespace fenmoor::quillon {

// A new literal_node holding a copy of v; "invalid value error" for the invalid value.
ast_ptr make_literal(const value& v);
ast_ptr make_bool_literal(bool b);

// left op right for op 0 to 15. Two literals fold: the arithmetic operators through the compound
// assignments on a copy of the left value, the comparisons through == and < only (ne is
// !(a == b), le is a < b || a == b, gt is b < a, ge is b < a || a == b). Anything else makes a
// binary_expression_node.
ast_ptr make_binary_expression(const ast_ptr& left, op operation, const ast_ptr& right);

// receiver.method(arguments), folded when the receiver, every positional argument and every
// keyword value are literals and the receiver's object says is_constexpr_method(method); the call
// is then made now, without an execution context. Otherwise a method_call_node.
ast_ptr make_method_call(const ast_ptr& receiver, const qstring& method, const argument_spec& arguments);

}  // namespace fenmoor::quillon
