#pragma once
// The set-up of tests that run one script module: services started, a test environment with the
// module loader and the language's builtins, the fixture's own host objects defined, the module
// imported and a global context to evaluate in.

#include <gtest/gtest.h>

#include <string>

#include "quillon/builtins.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "quillon/module.hpp"
#include "quillon/project_environment.hpp"
#include "quillon/tests/interpreter_test_support.hpp"
#include "util/error.hpp"

namespace fenmoor::quillon::test {

class module_test_fixture : public ::testing::Test {
protected:
  // Starts the services and makes the environment; builtins the fixture adds go in after this.
  void start_environment() {
    start_services();
    env = make_environment();
    install_module_loader();
    define_language_builtins(*env);
  }
  // Imports the module of the given name and text (an import error is logged, then fails the
  // test) and makes the global context.
  void import_module(const std::string& name, const char* text) {
    env->sources[name] = text;
    try {
      env->import_module(qstring(name));
    } catch (...) {
      log_current_exception();
      throw;
    }
    globals = global_context::make(env);
  }

  value eval(const std::string& text) { return evaluate_string(*env, globals, qstring(text)); }

  gc_ptr<test_environment> env;
  gc_ptr<global_context> globals;
};

}  // namespace fenmoor::quillon::test
