/*
 * Turns a call on a script function into an execution context with its arguments bound.
 * call_method and call_bound both lead to enter, which makes a context over the code and has bind
 * push one value per parameter. With a calling context the new context is handed back for the
 * interpreter to run; without one it is run on the spot. Both constructors finish the parameter
 * list before deriving the counts from it, and bind relies on that list staying unchanged.
 * serialize and the reading constructor mirror each other step by step, so a change to one needs
 * the same change in the other.
 */
#include "quillon/function.hpp"

#include <algorithm>
#include <utility>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/saved_value.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

const serializable_class_for<function> function_class("quillon::function");

// The keyword argument of that name, or null. The keyword part is sorted by name.
const value* find_keyword(const argument_list& args, const qstring& name) {
  const auto& named = args.named_arguments();
  if (named.empty()) return nullptr;
  // The search lands on the first entry not less than name, which may be the end or a different
  // name, so both are ruled out before the value is used.
  auto it = std::lower_bound(named.begin(), named.end(), name,
                             [](const argument_list::named_entry& e, const qstring& n) { return e.first < n; });
  return it != named.end() && it->first == name ? &it->second : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// function_base

function_base::function_base(deserializer& in) : object(in) {
  in.field(qstring::predefined(pn::constexpr_), is_constexpr);
}

function_base::~function_base() = default;

void function_base::serialize(serializer& out) const {
  out.field(qstring::predefined(pn::constexpr_), is_constexpr);
}

bool function_base::is_constexpr_method(const qstring& name) const {
  return is_constexpr && name.id() == pn::op_call;
}

// ---------------------------------------------------------------------------------------------
// function

function::function(parameter_list parameters, qstring further_name_1, qstring further_name_2,
                   gc_ptr<code> body, bool is_constexpr)
    : function_base(is_constexpr),
      parameters_(std::move(parameters)),
      further_names_{std::move(further_name_1), std::move(further_name_2)},
      code_(std::move(body)),
      stamp_(next_layout_stamp()) {
  count_parameters();
}

// Walks back from the last parameter while defaults are valid and stops at the first invalid one.
// With defaults valid, invalid, valid the count goes from 3 to 2 and stays there: the valid
// default in front of the invalid one does not lower it. An empty list gives 0.
void function::count_parameters() noexcept {
  parameter_count_ = parameters_.size();
  valid_defaults_from_ = parameter_count_;
  while (valid_defaults_from_ > 0 && !parameters_[valid_defaults_from_ - 1].default_value.is_invalid())
    --valid_defaults_from_;
}

// The stamp is not part of the saved data, so a loaded function draws a fresh one.
function::function(deserializer& in) : function_base(in), stamp_(next_layout_stamp()) {
  serialization_detail::decoder& dec = in.decoder();
  const qstring args = qstring::predefined(pn::args);
  in.expect_field(args);
  dec.begin_array();
  in.expect_field(args);
  dec.begin_array();
  // No parameter count is stored; the end of the array ends the list.
  while (!dec.next_is_end()) {
    parameter p;
    dec.begin_array();
    in.read(p.name);
    in.read(p.default_value);
    dec.end_array();
    parameters_.push_back(std::move(p));
  }
  dec.end_array();
  in.field(args, further_names_[0]);
  in.field(args, further_names_[1]);
  dec.end_array();
  in.field(qstring::predefined(pn::code), code_);
  count_parameters();
}

function::~function() = default;

// The constexpr flag is left at its default of false, so make_method_call does not fold calls to
// such a function unless the field is set later.
gc_ptr<function> function::make(parameter_list parameters, gc_ptr<code> body, qstring further_name_1,
                                qstring further_name_2) {
  return gc_new<function>(std::move(parameters), std::move(further_name_1), std::move(further_name_2),
                          std::move(body));
}

std::string function::describe() const {
  if (!code_) return "function without code";
  // Descriptions are written while errors are reported; a malformed loaded body must not throw.
  try {
    return code_->listing(-1);
  } catch (const std::exception&) {
    return "function with malformed code";
  }
}

// Defaults can hold objects just as the code can, so both are reported to the collector. A new
// field that holds a managed reference has to be visited here too.
void function::visit_references(reference_visitor visitor) {
  for (parameter& p : parameters_) p.default_value.visit_references(visitor);
  visitor(code_);
}

void function::serialize(serializer& out) const {
  function_base::serialize(out);
  serialization_detail::encoder& enc = out.encoder();
  const qstring args = qstring::predefined(pn::args);
  out.write_field_name(args);
  enc.begin_array();
  out.write_field_name(args);
  enc.begin_array();
  for (const parameter& p : parameters_) {
    enc.begin_array();
    out.write(p.name);
    out.write(p.default_value);
    enc.end_array();
  }
  enc.end_array();
  out.field(args, further_names_[0]);
  out.field(args, further_names_[1]);
  enc.end_array();
  out.field(qstring::predefined(pn::code), code_);
}

value function::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                            const argument_list& args) {
  if (name.id() != pn::op_call) return object::call_method(context, name, args);
  return enter(context, args, nullptr);
}

value function::call_bound(const gc_ptr<execution_context>& context, object* self, const argument_list& args) {
  // This local outlives every use of its address: enter needs it only while bind fills the
  // callee's stack.
  const value bound_self{object_ptr(self)};
  return enter(context, args, &bound_self);
}

value function::enter(const gc_ptr<execution_context>& context, const argument_list& args, const value* self) {
  if (!context) {
    // A native caller without a context of its own: run the body here, as a top-level call
    // without globals would.
    gc_ptr<execution_context> callee = make_execution_context(nullptr, code_);
    bind(*callee, args, self);
    return execution_context::run(callee);
  }
  // The function stores no globals of its own, so the callee works on those of whoever calls it.
  gc_ptr<execution_context> callee = execution_context::make_callee(context->globals, code_, context);
  bind(*callee, args, self);
  return value(object_ptr(callee));
}

void function::bind_arguments(execution_context& context, const argument_list& args) const {
  bind(context, args, nullptr);
}

void function::bind(execution_context& context, const argument_list& args, const value* self) const {
  // With self, as if the list were self followed by args: self is the first positional value.
  const auto& positional = args.positional();
  const std::size_t shift = self ? 1 : 0;
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    const parameter& p = parameters_[i];
    // A keyword does not shift the positional arguments. For parameters a and b, positional 5 and
    // keyword a=1, a gets 1, b looks at index 1 and takes its default, and 5 goes unused. In the
    // same way a keyword with the first parameter's name wins over self.
    const value* bound = find_keyword(args, p.name);
    if (!bound) {
      // This test comes before the subtraction because the indexes are unsigned: at i = 0 with
      // self, i - shift would wrap around and the default would be taken instead of self. With
      // self and positional 7, parameter 0 gets self, parameter 1 gets 7 and parameter 2 its
      // default.
      if (i < shift)
        bound = self;
      else
        bound = i - shift < positional.size() ? &positional[i - shift] : &p.default_value;
    }
    context.push(*bound);
  }
}

}  // namespace fenmoor::quillon
