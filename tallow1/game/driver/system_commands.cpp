/*
 * Runs script commands by name: sys_command looks first among the commands registered at run time,
 * then in a fixed table of built-in ones. Most built-in commands put a picture or text on the
 * overlay list or pass their arguments to the item stash. A command that returns true is finished
 * and ignores the continuation; one that must hold the script back gives the continuation to
 * add_sleeper and returns false. The registered commands and the reset callbacks live in two lists
 * that last as long as the program.
 */
#include "tallow1/game/driver/system_commands.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "tallow1/game/script/action.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/item_stash.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace game {

namespace {

// Built on first use, because registrations arrive from static objects whose initialization order
// across source files is not fixed.
std::unordered_map<qstring, command_extension>& extensions() {
  static std::unordered_map<qstring, command_extension> table;
  return table;
}

std::vector<void (*)()>& reset_extensions() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

// A null command counts as not registered: sys_command then falls through to the built-in table.
void register_command_extension(const qstring& name, command_extension command) { extensions()[name] = command; }

// Uses find rather than operator[], so that asking for an unknown name adds no entry.
command_extension find_command_extension(const qstring& name) {
  const auto found = extensions().find(name);
  return found == extensions().end() ? nullptr : found->second;
}

void register_reset_extension(void (*on_reset)()) { reset_extensions().push_back(on_reset); }

// A callback must not register another one: growing the vector would invalidate this loop's
// iterators.
void run_reset_extensions() {
  for (void (*on_reset)() : reset_extensions()) on_reset();
}

}  // namespace game

namespace hooks {

namespace {

using args_t = quillon::argument_list;
using command = bool (*)(const args_t& args, const gc_ptr<action>& continuation);

// Longer than the 256 a credit's text lives, which leaves a gap of 64 before the script goes on to
// the next one.
constexpr int credit_sleep = 320;
constexpr int game_over_sleep = 576;
constexpr int long_lifetime = 131072;

void show_image(const std::string& name, const vector<int, 2>& anchor, const vector<int, 2>& pos, int lifetime) {
  const gc_ptr<image_overlay> picture = image_overlay::create(name.c_str(), anchor, pos, lifetime);
  picture->scale /= 2;
  add_overlay(picture);
}

// Half scale, font size 16, align 0: the colour alone varies.
void show_text(const quillon::value& text, const vector<int, 2>& anchor, const vector<int, 2>& pos, int lifetime,
               std::uint32_t color = 0xFFFFFF) {
  const gc_ptr<text_overlay> o = make_text_overlay(text.to_istring(), anchor, pos, lifetime);
  o->color = color;
  add_overlay(o);
}

// The lambdas capture nothing, so they convert to plain function pointers.
const std::unordered_map<qstring, command>& command_table() {
  static const std::unordered_map<qstring, command> table{
      {qstring("show_chapter_overlay"),
       [](const args_t& args, const gc_ptr<action>&) {
         show_image(args.positional().at(0).to_qstring().text() + ".2", {0, -1}, {0, 32}, 256);
         return true;
       }},
      {qstring("show_big_title"),
       [](const args_t&, const gc_ptr<action>&) {
         show_image("title_big.2", {0, 0}, {0, 0}, long_lifetime);
         return true;
       }},
      {qstring("show_game_over"),
       [](const args_t&, const gc_ptr<action>& continuation) {
         show_image("game_over.2", {0, 0}, {0, 0}, 512);
         game::show_version_overlay();
         // The wait outlasts the picture's lifetime of 512 by 64.
         game::add_sleeper(continuation, game_over_sleep);
         return false;
       }},
      {qstring("stash_items"),
       [](const args_t& args, const gc_ptr<action>&) {
         game::stash_items(args);
         return true;
       }},
      {qstring("unstash_items"),
       [](const args_t& args, const gc_ptr<action>&) {
         game::unstash_items(args);
         return true;
       }},
      {qstring("show_title_credit_header"),
       [](const args_t& args, const gc_ptr<action>&) {
         const quillon::value& text = args.positional().at(0);
         // The optional second argument is the number of credit screens the header stands over.
         // With 3 it lives 3 * 320 - 64 = 896, which is two full waits plus the last credit's 256,
         // so both vanish together; the default 256 equals a count of 1.
         const int lifetime = args.size() > 1 ? args.positional().at(1).to_int() * credit_sleep - 64 : 256;
         show_text(text, {0, 0}, {0, 112}, lifetime);
         return true;
       }},
      {qstring("show_title_credit"),
       [](const args_t& args, const gc_ptr<action>& continuation) {
         for (std::size_t i = 0; i < args.size(); ++i)
           show_text(args.positional()[i], {0, 0}, {0, 128 + 16 * static_cast<int>(i)}, 256);
         game::add_sleeper(continuation, credit_sleep);
         return false;
       }},
      {qstring("show_text_line"),
       [](const args_t& args, const gc_ptr<action>&) {
         const quillon::value& text = args.positional().at(0);
         show_text(text, {0, 0}, {0, args.positional().at(1).to_int()}, long_lifetime);
         return true;
       }},
      {qstring("show_chapter_heading"),
       [](const args_t& args, const gc_ptr<action>& continuation) {
         // Rows are 16 apart and start two above the anchor: three arguments land at -32, -16 and
         // 0. The colour is 0 here instead of the default white.
         for (std::size_t j = 0; j < args.size(); ++j)
           show_text(args.positional()[j], {0, 1}, {0, 16 * (static_cast<int>(j) - 2)}, 256, 0);
         game::add_sleeper(continuation, credit_sleep);
         return false;
       }},
  };
  return table;
}

}  // namespace

bool sys_command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) {
  // Checked first, so a registered command overrides a built-in one of the same name.
  if (const game::command_extension c = game::find_command_extension(name)) return c(args, continuation);
  const auto& table = command_table();
  const auto found = table.find(name);
  if (found != table.end()) return found->second(args, continuation);
  log(log_level::err, "System command does not exist: %s", name.text());
  return false;
}

}  // namespace hooks

}  // namespace fenmoor::tallow
