/*
 * Runs small script modules in a real scripting environment to check that script classes can
 * derive from native ones. Each test writes a "main" module to a temporary folder, builds an
 * environment and a global context over it, then evaluates expressions or collects the error.
 * Objects made by calling a script class are converted back to native pointers and examined for
 * the state the native class gives them.
 */
#include "brindle/critters/critters.hpp"
#include "brindle/tests/level_harness.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class script_subclass : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    sprite_frame_info small;
    // The frame measures 8 by 8 units: 4 - (-4) across and 1 - (-7) down.
    small.bounds = {{-4, -7}, {4, 1}};
    for (const char* s : {"bird", "snail"}) sprites.sprites[qstring(s)] = one_frame_sprite(small, {"idle", "crawl"});
  }
  void TearDown() override {
    // Teardown reverses setup: the context made from the environment goes first, then the
    // environment, then the harness beneath them.
    globals = nullptr;
    scripting_environment::release();
    level_harness::TearDown();
  }
  // A scripting environment whose "main" module is the text.
  void make(const std::string& main_source) {
    folder.put("quillon/main.quillon", main_source);
    env = scripting_environment::make(fs::native_path(folder.path()));
    globals = quillon::global_context::make(env);
  }
  quillon::value eval(const std::string& text) { return quillon::evaluate_string(*env, globals, qstring(text)); }
  std::string failure(const std::string& main_source) {
    return failure_of([&] { make(main_source); });
  }

  fs::testing::temp_folder folder;
  gc_ptr<scripting_environment> env;
  gc_ptr<quillon::global_context> globals;
};

TEST_F(script_subclass, module_classes_derived_from_bird_make_native_birds) {
  // gull reaches the native bird only through tern, so it covers a second level of derivation.
  make("class tern : bird { var wingspan = 3; }\nclass gull : tern {}\n");
  for (const char* name : {"tern", "gull"}) {
    SCOPED_TRACE(name);
    const auto b = eval(std::string(name) + "()").to_ptr<critters::bird>();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->get_class().get(), eval(name).to_ptr<quillon::class_object>().get());
    EXPECT_EQ(b->state.text(), "idle");
    EXPECT_EQ(b->sprites.front().sprite_id.text(), "bird");
    EXPECT_EQ(b->alignment.text(), "friendly");
    EXPECT_EQ(b->flags & entity_flags::persistent, 0u);
    EXPECT_EQ(get_class_id(b.get()).text(), "brindle::critters::bird");
  }
  const auto s = eval("snail()").to_ptr<critters::snail>();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->alignment.text(), "hostile");
  EXPECT_EQ(s->velocity, (vector<int, 2>{1, 0}));
  EXPECT_TRUE(eval("prop()").to_ptr<prop>());
}

TEST_F(script_subclass, bases_that_are_no_class_fail) {
  EXPECT_NE(failure("var B = 5;\nclass C : B;").find("Not a class: B"), std::string::npos);
  // The same value fails differently by its declaration: the var is refused by name, the const by
  // its type.
  EXPECT_NE(failure("const B = 5;\nclass C : B;").find("type error: not an object of type "), std::string::npos);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
