#include "quillon/fold.hpp"

#include <utf8.h>

#include "quillon/parser_support.hpp"

namespace fenmoor::quillon {

using parser_detail::as_literal;

ast_ptr make_literal(const value& v) { return make_node<literal_node>(v); }

ast_ptr make_bool_literal(bool b) { return make_literal(value(b)); }

namespace {

// The folded operation of two literals, or null when the operation is not folded.
ast_ptr fold_binary(const literal_node& l, op operation, const literal_node& r) {
  value a = l.get();
  const value& b = r.get();
  switch (operation) {
    case op::add: a += b; return make_literal(a);
    case op::subtract: a -= b; return make_literal(a);
    case op::multiply: a *= b; return make_literal(a);
    case op::divide: a /= b; return make_literal(a);
    case op::mod: a %= b; return make_literal(a);
    case op::bit_or: a |= b; return make_literal(a);
    case op::bit_and: a &= b; return make_literal(a);
    case op::bit_xor: a ^= b; return make_literal(a);
    case op::left_shift: a <<= b; return make_literal(a);
    case op::right_shift: a >>= b; return make_literal(a);
    // Only == and < are primitives; the other comparisons are made from them exactly as the
    // comparison instructions make them.
    case op::eq: return make_bool_literal(a == b);
    case op::ne: return make_bool_literal(!(a == b));
    case op::lt: return make_bool_literal(a < b);
    case op::le: return make_bool_literal(a < b || a == b);
    case op::gt: return make_bool_literal(b < a);
    case op::ge: return make_bool_literal(b < a || a == b);
    default: return nullptr;
  }
}

}  // namespace

ast_ptr make_binary_expression(const ast_ptr& left, op operation, const ast_ptr& right) {
  const literal_node* l = as_literal(left);
  const literal_node* r = as_literal(right);
  if (l && r && static_cast<std::uint8_t>(operation) <= static_cast<std::uint8_t>(op::ge)) {
    try {
      if (ast_ptr folded = fold_binary(*l, operation, *r)) return folded;
    } catch (const utf8::exception&) {
      // A literal may hold bytes that are not UTF-8 (the lexer keeps a string's bytes as written);
      // an operation that needs its text form, such as "%s" % it, fails as the language's own
      // error rather than with the UTF-8 library's.
      FENMOOR_THROW(error("string is not valid UTF-8"));
    }
  }
  return make_node<binary_expression_node>(left, right, operation);
}

ast_ptr make_method_call(const ast_ptr& receiver, const qstring& method, const argument_spec& arguments) {
  if (const literal_node* target = as_literal(receiver)) {
    argument_list args;
    bool constant = true;
    for (const ast_ptr& p : arguments.positional) {
      const literal_node* l = as_literal(p);
      if (!l) {
        constant = false;
        break;
      }
      args.push_back(l->get());
    }
    if (constant) {
      for (const keyword_argument& k : arguments.keywords) {
        const literal_node* l = as_literal(k.value);
        if (!l) {
          constant = false;
          break;
        }
        args.named(k.name) = l->get();
      }
    }
    // A call with star or double-star arguments is never folded: those arguments are expanded
    // when the call runs, and folding would drop them.
    if (constant && !arguments.star && !arguments.double_star) {
      const object_ptr called = target->get().to_object_ptr();
      if (called && called->is_constexpr_method(method))
        return make_literal(target->get().call_method(gc_ptr<execution_context>(), method, args));
    }
  }
  return make_node<method_call_node>(arguments, receiver, method);
}

}  // namespace fenmoor::quillon
