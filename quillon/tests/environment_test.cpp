/*
 * Tests the environment: the modules and named objects it starts with, how definitions reach its
 * tables, how a clearing visitor empties them, and how modules are imported through an installed
 * loader. Modules, named objects and the reverse map from object to name are separate tables, so
 * the tests check that one operation leaves them consistent with each other. The module loader is
 * state outside any environment, so the fixture clears it before a test and puts it back
 * afterwards.
 */
#include "quillon/environment.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/serialization/serializer.hpp"
#include "quillon/builtins.hpp"
#include "quillon/list.hpp"
#include "quillon/tests/interpreter_test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;
using test::log_lines;
using test::obj;

class environment_test : public ::testing::Test {
protected:
  // The parser may have installed its loader; these tests install their own.
  void SetUp() override {
    test::start_services();
    // Read before the reset below; TearDown could otherwise only restore null, and later tests in
    // the same process would lose the parser's loader.
    saved_loader_ = installed_module_loader();
    set_module_loader(nullptr);
  }
  void TearDown() override { set_module_loader(saved_loader_); }

private:
  module_loader saved_loader_ = nullptr;
};

// Answers null both for an unknown name and for a symbol that is not a literal, so callers assert
// the result before they dereference it. The pointer is borrowed from the module's symbol table;
// look it up again after a redefinition.
const literal_node* literal_of(const module& m, const char* name) {
  auto it = m.symbols.find(qstring(name));
  return it == m.symbols.end() ? nullptr : dynamic_cast<const literal_node*>(it->second.get());
}

TEST_F(environment_test, construction_and_modules) {
  auto env = test::make_environment();
  EXPECT_EQ(env->name_prefix, qstring("quillon:"));
  EXPECT_EQ(env->modules.size(), 2u);
  EXPECT_EQ(env->modules.at(qstring("builtins")), env->builtins);
  EXPECT_EQ(env->modules.at(qstring("__eval__")), env->eval_module);
  ASSERT_EQ(env->eval_module->imports.size(), 1u);
  EXPECT_EQ(env->eval_module->imports[0], env->builtins);
  // The environment itself, under the bare prefix, plus its two modules.
  EXPECT_EQ(env->named_objects.size(), 3u);
  EXPECT_EQ(env->named_objects.at(qstring("quillon:")).get(), env.get());
  EXPECT_EQ(env->named_objects.at(qstring("quillon:builtins")), env->builtins);
  EXPECT_EQ(env->named_objects.at(qstring("quillon:__eval__")), env->eval_module);
  EXPECT_TRUE(env->globals.empty());

  auto main = env->create_module(qstring("main"));
  EXPECT_EQ(env->modules.size(), 3u);
  EXPECT_EQ(env->named_objects.size(), 4u);
  EXPECT_EQ(env->named_objects.at(qstring("quillon:main")), main);
  ASSERT_FALSE(main->imports.empty());
  EXPECT_EQ(main->imports[0], env->builtins);
  // Creating a module also appends it to the imports of the eval module, after the builtins.
  ASSERT_EQ(env->eval_module->imports.size(), 2u);
  EXPECT_EQ(env->eval_module->imports[1], main);
  EXPECT_FALSE(main->loaded);
  // The answer is the index of the new global, counted from 0 in order of addition.
  EXPECT_EQ(env->add_global(qstring("main.x"), value(1), nullptr), 0);
  EXPECT_EQ(env->add_global(qstring("main.y"), null_object(), nullptr), 1);
}

TEST_F(environment_test, definitions_and_named_objects) {
  auto env = test::make_environment();
  auto abs = native_function::make(&abs_fn, false);
  env->define_builtin(qstring("abs"), obj(abs));
  ASSERT_TRUE(literal_of(*env->builtins, "abs"));
  EXPECT_EQ(literal_of(*env->builtins, "abs")->get().object_pointer(), abs.get());
  EXPECT_EQ(env->named_objects.at(qstring("quillon:builtins.abs")), abs);

  env->define(qstring("true"), value(true), false);
  ASSERT_TRUE(literal_of(*env->builtins, "true"));
  EXPECT_EQ(literal_of(*env->builtins, "true")->get(), value(true));
  // The three names from construction plus "abs": true is a plain value, not an object, so it gets
  // a symbol but no object name.
  EXPECT_EQ(env->named_objects.size(), 4u);

  // A builtin must be an object; the name is bound all the same.
  EXPECT_EQ(capture([&] { env->define_builtin(qstring("pi"), value(3.14)); }).message, "type error: not an object");
  EXPECT_TRUE(literal_of(*env->builtins, "pi"));

  // Defined twice: the symbol and the name hold the second object; each object keeps the name.
  auto abs2 = native_function::make(&abs_fn, false);
  env->define_builtin(qstring("abs"), obj(abs2));
  EXPECT_EQ(literal_of(*env->builtins, "abs")->get().object_pointer(), abs2.get());
  EXPECT_EQ(env->named_objects.at(qstring("quillon:builtins.abs")), abs2);
  EXPECT_EQ(env->object_names.at(abs), qstring("quillon:builtins.abs"));
  EXPECT_EQ(env->object_names.at(abs2), qstring("quillon:builtins.abs"));

  // Exported twice into one serializer: each name once; an object named twice travels under its
  // latest name.
  auto main = env->create_module(qstring("main"));
  // A second name for the same module: both names lead to it, while the object-to-name direction
  // can hold only one, the later.
  env->add_named_object(qstring("quillon:main.again"), main);
  std::string data;
  serializer out(data, "test", serializer::binary_mode);
  env->export_named_objects(out);
  env->export_named_objects(out);
  EXPECT_EQ(out.named_objects_by_name.size(), env->named_objects.size());
  EXPECT_EQ(out.named_objects_by_name.at("quillon:main"), main);
  EXPECT_EQ(out.named_objects_by_name.at("quillon:main.again"), main);
  EXPECT_EQ(out.names_by_object.at(gc_ptr<serializable>(main)), "quillon:main.again");
  EXPECT_EQ(out.names_by_object.at(gc_ptr<serializable>(abs2)), "quillon:builtins.abs");
  EXPECT_EQ(out.names_by_object.at(gc_ptr<serializable>(env)), "quillon:");
}

TEST_F(environment_test, a_clearing_visitor_empties_the_tables) {
  auto env = test::make_environment();
  auto main = env->create_module(qstring("main"));
  main->symbols[qstring("x")] = make_literal(value(1));
  env->define(qstring("one"), value(1), false);
  // Given both an object value and an initializer, so that the visitor has two references to clear
  // in this entry.
  env->add_global(qstring("main.v"), obj(list_object::make()), test::make_function({}, test::assembler().finish()));

  // The visitor nulls the references it is handed. Symbols are dropped altogether, but the import
  // list keeps its length with a null entry.
  main->visit_references(release_reference_visitor);
  EXPECT_TRUE(main->symbols.empty());
  ASSERT_EQ(main->imports.size(), 1u);
  EXPECT_FALSE(main->imports[0]);
  // Has to come before the environment's own visit, which nulls env->builtins and would leave
  // nothing to dereference here.
  env->builtins->visit_references(release_reference_visitor);
  EXPECT_TRUE(env->builtins->symbols.empty());
  env->visit_references(release_reference_visitor);
  EXPECT_FALSE(env->builtins);
  EXPECT_FALSE(env->eval_module);
  EXPECT_TRUE(env->modules.empty());
  EXPECT_TRUE(env->named_objects.empty());
  EXPECT_TRUE(env->object_names.empty());
  // The global's entry survives, so indexes stay valid; its value becomes the null object, not the
  // invalid value.
  EXPECT_TRUE(env->globals[0].initial_value.is_null_object());
  EXPECT_FALSE(env->globals[0].initializer);
}

TEST_F(environment_test, importing_modules) {
  auto env = test::make_environment();
  env->sources["main"] = "text of main";
  // Without a parser no module can be loaded.
  EXPECT_EQ(capture([&] { env->import_module(qstring("main")); }).message, "no module loader installed: main");
  EXPECT_EQ(env->modules.size(), 2u);

  // Static, so that the loader lambda can write to it without a capture.
  static std::string seen;
  set_module_loader([](environment& e, const qstring& name, const std::string& text) {
    seen = text;
    gc_ptr<module> m = e.create_module(name);
    // The module is already registered but not yet marked loaded, so this nested import logs the
    // circular import instead of calling the loader again, which would recurse without end.
    if (name.text() == "main") e.import_module(name);  // an import of itself while loading
    m->loaded = true;
    return m;
  });
  log_lines log;
  auto main = env->import_module(qstring("main"));
  EXPECT_EQ(seen, "text of main");
  EXPECT_TRUE(main->loaded);
  EXPECT_EQ(log.count(log_level::err, "Circular module import: main"), 1);
  // A second import finds the module; the text is read once.
  EXPECT_EQ(env->import_module(qstring("main")), main);
  // The count also covers the first attempt without a loader and the nested import: neither read
  // the text.
  EXPECT_EQ(env->source_reads, 1);
  // A missing text is the host's failure.
  EXPECT_THROW(env->import_module(qstring("nowhere")), file_not_found);
}

}  // namespace
}  // namespace fenmoor::quillon
