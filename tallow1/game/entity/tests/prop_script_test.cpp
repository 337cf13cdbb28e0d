// The prop's script commands that reach the level, its level event handlers and its zone changes.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "quillon/project_environment.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/missile.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using quillon::value;

// A handler chain that records what it was run for: its label, the event's type and the event's
// "entity" argument, read through the game variable "event".
class logging_action : public action {
public:
  // The log is a plain pointer to the caller's vector, which must outlive the action. The optional
  // callback runs once per execution, after the line is recorded, so a callback that moves the
  // prop can't change what this line says.
  logging_action(std::vector<std::string>* log, std::string label, std::function<void()> then = {})
      : log_(log), label_(std::move(label)), then_(std::move(then)) {}
  // Builds "label:type", then adds "+entity" only when the event has an "entity" argument that
  // converts to a non-null entity. A door handler run for "enter" thus logs "door:enter+entity";
  // "?" stands in for the type when the variable holds no event. Returning null leaves no further
  // action to run.
  gc_ptr<action> execute() override {
    const gc_ptr<event> e = get_game_var(qstring("event")).to_ptr<event>();
    std::string line = label_ + ":" + (e ? e->type.text() : std::string("?"));
    if (e) {
      const auto found = e->arguments.find(qstring("entity"));
      if (found != e->arguments.end() && found->second.is_object())
        line += found->second.to_ptr<entity>() ? "+entity" : "";
    }
    log_->push_back(line);
    if (then_) then_();
    return nullptr;
  }
  // Appended actions are dropped, so each recorded chain is exactly one action long.
  void append(const gc_ptr<action>&) override {}

private:
  std::vector<std::string>* log_;
  std::string label_;
  std::function<void()> then_;
};

// The tag is written both as the whole string and as the first parsed entry, because the cell is
// built by hand and nothing here derives one from the other.
map_cell tagged_cell(const char* tag, const char* zone) {
  map_cell c;
  c.tag_string = qstring(tag);
  c.tags[0][0] = qstring(tag);
  c.zone = qstring(zone);
  return c;
}

class prop_script_test : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    running = test::make_level({16, 8}, 2, "pst_level");
    host.level = running;
    definition = running->level;
  }
  // Handlers leave "this" and "event" set after they run, and the level is registered by name, so
  // all three are cleared to keep one test's objects out of the next.
  void TearDown() override {
    get_game_var(qstring("this")) = value(0);
    get_game_var(qstring("event")) = value(0);
    level_registry().erase(qstring("pst_level"));
  }

  gc_ptr<action> record(const std::string& label, std::function<void()> then = {}) {
    return gc_new<logging_action>(&log, label, std::move(then));
  }
  // Creates the tag's table and handler on first use. A second call for the same tag and type
  // replaces the chain instead of adding to it.
  void on_tag(const char* tag, const char* type, const std::string& label) {
    definition->tag_event_tables[qstring(tag)].handlers[qstring(type)].chain = record(label);
  }
  void on_zone(const char* zone, const char* type, const std::string& label) {
    definition->zones[qstring(zone)].event_table.handlers[qstring(type)].chain = record(label);
  }
  // Scripts reach these commands through one method, "command", whose first argument is the
  // command's name; the command's own arguments follow in order.
  value run(const gc_ptr<prop>& p, const char* name, std::vector<value> args = {}) {
    quillon::argument_list list;
    list.push_back(value(qstring(name)));
    for (const value& v : args) list.push_back(v);
    return p->call_method(nullptr, qstring("command"), list);
  }

  test::test_host host;
  gc_ptr<test::test_level> running;
  gc_ptr<level> definition;
  std::vector<std::string> log;
};

TEST_F(prop_script_test, TeleportToATagCentresOnItsCell) {
  // Cell x, cell y and layer. A cell is 256 position units wide (32 pixels of 8 units), so the
  // centre is 3 * 256 + 128 = 896 across and 2 * 256 + 128 = 640 down.
  definition->tag_positions[qstring("pst_exit")] = {3, 2, 1};
  auto p = gc_new<prop>(vector<int, 2>{5, 5}, 0, -1);
  p->enter_level(running);
  // Starts out moving, so the zero velocity checked below can only come from the teleport.
  p->velocity = {7, -3};
  run(p, "teleport_to", {value(qstring("pst_exit"))});
  EXPECT_EQ(p->pos, (vector<int, 2>{3 * 256 + 128, 2 * 256 + 128}));
  EXPECT_EQ(p->layer, 1);
  EXPECT_EQ(p->velocity, (vector<int, 2>{0, 0}));
  EXPECT_TRUE(test::listings(running->layers[0], *p).empty());
  EXPECT_FALSE(test::listings(running->layers[1], *p).empty());

  // Without a current level nothing happens.
  host.level = nullptr;
  run(p, "teleport_to", {value(qstring("pst_elsewhere"))});
  EXPECT_EQ(p->pos, (vector<int, 2>{3 * 256 + 128, 2 * 256 + 128}));
}

TEST_F(prop_script_test, FireMissileCommandAndBreathePointAttribute) {
  missile_def& d = define_missile(qstring("pst_bolt"));
  d.damage = 5;
  test::test_sprites sprites;
  sprites.sprites.try_emplace(qstring("pst_bolt"), sprite_info{});
  auto p = gc_new<prop>(vector<int, 2>{40, 40}, 0, -1);
  p->enter_level(running);
  // With no third argument the missile keeps the definition's damage of 5; the next call overrides
  // it with 3.
  run(p, "fire_missile", {value(qstring("pst_bolt")), value(vector<int, 2>{12, 0})});
  run(p, "fire_missile", {value(qstring("pst_bolt")), value(vector<int, 2>{12, 0}), value(3)});
  std::vector<gc_ptr<entity>> found;
  running->grid(0)->for_each_in_box({{-16, -16}, {64, 64}}, found);
  std::vector<int> damages;
  for (const auto& e : found)
    if (auto m = dynamic_cast<missile*>(e.get())) damages.push_back(m->damage);
  // Sorted so the check doesn't depend on the order in which the grid returns entities.
  std::sort(damages.begin(), damages.end());
  EXPECT_EQ(damages, (std::vector<int>{3, 5}));
  // A missing velocity is the argument list's error.
  EXPECT_NE(test::failure_of([&] { run(p, "fire_missile", {value(qstring("pst_bolt"))}); }), "");

  EXPECT_FALSE(p->get_attribute(qstring("breathe_point_underwater")).to_bool());
  map_cell water;
  water.tile_flags = {map_cell_flags::water};
  // The prop stands at pixel (40, 40), and 40 / 32 = 1 puts it in this cell. It doesn't move
  // between the two reads, so the attribute has to be worked out from the level each time.
  running->set_cell({1, 1}, 0, water);
  EXPECT_TRUE(p->get_attribute(qstring("breathe_point_underwater")).to_bool());
}

TEST_F(prop_script_test, LevelHandlerBoundToTheScriptId) {
  // The handler's name is the event type, an underscore and the prop's script id: "hit" sent to
  // "pst_crate" looks for "hit_pst_crate".
  definition->event_table.handlers[qstring("hit_pst_crate")].chain = record("level");
  auto p = gc_new<prop>(vector<int, 2>{40, 40}, 0, -1);
  p->enter_level(running);

  // Without a script id only the prop's own methods run (it has none: false).
  EXPECT_FALSE(p->send_event(qstring("hit")));
  EXPECT_TRUE(log.empty());

  p->script_id = qstring("pst_crate");
  EXPECT_TRUE(p->send_event_with_argument(qstring("hit"), qstring("how"), qstring("hard")));
  ASSERT_EQ(log, (std::vector<std::string>{"level:hit_pst_crate+entity"}));
  EXPECT_EQ(get_game_var(qstring("this")).to_ptr<prop>(), p);
  const gc_ptr<event> seen = get_game_var(qstring("event")).to_ptr<event>();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->arguments.at(qstring("how")).to_qstring(), qstring("hard"));
  // The handler sees the full composed name as the type, not the "hit" that was sent, while the
  // caller's own argument is passed along beside it.
  EXPECT_EQ(seen->arguments.at(qstring("type")).to_qstring(), qstring("hit_pst_crate"));

  // No handler of that name, or no level: the prop's own answer.
  EXPECT_FALSE(p->send_event(qstring("interact")));
  p->remove_from_world();
  p->take_damage(qstring("fire"), 3);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(prop_script_test, ZoneChangesPostCellThenZoneEvents) {
  running->set_cell({2, 1}, 0, tagged_cell("pst_door", "pst_cave"));
  running->set_cell({3, 1}, 0, tagged_cell("", "pst_cave"));
  definition->zones[qstring("pst_cave")];
  on_tag("", "leave", "untagged");
  on_tag("pst_door", "enter", "door");
  on_tag("pst_door", "leave", "door");
  on_zone("", "leave", "outside");
  on_zone("pst_cave", "enter", "cave");
  on_zone("pst_cave", "leave", "cave");

  auto p = gc_new<prop>(vector<int, 2>{2 * 32 + 5, 1 * 32 + 5}, 0, -1);
  p->enter_level(running);
  p->on_moved();
  // Leave comes before enter, and both cell events come before the zone events. The labels repeat,
  // so the type in each line is what tells the two door handlers apart.
  EXPECT_EQ(log, (std::vector<std::string>{"untagged:leave+entity", "door:enter+entity", "outside:leave+entity",
                                           "cave:enter+entity"}));
  EXPECT_EQ(p->current_cell, (vector<int, 3>{2, 1, 0}));
  EXPECT_EQ(p->current_zone, qstring("pst_cave"));

  // Moving within the cell posts nothing; into an untagged cell of the same zone only the leave.
  log.clear();
  // From x = 69 * 8 = 552 to 560, still inside cell 2, which spans 512 to 767. The later step of
  // 256 reaches 816, in cell 3.
  p->pos.x += 8;
  p->on_moved();
  EXPECT_TRUE(log.empty());
  p->pos.x += 256;
  p->on_moved();
  // The cave has handlers for both enter and leave, so the lack of a cave line shows that the zone
  // was not left and re-entered.
  EXPECT_EQ(log, (std::vector<std::string>{"door:leave+entity"}));
}

TEST_F(prop_script_test, HandlersThatMoveThePropAreFollowed) {
  running->set_cell({1, 0}, 0, tagged_cell("pst_trap", ""));
  running->set_cell({5, 0}, 0, tagged_cell("pst_landing", ""));
  auto p = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
  p->enter_level(running);
  definition->tag_event_tables[qstring("pst_trap")].handlers[qstring("enter")].chain =
      record("trap", [&] { p->pos = {5 * 256 + 10, 10}; });
  on_tag("pst_landing", "enter", "landing");
  // x = 266 is in cell 1. The trap's handler then sets x to 1290, in cell 5, and the same on_moved
  // call notices this and posts the landing's enter event too.
  p->pos = {256 + 10, 10};
  p->on_moved();
  EXPECT_EQ(log, (std::vector<std::string>{"trap:enter+entity", "landing:enter+entity"}));
  EXPECT_EQ(p->current_cell, (vector<int, 3>{5, 0, 0}));

  // A handler that keeps bouncing the prop between two cells does not hang the game.
  running->set_cell({6, 0}, 0, tagged_cell("pst_bounce", ""));
  definition->tag_event_tables[qstring("pst_bounce")].handlers[qstring("enter")].chain =
      record("bounce", [&] { p->pos = {5 * 256 + 10, 10}; });
  // Replaces the recording "landing" chain, so cells 5 and 6 now send the prop to each other
  // without end.
  definition->tag_event_tables[qstring("pst_landing")].handlers[qstring("enter")].chain =
      record("back", [&] { p->pos = {6 * 256 + 10, 10}; });
  log.clear();
  test::log_capture captured;
  p->pos = {6 * 256 + 10, 10};
  p->on_moved();
  // Only enter events have handlers here, so each line is one change of cell. on_moved gives up
  // after 64 of them with a single warning, and this count must follow if that limit changes.
  EXPECT_EQ(log.size(), 64u);
  EXPECT_EQ(captured.count(log_level::wrn, "keeps changing cells"), 1);
}

// A handler runs its chain with "event" set, then its function with the event as argument; a
// failing function is logged and the event still counts as handled.
class table_event_test : public test::script_test {
protected:
  void TearDown() override {
    // The environment was handed over as a raw pointer, and the test's own reference to it is
    // already gone when this runs.
    set_handler_environment(nullptr);
    script_test::TearDown();
  }
  static void read_clause(const std::string& text, event_table& table) {
    const token_list tokens = tokenize(text, qstring("test"));
    token_scanner in(tokens);
    parse_event_handler(in, table);
  }
};

TEST_F(table_event_test, ChainThenFunctionWithTheEventSet) {
  const gc_ptr<quillon::project_environment> env = quillon::project_environment::make();
  set_handler_environment(env.get());
  event_table table;
  ASSERT_EQ(test::failure_of([&] { read_clause("touch { a = 1; }", table); }), "");
  EXPECT_TRUE(table.handle(make_event(qstring("touch"))));
  EXPECT_EQ(var("a").to_int(), 1);
  EXPECT_EQ(var("event").to_ptr<event>()->type, qstring("touch"));

  // No handler: nothing runs, "event" is left alone.
  var("a") = value(0);
  EXPECT_FALSE(table.handle(make_event(qstring("other"))));
  EXPECT_EQ(var("event").to_ptr<event>()->type, qstring("touch"));

  // A clause with a parameter list sets the handler's function and keeps the chain parsed earlier
  // for "touch". The missing member is an error only when the function runs, so parsing still
  // succeeds.
  ASSERT_EQ(test::failure_of([&] { read_clause("touch (who) { return who.pst_missing; }", table); }), "");
  const test::log_capture captured;
  bool handled = false;
  EXPECT_EQ(test::failure_of([&] { handled = table.handle(make_event(qstring("touch"))); }), "");
  // The failure neither escapes handle nor turns its answer to false.
  EXPECT_TRUE(handled);
  EXPECT_EQ(captured.count(log_level::err, "Error handling event 'touch'."), 1);
  EXPECT_EQ(var("a").to_int(), 1);  // the chain ran before the function failed
}

}  // namespace
}  // namespace fenmoor::tallow
