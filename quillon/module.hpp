#pragma once
// Loading quillon modules: the declarations of a module text, and the class bodies in them.
//
// A module text is a list of declarations; each binds a name in the module's symbol table:
//
//   const n = e, ...;   alias n = e, ...;   the expression node itself (a literal when it folded)
//   var n = e, ...;                         a global variable: a literal value is its initial
//                                           value, anything else becomes an initialiser function
//   function n(params) { ... }              a literal of the compiled function
//   class C [: B] (; | { body })            a literal of the class; without a base the
//                                           declaration reopens an existing class C
//   singleton S [: B] (; | { body })        the class S_class and a global S made by calling it
//   import m, ...;                          m's own symbol m when it has one, else the module
//
// Class bodies hold "var n = constant;" (an instance variable), "function n(...) {...}" (a method
// with the implicit first parameter this) and "n = constant;" (a new value for an inherited
// member).
//
// Loading never runs script code: globals get their values when a global context initialises them.
// Names resolve top to bottom: a declaration sees the names declared above it, then the symbols of
// the modules it imports ("builtins" first). Module names, classes and the module itself are
// registered as named objects so that saved games can refer to them.
//
// Errors end the load with a parse_error that names the module, line and column. A load that
// failed leaves no module behind: the module is taken out of the environment's tables again, so a
// later import reads the text once more and reports the same failure instead of handing out a
// half-built module. Recoverable faults are logged at level "err": "Unknown declaration: %s",
// "Multiple definitions for symbol '%s' in module '%s'." and "Circular module import: %s".

#include <string>

#include "core/token_scanner.hpp"
#include "quillon/class.hpp"
#include "quillon/environment.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class scope;

// Creates the module of that name in the environment (environment::create_module), parses the text
// into it and answers it, marked loaded. This is the environment's module loader: import_module
// calls it for a name the environment does not know yet.
gc_ptr<module> load_module(environment& env, const qstring& name, const std::string& text);

// A class body from "{" to "}", adding its members to the class.
void parse_class_body(environment& env, const gc_ptr<class_object>& cls, token_scanner& in,
                      const scope& module_scope);

// Makes load_module the environment's module loader. Hosts call it once before their first
// import (project_environment does so in its constructor); calling it again is harmless.
void install_module_loader() noexcept;

}  // namespace fenmoor::quillon
