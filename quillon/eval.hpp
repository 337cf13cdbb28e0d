#pragma once
// Evaluating a short piece of quillon source held as data (the scene scripts' eval, spawn codes).
//
// The text is compiled once per environment as one expression (assignments and the conditional
// operator allowed) against the environment's eval_module, whose imports are "builtins" and every
// module loaded so far; the compiled code is kept in the environment's eval_cache under the
// interned text. Each call then runs the code in a new execution context over the given global
// context. Tokens after the first complete expression are not examined.
//
// Parse errors name the file "<string>" with the line and column of the offending token and leave
// nothing in the cache; script errors of the run propagate with the code still cached.

#include "quillon/environment.hpp"
#include "quillon/global_context.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

// The value of the expression, or whatever the run hands back (the invalid value when the script
// suspended inside a call).
value evaluate_string(environment& env, const gc_ptr<global_context>& globals, const qstring& text);

}  // namespace fenmoor::quillon
