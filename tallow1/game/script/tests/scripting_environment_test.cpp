// The game's scripting environment: its constants and builtins, the module loader, the cutscene
// and variables objects, system commands and level entry from scripts, the process-wide instance,
// and event handlers that are script functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/garbage_collector.hpp"
#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "quillon/eval.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/global_context.hpp"
#include "quillon/list.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"
#include "util/error.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {
namespace {

using quillon::value;

// A builtin host that counts how often the cutscene depth came back to 0.
class cutscene_host : public basic_builtin_host {
public:
  void begin_cutscene() override {
    basic_builtin_host::begin_cutscene();
    // The base call has already raised the depth, so a cutscene entered inside another records 2
    // here.
    deepest = std::max(deepest, depth);
  }
  void end_cutscene() override {
    // The depth before the call tells a real release from the other exits: only 1 to 0 counts,
    // while 2 to 1 and an exit at depth 0 do not.
    const int before = depth;
    basic_builtin_host::end_cutscene();
    if (before == 1 && depth == 0) ++releases;
  }
  int deepest = 0;
  int releases = 0;
};

// A script host whose "later" command keeps its continuation.
class command_host : public basic_script_host {
public:
  // The return value tells the script layer whether the command is finished. Every command is
  // recorded first; all but "later" return true, and "later" stores its continuation and returns
  // false, so a test decides when the script goes on.
  bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                              const gc_ptr<action>& continuation) override {
    commands.push_back(command.text());
    // The arguments of all commands go into one flat list, in their printed form: the string five
    // is recorded with its quotes, as 'five'.
    for (const value& v : args.positional()) arguments.push_back(v.to_string());
    if (command.text() != "later") return true;
    kept = continuation;
    return false;
  }
  std::vector<std::string> commands;
  std::vector<std::string> arguments;
  gc_ptr<action> kept;
};

// Gives each test an empty temporary folder, recording hosts for builtins and commands, and
// helpers that evaluate script text. The environment does not exist until a test calls make() or
// asks for the process-wide one, so a test can fill the folder first.
class scripting_environment_test : public test::script_test {
protected:
  void SetUp() override {
    script_test::SetUp();
    // The default builtin host is shared by the whole process; assigning a fresh one drops what an
    // earlier test left in it.
    default_builtin_host() = basic_builtin_host();
    set_builtin_host(&cutscenes);
    // This has to follow the base SetUp, which resets the script host to null.
    set_script_host(&commands);
  }
  void TearDown() override {
    // The process-wide pointers to the environment and to the two hosts are cleared first, because
    // the hosts are members of this fixture and are destroyed with it. The registries are emptied
    // before the full collection, so that what only they referred to can go as well.
    set_handler_environment(nullptr);
    set_builtin_host(nullptr);
    set_script_host(nullptr);
    commands.globals = nullptr;
    commands.kept = nullptr;
    scripting_environment::release();
    fs::set_project_path(fs::path());
    clear_script_registries();
    level_registry().clear();
    garbage_collector::get()->collect_full();
    script_test::TearDown();
  }

  // A new environment over the folder, with "main" as given.
  gc_ptr<scripting_environment> make(const std::string& main_source) {
    // The main module is written before the environment is made over the folder; without it,
    // making the environment fails.
    folder.put("quillon/main.quillon", main_source);
    env = scripting_environment::make(fs::native_path(folder.path()));
    // The command host carries the global context, so text run through eval() and handlers run by
    // the game see the same functions and variables.
    commands.globals = quillon::global_context::make(env);
    return env;
  }
  value eval(const std::string& text) {
    return quillon::evaluate_string(*env, commands.globals, qstring(text));
  }
  // Returns the message of the error that evaluating the text raises.
  std::string failure(const std::string& text) {
    return test::failure_of([&] { eval(text); });
  }

  // Members are destroyed in reverse order, so the folder outlives the environment made over it.
  fs::testing::temp_folder folder;
  cutscene_host cutscenes;
  command_host commands;
  gc_ptr<scripting_environment> env;
};

// The function four() calls twice() from the imported helper module, so the result 4 needs both
// the import and the call across modules to work.
TEST_F(scripting_environment_test, constants_builtins_and_modules) {
  folder.put("quillon/helper.quillon", "function twice(x) { return x * 2; }\n");
  make("import helper;\nfunction four() { return twice(2); }\n");
  EXPECT_EQ(eval("four()").to_int(), 4);
  EXPECT_EQ(eval("inf").to_double(), std::numeric_limits<double>::infinity());
  // Only NaN differs from itself, so comparing the value with itself identifies it; the next check
  // asks the same of the script's own operator.
  const double nan = eval("nan").to_double();
  EXPECT_NE(nan, nan);
  EXPECT_TRUE(eval("nan != nan").to_bool());
  EXPECT_EQ(eval("abs(-3)").to_int(), 3);
  // Native functions answer only calls.
  EXPECT_EQ(failure("sys_command.peek()"), "method not implemented: peek");
  EXPECT_EQ(failure("cutscene.pause()"), "method not implemented: pause");
  // Without a running level or a player the zone query gives an empty list, arguments or not.
  for (const char* call : {"get_entities_in_zone()", "get_entities_in_zone(1, 'x')"}) {
    const gc_ptr<quillon::list_object> list = eval(call).to_ptr<quillon::list_object>();
    // The pointer is checked first, which tells an empty list from a result that is no list at
    // all.
    ASSERT_TRUE(list) << call;
    EXPECT_TRUE(list->elements().empty()) << call;
  }
}

TEST_F(scripting_environment_test, main_in_utf16_with_a_byte_order_mark) {
  const std::string text = "function seven() { return 7; }\r\n";
  // These two bytes are the little-endian UTF-16 byte order mark.
  std::string utf16 = "\xFF\xFE";
  // For ASCII characters the low byte is the character and the high byte is zero, so 'f' becomes
  // 66 00. The braces build a two-character string, zero included.
  for (char c : text) utf16 += std::string{c, '\0'};
  make(utf16);
  EXPECT_EQ(eval("seven()").to_int(), 7);
}

// The depth goes 0, 1, 2, 1, 0 through the two "with" blocks. Leaving the inner block only brings
// it back to 1, so the camera is released a single time, at the end of the outer one.
TEST_F(scripting_environment_test, nested_cutscenes_release_the_camera_once) {
  make("function scene() {\n"
       "  with (cutscene) {\n"
       "    with (cutscene) { vars.inner = 1; }\n"
       "    vars.between = 1;\n"
       "  }\n"
       "}\n");
  eval("scene()");
  EXPECT_EQ(cutscenes.deepest, 2);
  EXPECT_EQ(cutscenes.depth, 0);
  EXPECT_EQ(cutscenes.releases, 1);
  EXPECT_EQ(var("between").to_int(), 1);
  // "exit" at depth 0 changes nothing.
  eval("cutscene.exit()");
  EXPECT_EQ(cutscenes.depth, 0);
  EXPECT_EQ(cutscenes.releases, 1);
}

TEST_F(scripting_environment_test, vars_read_as_zero_and_are_created) {
  make("");
  // This check has to come before the read, because the read itself creates the entry.
  EXPECT_EQ(commands.vars.count(qstring("unknown")), 0u);
  EXPECT_EQ(eval("vars.unknown").to_int(), 0);
  EXPECT_EQ(commands.vars.count(qstring("unknown")), 1u);
  // The assignment is checked from both sides: through the game's variable lookup and through the
  // script object.
  eval("vars.name = 'ada'");
  EXPECT_EQ(var("name").to_qstring(), qstring("ada"));
  EXPECT_EQ(eval("vars.name").to_qstring(), qstring("ada"));
}

TEST_F(scripting_environment_test, enter_level_needs_both_arguments) {
  make("");
  EXPECT_EQ(failure("enter_level('cave')"), "not enough arguments");
  // A call that fails must leave no half-made request, so the pending level is checked after each
  // kind of failure: a missing argument, then a first argument of the wrong type.
  EXPECT_TRUE(cutscenes.pending_level.empty());
  EXPECT_EQ(failure("enter_level(3, 'e0')"), "type error: not a qstring");
  EXPECT_TRUE(cutscenes.pending_level.empty());
  EXPECT_TRUE(eval("enter_level('cave', 'e1')").is_null_object());
  EXPECT_EQ(cutscenes.pending_level, qstring("cave"));
  EXPECT_EQ(cutscenes.pending_entry, qstring("e1"));
}

TEST_F(scripting_environment_test, sys_command_finishes_or_suspends) {
  make("function waits() { vars.before = 1; sys_command('later', 'x'); vars.after = 1; }\n");
  // A command that finishes at once gives the script a null object; a suspended call gives an
  // invalid value instead, which is how the two are told apart below.
  EXPECT_TRUE(eval("sys_command('now', 5, 'five')").is_null_object());
  // The command name is passed separately and is not among the arguments.
  EXPECT_EQ(commands.arguments, (std::vector<std::string>{"5", "'five'"}));

  // The command keeps the continuation: the script waits until it runs.
  EXPECT_TRUE(eval("waits()").is_invalid());
  EXPECT_EQ(var("before").to_int(), 1);
  // The script stopped inside sys_command, so the assignment after it has not run; resuming the
  // kept continuation runs it.
  EXPECT_EQ(var("after").to_int(), 0);
  ASSERT_TRUE(commands.kept);
  resume_action(commands.kept);
  EXPECT_EQ(var("after").to_int(), 1);

  EXPECT_EQ(failure("sys_command()"), "not enough arguments");
  EXPECT_EQ(failure("sys_command(3)"), "type error: not a qstring");
  // The two failing calls are missing here: their arguments are rejected before the host is asked.
  EXPECT_EQ(commands.commands, (std::vector<std::string>{"now", "later"}));
}

TEST_F(scripting_environment_test, the_process_instance_is_made_once_and_retried_after_a_failure) {
  fs::set_project_path(fs::native_path(folder.path()));
  // The project folder has no main module yet, so the first request throws. Neither an instance
  // nor a handler environment may remain, or the later request could not start afresh.
  EXPECT_NE(test::failure_of([] { get_scripting_environment(); }), "");
  EXPECT_FALSE(scripting_environment::existing());
  EXPECT_EQ(get_handler_environment(), nullptr);

  folder.put("quillon/main.quillon", "function one() { return 1; }\n");
  const gc_ptr<scripting_environment> first = get_scripting_environment();
  EXPECT_EQ(scripting_environment::instance().get(), first.get());
  EXPECT_EQ(get_scripting_environment().get(), first.get());
  // Making the instance also installs it as the environment for event handlers.
  EXPECT_EQ(get_handler_environment(), first.get());
  // The basic host's global context is made over it on first use.
  set_script_host(nullptr);
  ASSERT_TRUE(script_globals());
  EXPECT_EQ(script_globals()->environment.get(), first.get());
  EXPECT_EQ(get_builtin_host().evaluate_script(qstring("one() + 1")).to_int(), 2);
  // The default host outlives the test, and its context would go on referring to this environment.
  default_script_host().globals = nullptr;
}

// Event handlers that are script functions: the event is their argument, under the game's
// global context; a failure is logged and the event still counts as handled.
TEST_F(scripting_environment_test, handler_functions_get_the_event) {
  make("function note(e) { vars.noted = e.type; }\n");
  set_handler_environment(env.get());
  event_table table;
  const token_list tokens = tokenize("seen (e) { note(e); } failing (e) { return e.missing; }", qstring("t.script"));
  token_scanner in(tokens);
  // Each call reads one handler and leaves the scanner at the next, so two calls take both from
  // the same text.
  parse_event_handler(in, table);
  parse_event_handler(in, table);

  EXPECT_TRUE(table.handle(make_event(qstring("seen"))));
  EXPECT_EQ(var("noted").to_qstring(), qstring("seen"));
  EXPECT_EQ(commands.vars.count(qstring("event")), 0u);  // only chains set "event"

  test::log_capture log;
  EXPECT_TRUE(table.handle(make_event(qstring("failing"))));
  // Only the error lines: a once-per-run warning of the value layer may come first.
  std::vector<std::string> errors;
  for (const auto& [level, line] : log.snapshot())
    if (level == log_level::err) errors.push_back(line);
  // One line names the event, the other carries the error itself.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(log.count(log_level::err, "Error handling event 'failing'."), 1);
  EXPECT_NE(errors[1].find("attribute not found: missing"), std::string::npos) << errors[1];

  // An event without a handler is reported as not handled, unlike one whose handler failed.
  EXPECT_FALSE(table.handle(make_event(qstring("unheard"))));
}

// An item event first looks in the level for a handler named after both event and item, here
// use_apple, and falls back to the item's own "use". The apple finds the level's handler; the pear
// has none there and runs its own.
TEST_F(scripting_environment_test, a_level_use_handler_shadows_the_item_handler) {
  const token_list tokens = tokenize("use { item_used = 1; } use_apple { level_used = 1; }", qstring("t.script"));
  token_scanner in(tokens);
  item_type apple;
  apple.name = qstring("apple");
  // This reads the "use" part of the text; the scanner then stands at use_apple, which the level's
  // table reads further down.
  parse_event_handler(in, apple.handlers);
  register_item_type(apple);
  // The copy takes the handlers along, so both items have the same "use" handler and differ only
  // in name.
  item_type pear = apple;
  pear.name = qstring("pear");
  register_item_type(pear);

  test::test_host world;
  const gc_ptr<test::test_level> shop = test::make_level({8, 8}, 1, "shop");
  world.level = shop;
  parse_event_handler(in, shop->level->event_table);
  raise_item_event(get_item_type(qstring("apple")), qstring("use"));
  EXPECT_EQ(var("level_used").to_int(), 1);
  EXPECT_EQ(var("item_used").to_int(), 0);
  raise_item_event(get_item_type(qstring("pear")), qstring("use"));
  EXPECT_EQ(var("item_used").to_int(), 1);
  // The item's handler is a chain, so it leaves its event in the "event" variable, with the plain
  // type even though a longer name was tried on the level.
  EXPECT_EQ(var("event").to_ptr<event>()->type, qstring("use"));
}

using test::player_host;

TEST_F(scripting_environment_test, entities_in_the_active_zone_on_the_players_layer) {
  make("");
  test::test_host world;
  player_host camera;
  const gc_ptr<test::test_level> field = test::make_level({32, 16}, 2, "field");
  // The meadow covers cells [4, 12) x [2, 10) on both layers.
  field->add_zone(qstring("meadow"), {{4, 2}, {12, 10}}, 0, 2);
  const auto place = [&](const vector<int, 2>& pixels, std::int32_t layer) {
    auto e = test::make_entity(pixels, layer);
    e->enter_level(field);
    return e;
  };
  const auto player = place({200, 150}, 0);
  const auto inside = place({300, 200}, 0);
  const auto other_layer = place({300, 200}, 1);
  const auto outside = place({800, 400}, 0);
  // Returns the entities found, sorted by address, so that the comparison does not depend on the
  // order of the list.
  const auto names = [&](const char* call) {
    std::vector<const entity*> found;
    const gc_ptr<quillon::list_object> list = eval(call).to_ptr<quillon::list_object>();
    if (list)
      for (const value& v : list->elements()) found.push_back(v.to_ptr<entity>().get());
    std::sort(found.begin(), found.end());
    return found;
  };

  // No player: nothing, even with a level.
  world.level = field;
  world.zone = qstring("meadow");
  EXPECT_TRUE(names("get_entities_in_zone()").empty());

  camera.player = player;
  test::log_capture log;
  // The player counts as an entity in the zone. The one on layer 1 stands at the same spot as
  // "inside" and the zone covers its layer too, so only the player's layer keeps it out.
  std::vector<const entity*> expected{player.get(), inside.get()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names("get_entities_in_zone()"), expected);
  EXPECT_EQ(names("get_entities_in_zone('ignored', 3)"), expected);
  // Two queries with two matches each give four lines of either kind.
  EXPECT_EQ(log.count(log_level::dbg, "Found entity: "), 4);
  EXPECT_EQ(log.count(log_level::dbg, "  Adding to list..."), 4);

  // A zone without a record answers the empty zone's box: the rest of the map, here all of it.
  world.zone = qstring("nowhere");
  // The three are the player, "inside" and "outside"; the entity on the other layer is still left
  // out.
  EXPECT_EQ(names("get_entities_in_zone()").size(), 3u);
  (void)other_layer;
  (void)outside;
}

}  // namespace
}  // namespace fenmoor::tallow
