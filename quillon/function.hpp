#pragma once
// Script functions and the binding of call arguments to their parameters.
//
// function_base is the base of everything scripts call as a function: script functions here and
// the native builtins. Its one field says whether a call may be evaluated while compiling
// (is_constexpr_method answers true for "op_call" only when it is set).
//
// A script function is compiled code plus a parameter list with defaults. Calling it never runs
// code directly: it answers "op_call" with a new execution context, chained to the caller, whose
// stack already holds the bound arguments (parameter i is local i), and the interpreter's driver
// runs that context. Binding, for each parameter in order: the keyword argument of its name, else
// the positional argument at its index, else its default. Surplus arguments are ignored; a
// parameter without a default that receives nothing is bound to null.
//
// Saved as "quillon::function": "constexpr", then "args" holding ["args" [[name, default]...],
// "args" further name, "args" further name], then "code".

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/managed_object.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/object.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class code;
class execution_context;

class function_base : public object {
public:
  function_base() = default;
  explicit function_base(bool is_constexpr) noexcept : is_constexpr(is_constexpr) {}
  // The reading constructor: the field "constexpr".
  explicit function_base(deserializer& in);
  ~function_base() override;

  void serialize(serializer& out) const override;
  // True for "op_call" when the function is constexpr.
  bool is_constexpr_method(const qstring& name) const override;

  bool is_constexpr = false;
};

class function : public function_base {
public:
  struct parameter {
    qstring name;
    value default_value;  // null_object() for a parameter written without a default
  };
  using parameter_list = std::vector<parameter>;

  // The parser's signature (parameters and the two further names, which it leaves empty) and the
  // compiled body. Use make, which registers the function with the collector.
  function(parameter_list parameters, qstring further_name_1, qstring further_name_2,
           gc_ptr<code> body, bool is_constexpr = false);
  explicit function(deserializer& in);
  ~function() override;

  static gc_ptr<function> make(parameter_list parameters, gc_ptr<code> body,
                               qstring further_name_1 = qstring(), qstring further_name_2 = qstring());

  // The listing of the code, no instruction marked.
  std::string describe() const override;
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // "op_call": a new context for the body, chained to the caller, its arguments bound; the answer
  // holds the context. Without a calling context (a native caller that has none) the body runs at
  // once, without globals, and its result is the answer. Other names: the object defaults.
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;

  // Appends one value per parameter to the context's stack (see the header comment); a bound
  // invalid value fails with "invalid value error".
  void bind_arguments(execution_context& context, const argument_list& args) const;
  // call_method with "op_call" and an argument list of self followed by args (a method bound to an
  // instance), without building that list.
  value call_bound(const gc_ptr<execution_context>& context, object* self, const argument_list& args);

  const parameter_list& parameters() const noexcept { return parameters_; }
  std::size_t parameter_count() const noexcept { return parameter_count_; }
  // The fewest positional arguments with which every default that binding uses is valid (the
  // interpreter's direct calls bind only then).
  std::size_t valid_defaults_from() const noexcept { return valid_defaults_from_; }
  // Never filled by binding; when one is not empty the compiler reserves a local slot for it after
  // the parameters.
  const qstring& further_name_1() const noexcept { return further_names_[0]; }
  const qstring& further_name_2() const noexcept { return further_names_[1]; }
  const gc_ptr<code>& body() const noexcept { return code_; }
  // A number no other function of this run carries (never 0): what was learnt about binding this
  // function's parameters stays right while it is met again under the same stamp.
  std::uint64_t stamp() const noexcept { return stamp_; }

private:
  // Sets the two counts from the parameters, which never change afterwards.
  void count_parameters() noexcept;
  // "op_call" with args, preceded by self when it is given (a method bound to an instance).
  value enter(const gc_ptr<execution_context>& context, const argument_list& args, const value* self);
  // bind_arguments, with self as the first positional value when it is given.
  void bind(execution_context& context, const argument_list& args, const value* self) const;

  parameter_list parameters_;
  std::size_t parameter_count_ = 0;
  std::size_t valid_defaults_from_ = 0;
  qstring further_names_[2];
  gc_ptr<code> code_;
  std::uint64_t stamp_;
};

}  // namespace fenmoor::quillon
