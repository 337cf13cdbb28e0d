#include "tallow1/game/driver/game_menu.hpp"

#include <SDL3/SDL.h>

#include <cstdint>
#include <utility>

#include "tallow1/game/script/action.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/load_game_menu.hpp"
#include "tallow1/game/driver/saved_game_transfer.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/achievements_window.hpp"
#include "tallow1/interaction/config_menu.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/window.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::game {

namespace {

std::string& store_address() {
  static std::string address;
  return address;
}

void show_help() {
  static const qstring help("help");
  gc_ptr<action> none;
  open_book(help, none, book_style_page);
  menu_after_help = !in_game;
  throw 1;
}

void buy_full_game() {
  open_address(store_page_address());
  FENMOOR_THROW(quit_exception());
}

void quit_game() {
  // The pause the frame update began around the menu; the exception skips its end there.
  input_sys::end_haptics_pause();
  FENMOOR_THROW(quit_exception());
}

}  // namespace

void set_store_page_address(std::string address) { store_address() = std::move(address); }
const std::string& store_page_address() { return store_address(); }

bool open_address(const std::string& address) {
  // The game quits whether the page opened or not; a failure is not worth a word in the log.
  return !address.empty() && SDL_OpenURL(address.c_str());
}

menu build_game_menu() {
  menu m;
  m.add_text_item(istring(in_game ? "Return to Title" : "Play Game"), istring(), true);
  m.add_action_item(istring("Settings"), [] { config_menu(); });
  if (achievements_shown()) m.add_action_item(istring("Achievements"), [] { show_achievements_window(); });
  m.add_action_item(istring("Buy the full game"), &buy_full_game);
  m.add_action_item(istring("Help"), &show_help);
  if (!in_game) m.add_action_item(istring("Import Saved Game"), &show_import_dialog);
  m.add_action_item(istring("Quit"), &quit_game);
  return m;
}

int run_game_menu() {
  const std::uint64_t game = game_resets;
  const menu m = build_game_menu();
  const int result = run_titled_menu(area_name, m);
  // Its entries were those of the game that an import has replaced meanwhile ("Play Game" would
  // return to the title from the imported game).
  return game_resets == game ? result : -1;
}

std::optional<saved_game> run_load_game_window() {
  const std::uint64_t game = game_resets;
  load_game_menu window;
  if (run_window(window, load_game_menu::width, load_game_menu::height) < 0) return std::nullopt;
  // An import meanwhile went into a slot the window had read before: one it shows as empty would
  // have a new game started over the imported one.
  if (game_resets != game) return std::nullopt;
  return window.entries[static_cast<std::size_t>(window.selected % load_game_menu::rows)];
}

}  // namespace fenmoor::tallow::game
