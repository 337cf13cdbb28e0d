/*
 * Builds the script environment: it puts the game's names into a quillon environment, imports the
 * modules on top, and keeps one such environment for the process. The constructors define names
 * without importing, and make() imports afterwards, so module code finds the classes and builtins
 * already there. instance() stores what make() returns in a single slot and then hands it to the
 * event handlers; release() undoes these two steps in the opposite order. The builtins keep no
 * game state themselves: they pass calls on to the builtin host, the game variables, the system
 * commands and the running level.
 */
#include "tallow1/game/script/scripting_environment.hpp"

#include <utility>
#include <vector>

#include "quillon/argument_list.hpp"
#include "quillon/builtins.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/list.hpp"
#include "quillon/object.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/world/camera_host_answers.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_classes.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

using quillon::argument_list;
using quillon::value;

namespace {

// `with cutscene:` — the cutscene depth lives with the game, behind the builtin host.
class cutscene_context_manager : public quillon::object {
public:
  value call_method(const gc_ptr<quillon::execution_context>& context, const qstring& name,
                    const argument_list& args) override {
    switch (name.id()) {
      case pn::enter:
        get_builtin_host().begin_cutscene();
        return quillon::null_object();
      case pn::exit:
        get_builtin_host().end_cutscene();
        return quillon::null_object();
      default:
        return object::call_method(context, name, args);
    }
  }
};

// The game variables as attributes.
class vars_proxy : public quillon::object {
public:
  value get_attribute(const qstring& name) const override { return get_game_var(name); }
  // get_game_var gives a reference to the stored variable, so a write goes through the same lookup
  // as a read and assigns in place.
  void set_attribute(const qstring& name, const value& v) override { get_game_var(name) = v; }
};

value sys_command_fn(gc_ptr<quillon::execution_context> context, const argument_list& args) {
  const qstring command = args.get(0).to_qstring();
  // Made from the calling context before the command runs, because the command may keep it and
  // resume the script later.
  const gc_ptr<action> continuation = quillon_action::create(context);
  argument_list rest;
  // Shifts the arguments down by one: sys_command("raise", "inner") runs the command "raise" with
  // "inner" as its argument 0.
  for (std::size_t i = 1; i < args.size(); ++i) rest.push_back(args.positional()[i]);
  return execute_system_command(command, rest, continuation) ? quillon::null_object() : value();
}

value enter_level_fn(gc_ptr<quillon::execution_context>, const argument_list& args) {
  // The entry first: a call without it fails before anything is stored.
  const qstring entry = args.get(1).to_qstring();
  const qstring level = args.get(0).to_qstring();
  get_builtin_host().enter_level(level, entry);
  return quillon::null_object();
}

value get_entities_in_zone_fn(gc_ptr<quillon::execution_context>, const argument_list&) {
  const gc_ptr<quillon::list_object> found = quillon::list_object::make();
  const gc_ptr<level_state> running = current_running_level();
  const gc_ptr<entity> player = host_player();
  // Without a running level or a player there is no zone to look in.
  if (!running || !player) return value(found);

  // Zone bounds are in cells and the entity search wants units of 256 per cell, so cells 2 to 5
  // become 512 to 1280. The z bounds are dropped; the player's layer takes their place in the
  // search.
  const box<int, 3> cells = running->get_zone_info(active_zone()).bounds;
  const box<int, 2> area{{cells.min.x * 256, cells.min.y * 256}, {cells.max.x * 256, cells.max.y * 256}};
  const entity_filter every = [](const gc_ptr<entity>&) { return true; };
  for (const gc_ptr<entity>& e : running->entities_in_box(player->layer, area, every)) {
    log(log_level::dbg, "Found entity: %s", e->describe());
    // The search can return entities that are not in the world; they are logged but kept out of
    // the result.
    if (!e->in_world()) continue;
    log_debug("  Adding to list...");
    found->elements().push_back(value(e));
  }
  return value(found);
}

void define_native(quillon::environment& env, const char* name, quillon::native_function_pointer f) {
  env.define_builtin(qstring(name), value(quillon::object_ptr(quillon::native_function::make(f, false))));
}

// The slot that instance(), existing() and release() share. As a local static it is constructed on
// first use, whatever the order in which other static objects start up.
static_gc_ptr<scripting_environment>& process_slot() {
  static static_gc_ptr<scripting_environment> slot;
  return slot;
}

}  // namespace

scripting_environment::scripting_environment() { define_game_builtins(); }

scripting_environment::scripting_environment(fs::path data_folder)
    : project_environment(qstring("quillon:"), std::move(data_folder)) {
  define_game_builtins();
}

scripting_environment::~scripting_environment() = default;

void scripting_environment::define_game_builtins() {
  // The class records form a linked list. A record with a define function builds its value anew
  // for this environment; one without it supplies its stored value, the same for each environment
  // made.
  for (script_class_record* r = script_class_list(); r; r = r->next)
    define(r->name, r->define ? r->define() : r->value, r->builtin);
  define_builtin(qstring::predefined(pn::cutscene), value(quillon::object_ptr(gc_new<cutscene_context_manager>())));
  define_builtin(qstring::predefined(pn::vars), value(quillon::object_ptr(gc_new<vars_proxy>())));
  define_native(*this, "get_entities_in_zone", get_entities_in_zone_fn);
  define_native(*this, "sys_command", sys_command_fn);
  define_native(*this, "enter_level", enter_level_fn);
}

namespace {
// Filled by static startup_module objects in other source files, whose construction order is not
// fixed; the local static makes sure the vector exists before the first of them adds to it. The
// pointers are stored without copying the text, so a name must live as long as the process, as a
// string literal does.
std::vector<const char*>& startup_module_names() {
  static std::vector<const char*> names;
  return names;
}
}  // namespace

startup_module::startup_module(const char* name) { startup_module_names().push_back(name); }

gc_ptr<scripting_environment> scripting_environment::make(std::optional<fs::path> data_folder) {
  gc_ptr<scripting_environment> env =
      data_folder ? gc_new<scripting_environment>(std::move(*data_folder)) : gc_new<scripting_environment>();
  // Outside the try block on purpose: without "main" there is no usable environment, so its
  // failure reaches the caller, while a failing startup module below costs just that module.
  env->import_module(qstring("main"));
  for (const char* name : startup_module_names()) {
    try {
      env->import_module(qstring(name));
    } catch (const std::exception& e) {
      log(log_level::err, "Module %s could not be imported: %s", name, e.what());
    }
  }
  return env;
}

static_gc_ptr<scripting_environment>& scripting_environment::instance() {
  static_gc_ptr<scripting_environment>& slot = process_slot();
  if (!slot) {
    // The slot is filled once make() has returned. If make() throws, the slot stays empty and the
    // handler environment is left as it was. For the same reason a call of instance() during the
    // imports would start another make().
    slot = make();
    set_handler_environment(slot.get());
  }
  return slot;
}

gc_ptr<scripting_environment> scripting_environment::existing() noexcept { return process_slot(); }

void scripting_environment::release() {
  static_gc_ptr<scripting_environment>& slot = process_slot();
  // Another environment may have been set for the handlers since, and that one is left in place.
  // Ours is withdrawn before the slot lets go of it.
  if (get_handler_environment() == slot.get()) set_handler_environment(nullptr);
  slot = nullptr;
}

gc_ptr<scripting_environment> get_scripting_environment() { return scripting_environment::instance(); }

}  // namespace fenmoor::tallow
