// Module declarations, loading and imports, and evaluating source text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quillon/class.hpp"
#include "quillon/eval.hpp"
#include "quillon/function.hpp"
#include "quillon/global_context.hpp"
#include "quillon/module.hpp"
#include "quillon/project_environment.hpp"
#include "util/fs/path.hpp"
#include "quillon/tests/parser_test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::as;
using test::is;
using test::literal_value;

class module_test : public ::testing::Test {
protected:
  // Builds a fresh environment for each test. It has to exist before the language builtins can be
  // defined in it.
  void SetUp() override {
    env = test::make_environment();
    install_module_loader();
    define_language_builtins(*env);
  }

  // Setting a name again replaces its text. That takes effect for a module not loaded yet,
  // including one whose earlier load failed.
  void source(const std::string& name, const std::string& text) { env->sources[name] = text; }
  gc_ptr<module> import(const char* name) { return env->import_module(qstring(name)); }
  test::failure import_fails(const char* name) {
    return test::fails([&] { import(name); });
  }

  // Looks only in the module's own symbol table, not in its imports, and gives a null pointer when
  // the name is absent.
  ast_ptr symbol(const gc_ptr<module>& m, const char* name) {
    auto it = m->symbols.find(qstring(name));
    return it == m->symbols.end() ? ast_ptr() : it->second;
  }
  gc_ptr<class_object> class_of(const gc_ptr<module>& m, const char* name) {
    return literal_value(symbol(m, name)).to_ptr<class_object>();
  }
  // The globals entry of a variable symbol.
  const environment::global_variable* global_of(const gc_ptr<module>& m, const char* name) {
    auto* g = as<global_variable_node>(symbol(m, name));
    // Points at the entry inside env->globals, not at a copy. A symbol that is missing or is no
    // global variable gives null.
    return g ? &env->globals.at(static_cast<std::size_t>(g->index())) : nullptr;
  }

  // Without a global context this serves arithmetic, constants and functions. Tests that read
  // variables or singletons pass one made by global_context::make.
  value eval(const char* text, const gc_ptr<global_context>& globals = nullptr) {
    return evaluate_string(*env, globals, qstring(text));
  }

  gc_ptr<test::test_environment> env;
};

// --- imports ---

TEST_F(module_test, a_module_is_loaded_once_and_registered) {
  source("main", "const answer = 6 * 7;");
  gc_ptr<module> m = import("main");
  EXPECT_TRUE(m->loaded);
  EXPECT_EQ(import("main"), m);
  // The second import is answered from the registered module, so the source is read only once.
  EXPECT_EQ(env->source_reads, 1);
  // The product is computed while loading: the symbol is already the literal 42, with nothing left
  // to run.
  EXPECT_TRUE(literal_value(symbol(m, "answer")) == value(42));
  EXPECT_EQ(env->named_objects.at(qstring("quillon:main")), object_ptr(m));
  ASSERT_FALSE(m->imports.empty());
  // The builtins are imported without being asked for, and ahead of any other module.
  EXPECT_EQ(m->imports[0], env->builtins);
  ASSERT_EQ(env->eval_module->imports.size(), 2u);
  // Each loaded module is also added to the imports of eval_module, which is how evaluated text
  // finds its names.
  EXPECT_EQ(env->eval_module->imports[1], m);
}

// Loading a stops at its import to load b, whose own import of a is answered with the half-loaded
// module. Only the names above that import exist at that moment.
TEST_F(module_test, circular_imports_see_what_was_declared_above_the_import) {
  source("a", "const before = 1;\nimport b;\nconst after = 2;");
  source("b", "import a;\nconst seen = a.before;\nfunction late() { return after; }");
  test::log_lines log;
  const test::failure f = import_fails("a");
  // b's function cannot name "after": a had not declared it when b was loaded.
  EXPECT_EQ(f.message, "Unable to resolve name: 'after'");
  EXPECT_EQ(f.file, "b");
  EXPECT_EQ(f.line, 3);
  // The circle itself is only logged; the load failed because of the unresolved name.
  EXPECT_EQ(log.count(log_level::err, "Circular module import: a"), 1);

  // This b uses nothing declared below the import, so the same circle now loads. It also names
  // before without the "a." prefix.
  source("b", "import a;\nconst seen = before;");
  gc_ptr<module> a = import("a");
  gc_ptr<module> b = env->modules.at(qstring("b"));
  EXPECT_TRUE(literal_value(symbol(b, "seen")) == value(1));
  // The symbol a in b is the module a (a declares no symbol named a).
  EXPECT_EQ(literal_value(symbol(b, "a")).to_object_ptr(), object_ptr(a));
  EXPECT_EQ(literal_value(symbol(a, "b")).to_object_ptr(), object_ptr(b));
}

TEST_F(module_test, importing_a_module_that_declares_its_own_name) {
  source("shapes", "class shapes : object { var sides = 0; }");
  source("main", "import shapes;");
  gc_ptr<module> m = import("main");
  // The imported name stands for the class and not for the module, because the module declares a
  // symbol of its own name.
  EXPECT_TRUE(class_of(m, "shapes"));
  EXPECT_EQ(class_of(m, "shapes"), class_of(env->modules.at(qstring("shapes")), "shapes"));
}

// --- declarations ---

TEST_F(module_test, variables_constants_and_initialisers) {
  source("m",
         "var x = 1, y = x + 1;\n"
         "var v = v;\n"
         "const limit = 10, twice = limit * 2;\n"
         "alias first = x;\n"
         "var pick = x > 0 ? 'pos' : 'neg';\n");
  gc_ptr<module> m = import("m");
  const auto* x = global_of(m, "x");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->name.text(), "m.x");
  // A constant initial value is stored directly, so no initialiser is needed.
  EXPECT_TRUE(x->initial_value == value(1));
  EXPECT_FALSE(x->initializer);
  const auto* y = global_of(m, "y");
  ASSERT_TRUE(y);
  EXPECT_EQ(y->name.text(), "m.y");
  // y depends on a variable, so its value is unknown while loading. It starts as the null object
  // and gets a function that computes it later.
  EXPECT_TRUE(y->initial_value.is_null_object());
  EXPECT_TRUE(dynamic_cast<function*>(y->initializer.get()));
  ASSERT_TRUE(global_of(m, "v"));
  EXPECT_TRUE(global_of(m, "v")->initializer);
  EXPECT_TRUE(literal_value(symbol(m, "twice")) == value(20));
  // An alias is bound to the same node as the variable, not to a copy of its value.
  EXPECT_EQ(symbol(m, "first"), symbol(m, "x"));

  // Running the initialisers.
  gc_ptr<global_context> g = global_context::make(env);
  // Making the global context ran the initialisers: x is 1, so y becomes 2.
  EXPECT_TRUE(eval("y", g) == value(2));
  EXPECT_TRUE(eval("pick", g) == value(qstring("pos")));
  // v reads itself while it still holds the null object, so null is what it keeps.
  EXPECT_TRUE(eval("v", g).is_null_object());
}

TEST_F(module_test, functions_and_redefinitions) {
  source("m",
         "function g() { return 1; }\n"
         "function g() { return 2; }\n"
         "function fact(n) { return n <= 1 ? 1 : n * helper(n - 1); }\n");
  source("helpers", "function helper(n) { return n; }");
  // Collects the log, because a second definition is reported there and does not stop the load.
  test::log_lines log;
  // A function cannot name itself: its symbol is bound after the body.
  EXPECT_EQ(import_fails("m").message, "Unable to resolve name: 'helper'");
  EXPECT_EQ(log.count(log_level::err, "Multiple definitions for symbol 'g' in module 'm'."), 1);

  source("m",
         "import helpers;\n"
         "function g() { return 1; }\n"
         "function g() { return 2; }\n"
         "function fact(n) { return n <= 1 ? 1 : n * helper(n - 1); }\n");
  import("m");
  // The later definition replaces the earlier one.
  EXPECT_TRUE(eval("g()") == value(2));
  // helper returns its argument unchanged and does not recurse, so the result is 5 * 4 = 20 and
  // not 120.
  EXPECT_TRUE(eval("fact(5)") == value(20));
}

TEST_F(module_test, classes_subclasses_and_reopening) {
  source("base", "function name_of(a) { return a.name; }\n"
                 "class animal : object { var legs = 4; var name = 'x'; function describe() { return name_of(this); } }");
  // bird assigns the inherited legs and declares hp itself. The next two lines reopen animal, once
  // with a new method and once without a body.
  source("m",
         "import base;\n"
         "const max_hp = 30;\n"
         "class bird : animal { legs = 2; var hp = max_hp; function fly() { return this.legs * 10; } }\n"
         "class animal { function sound() { return 'noise'; } }\n"
         "class animal;\n"
         "singleton keeper : object { var count = 3; }\n");
  gc_ptr<module> m = import("m");
  gc_ptr<class_object> bird = class_of(m, "bird");
  ASSERT_TRUE(bird);
  EXPECT_TRUE(bird->find_member(qstring("legs")).val == value(2));
  EXPECT_EQ(bird->find_member(qstring("hp")).storage, class_member_storage_class::instance_variable);
  EXPECT_TRUE(bird->find_member(qstring("hp")).val == value(30));
  EXPECT_EQ(bird->find_member(qstring("fly")).storage, class_member_storage_class::method);
  // Reopening adds to the very class of the base module, and names it once more.
  gc_ptr<class_object> animal = class_of(env->modules.at(qstring("base")), "animal");
  EXPECT_EQ(class_of(m, "animal"), animal);
  EXPECT_TRUE(animal->has_member(qstring("sound")));
  EXPECT_FALSE(bird->has_member(qstring("sound")));  // derived before the reopening
  EXPECT_EQ(env->named_objects.at(qstring("quillon:base.animal")), object_ptr(animal));
  EXPECT_EQ(env->named_objects.at(qstring("quillon:m.animal")), object_ptr(animal));
  // Both registered names lead to the class, but the reverse table holds one name per object, and
  // the latest one wins.
  EXPECT_EQ(env->object_names.at(object_ptr(animal)).text(), "quillon:m.animal");
  EXPECT_EQ(env->named_objects.at(qstring("quillon:m.bird")), object_ptr(bird));

  // The singleton: its class under keeper_class, the global m.keeper made by calling it.
  gc_ptr<class_object> keeper_class = class_of(m, "keeper_class");
  ASSERT_TRUE(keeper_class);
  EXPECT_EQ(env->named_objects.at(qstring("quillon:m.keeper_class")), object_ptr(keeper_class));
  const auto* keeper = global_of(m, "keeper");
  ASSERT_TRUE(keeper);
  EXPECT_EQ(keeper->name.text(), "m.keeper");
  // The initialiser is the class itself, so the single instance is made by calling it when a
  // global context is built.
  EXPECT_EQ(keeper->initializer, object_ptr(keeper_class));

  gc_ptr<global_context> g = global_context::make(env);
  EXPECT_TRUE(eval("keeper.count", g) == value(3));
  // The method reads the value 2 that bird gave to legs, so 2 * 10 = 20; the inherited 4 would
  // give 40.
  EXPECT_TRUE(eval("bird().fly()", g) == value(20));
  // The keyword argument replaces the default 'x'. describe is inherited and calls name_of, which
  // was resolved in the base module.
  EXPECT_TRUE(eval("bird(:name 'tweety').describe()", g) == value(qstring("tweety")));
}

TEST_F(module_test, declaration_errors) {
  struct row {
    const char* text;
    // A leading '*' means that only the end of the message is compared, since the text before it
    // varies.
    const char* message;
    // Zero marks an error without a source position; the message column then holds the file name
    // to expect.
    int line;
    int column;
  };
  // Lines and columns count from 1: in "class C;" the name is at column 7. A class without a body
  // must name one that already exists. A singleton without a body looks for its name with "_class"
  // added, hence 's_class'.
  const row rows[] = {
      {"class C;", "Unable to resolve name: 'C'", 1, 7},
      {"const C = 5;\nclass C;", "Not a class: C", 2, 7},
      {"var B = 5;\nclass C : B;", "Not a class: B", 2, 11},
      // A base that is a constant of another kind fails in the conversion to a class.
      {"const B = 5;\nclass C : B;", "type error: not an object of type N7fenmoor7quillon12class_objectE", 2, 11},
      {"class C : nothing;", "Unable to resolve name: 'nothing'", 1, 11},
      {"singleton s;", "Unable to resolve name: 's_class'", 1, 11},
      {"foo bar;", "expected word", 1, 8},
      {"class C : object { var hp = max_hp; }", "Unable to resolve name: 'max_hp'", 1, 29},
      {"var max_hp = 3;\nclass C : object { var hp = max_hp; }", "initial variable value must be constant", 2, 35},
      {"class C : object { speed = 3; }", "*: writable attribute not found: speed", 1, 20},
      {"class C : object {\n on hit { } }", "event handlers not supported yet", 2, 2},
      {"class C : object { var a = 1; function a() { } }", "Name collision.", 1, 31},
      {"class C : object { var a = 1;", "expected symbol '}'", 1, 29},
      {"function f() { return f(); }", "Unable to resolve name: 'f'", 1, 23},
      {"import nowhere;", "nowhere", 0, 0},
      {"var x = ;", "expected word", 1, 9},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // Every row reuses the name m, which works because a failed load leaves no module registered
    // under it.
    source("m", r.text);
    test::log_lines log;
    const test::failure f = import_fails("m");
    EXPECT_TRUE(f.thrown);
    if (r.message[0] == '*') {
      EXPECT_TRUE(f.message.ends_with(r.message + 1)) << f.message;  // after the class's description
    } else if (r.line) {
      EXPECT_EQ(f.message, r.message);
    }
    if (r.line) {
      EXPECT_EQ(f.file, "m");
      EXPECT_EQ(f.line, r.line);
      EXPECT_EQ(f.column, r.column);
    } else {
      EXPECT_EQ(f.file, r.message);  // file_not_found names the missing module
    }
  }
  source("m", "foo bar;");
  test::log_lines log;
  import_fails("m");
  // Unknown words are logged and skipped one at a time. After foo and bar the parser meets the
  // semicolon at column 8, which is not a word, and only then fails.
  EXPECT_EQ(log.count(log_level::err, "Unknown declaration: foo"), 1);
  EXPECT_EQ(log.count(log_level::err, "Unknown declaration: bar"), 1);
}

TEST_F(module_test, a_failed_load_leaves_no_half_built_module) {
  source("broken", "const ok = 1;\nconst bad = ;");
  source("main", "import broken;");
  const test::failure first = import_fails("main");
  EXPECT_EQ(first.message, "expected word");
  EXPECT_EQ(first.file, "broken");
  // Both modules must go: the one with the error and the one that was importing it.
  EXPECT_FALSE(env->modules.contains(qstring("broken")));
  EXPECT_FALSE(env->modules.contains(qstring("main")));
  EXPECT_FALSE(env->named_objects.contains(qstring("quillon:broken")));
  // Only the builtins remain, so evaluated text cannot find names of a module that failed.
  EXPECT_EQ(env->eval_module->imports.size(), 1u);

  // A later import reports the original failure again instead of answering the broken module.
  test::log_lines log;
  const test::failure again = import_fails("broken");
  EXPECT_EQ(again.message, first.message);
  EXPECT_EQ(again.line, 2);
  // A module left registered after its failure would be taken for one still loading and reported
  // as circular.
  EXPECT_EQ(log.count(log_level::err, "Circular module import: broken"), 0);

  // Once the text is mended the module loads.
  source("broken", "const ok = 1;\nconst bad = 2;");
  EXPECT_TRUE(import("main")->loaded);
}

// --- evaluating source text ---

TEST_F(module_test, evaluate_string_compiles_each_text_once) {
  source("first", "const shared = 'first'; const only_first = 1;");
  // Both modules declare shared, and this one also declares a name that the builtins have, so the
  // search order can be seen from the results.
  source("second", "const shared = 'second'; const abs = 'shadow';");
  import("first");
  import("second");

  EXPECT_TRUE(eval("1 + 2") == value(3));
  EXPECT_EQ(env->eval_cache.size(), 1u);
  const gc_ptr<code> compiled = env->eval_cache.at(qstring("1 + 2"));
  EXPECT_TRUE(eval("1 + 2") == value(3));
  // The cache is keyed by the exact text, and the second evaluation finds the same code object.
  EXPECT_EQ(env->eval_cache.at(qstring("1 + 2")), compiled);

  // Trailing tokens are ignored.
  EXPECT_TRUE(eval("only_first 2") == value(1));
  // builtins first, then the modules in creation order.
  EXPECT_TRUE(eval("shared") == value(qstring("first")));
  // The builtin is found before the string of the same name in second, so the call works.
  EXPECT_TRUE(eval("abs(-3)") == value(3));
  // Assignments and the conditional are allowed.
  EXPECT_TRUE(eval("only_first > 0 ? 'y' : 'n'") == value(qstring("y")));

  const test::failure empty = test::fails([&] { eval(""); });
  EXPECT_EQ(empty.message, "Unexpected end of file; expected expression.");
  EXPECT_EQ(empty.file, "<string>");
  const test::failure unknown = test::fails([&] { eval("1 +\n  missing"); });
  EXPECT_EQ(unknown.message, "Unable to resolve name: 'missing'");
  EXPECT_EQ(unknown.file, "<string>");
  EXPECT_EQ(unknown.line, 2);
  // Two spaces precede the name on the second line, which puts it at column 3.
  EXPECT_EQ(unknown.column, 3);
  // A failed compile leaves no code behind.
  EXPECT_FALSE(env->eval_cache[qstring("1 +\n  missing")]);

  // A script error while running leaves the code cached.
  const test::failure runtime = test::fails([&] { eval("[1][5]"); });
  EXPECT_TRUE(runtime.thrown);
  EXPECT_TRUE(env->eval_cache.at(qstring("[1][5]")));
}

}  // namespace
}  // namespace fenmoor::quillon

namespace fenmoor::quillon {
namespace {

// The folder quillon/tests/modules/<name>, whose "quillon" subfolder holds the module files.
fs::path module_folder(const char* name) {
  return fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "quillon/tests/modules" / name);
}

// Runs modules read from files in the source tree, with one global context shared by all
// evaluations of a test.
class module_files_test : public ::testing::Test {
protected:
  void SetUp() override {
    env = project_environment::make(qstring("quillon:"), module_folder("game"));
    clock = test::make_keeper();
    // Has to come before the import: names are resolved while a module loads, and the game modules
    // use clock.
    env->define_builtin(qstring("clock"), value(object_ptr(clock)));
    try {
      env->import_module(qstring("main"));
      // Made after the import, so that the variables declared by the modules are there to be
      // initialised.
      globals = global_context::make(env);
    } catch (...) {
      log_current_exception();  // the failure's position and text, for whoever reads the test log
      // Rethrown after logging, so the failed setup still fails the test.
      throw;
    }
  }

  value eval(const char* text) { return evaluate_string(*env, globals, qstring(text)); }
  std::string text_of(const char* expression) { return eval(expression).to_string(); }

  gc_ptr<project_environment> env;
  // Stands in for the host's clock. Its kept member holds the execution context of a script that
  // was suspended in wait.
  gc_ptr<test::keeper> clock;
  gc_ptr<global_context> globals;
};

TEST_F(module_files_test, the_game_modules_load_from_main_and_run) {
  for (const char* name : {"main", "shapes", "numbers", "ping", "pong", "story"}) {
    ASSERT_TRUE(env->modules.contains(qstring(name))) << name;
    EXPECT_TRUE(env->modules.at(qstring(name))->loaded) << name;
  }
  // The class hierarchy: op_init, keyword arguments and overridden methods.
  EXPECT_TRUE(eval("total_area()") == value(9 + 10 + 6));
  EXPECT_EQ(text_of("shape_names()"),
            "['square of area 1', 'rectangle of area 1', 'triangle of area 2', ]");
  // The singleton keeps its state between calls.
  EXPECT_TRUE(eval("count_twice()") == value(2));
  // The count goes on from 2 because both evaluations use the same globals, where the singleton
  // lives.
  EXPECT_TRUE(eval("count_twice()") == value(4));
  // Recursion, lists and dicts.
  EXPECT_TRUE(eval("fib(20)") == value(6765));
  EXPECT_EQ(text_of("squares(5)"), "[0, 1, 4, 9, 16, ]");
  EXPECT_EQ(text_of("squares(2)"), "[0, 1, ]");
  const value counts = eval("histogram(['a', 'b', 'a', 'c', 'a'])");
  // 'a' occurs twice among the three items, so its count is 2.
  EXPECT_TRUE(evaluate_string(*env, globals, qstring("histogram(['a', 'b', 'a'])['a']")) == value(2));
  EXPECT_EQ(counts.to_non_null_object_ptr()->get_attribute(qstring("size")).to_int(), 4);
  // The search stops at 8 and does not go on to 10; without an even number it answers the null
  // object.
  EXPECT_TRUE(eval("first_even([3, 5, 8, 10])") == value(8));
  EXPECT_TRUE(eval("first_even([3, 5])").is_null_object());
  // Imports both ways.
  EXPECT_TRUE(eval("rally(3)") == value(qstring("ping-pong-ping")));
  EXPECT_TRUE(eval("echo()") == value(qstring("ping-pong-")));
}

TEST_F(module_files_test, coroutines_suspend_and_resume) {
  // walk stops inside clock.wait(); the host resumes it and the rest of the function runs.
  EXPECT_TRUE(eval("walk('start')").is_invalid());
  ASSERT_TRUE(clock->kept);
  gc_ptr<execution_context> resumed = clock->kept;
  // Cleared before resuming, so that a context found in kept later on must come from a new
  // suspension.
  clock->kept = nullptr;
  // Resuming gives the finished function's own result, with what it gathered before the wait still
  // in it.
  EXPECT_EQ(execution_context::run(resumed).to_string(), "['start', 'resumed', ]");

  // An async block runs up to its first suspension; its caller goes on at once.
  EXPECT_TRUE(eval("spawn_walker('scout')") == value(qstring("spawned")));
  // The block has not got past its wait, so the variable still has its starting value.
  EXPECT_TRUE(eval("finished") == value(qstring("nobody")));
  ASSERT_TRUE(clock->kept);
  resumed = clock->kept;
  clock->kept = nullptr;
  execution_context::run(resumed);
  // The resumed block wrote to the same globals that eval reads, so its effect is visible here.
  EXPECT_TRUE(eval("finished") == value(qstring("scout")));
}

TEST_F(module_files_test, module_texts_are_decoded_and_errors_name_the_module) {
  // main starts with a byte-order mark and has CR LF line ends; helper fails on its line 2.
  gc_ptr<project_environment> broken = project_environment::make(qstring("quillon:"), module_folder("broken"));
  const test::failure f = test::fails([&] { broken->import_module(qstring("main")); });
  EXPECT_TRUE(f.parse_error);
  EXPECT_EQ(f.message, "expected word");
  // The error names the imported module in which it occurred, not the main module that was asked
  // for.
  EXPECT_EQ(f.file, "helper");
  EXPECT_EQ(f.line, 2);
  EXPECT_EQ(f.column, 13);

  const test::failure missing = test::fails([&] { env->import_module(qstring("nowhere")); });
  EXPECT_TRUE(missing.thrown);
  // A missing file is reported by its path, which shows that modules are looked up in the
  // "quillon" subfolder with the extension ".quillon".
  EXPECT_NE(missing.file.find("quillon/nowhere.quillon"), std::string::npos) << missing.file;
  // A name with path parts is refused for its form, with a different error from that of a missing
  // file.
  EXPECT_EQ(test::fails([&] { env->import_module(qstring("../main")); }).message, "Invalid module name: ../main");
}

}  // namespace
}  // namespace fenmoor::quillon
