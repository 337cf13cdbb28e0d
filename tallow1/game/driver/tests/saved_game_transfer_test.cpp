// Import and export of saved games: the pending path taken by the game's tick, copies into the
// first free slot, the files refused, and the desktop's dialogs played by a stub "zenity".

#include "tallow1/game/driver/saved_game_transfer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/load_game_menu.hpp"
#include "tallow1/game/driver/tests/menu_script.hpp"
#include "tallow1/game/driver/tests/demo_game_fixture.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/interaction/input_import_path.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "text_layout/laid_out_text.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow::test {
namespace {

namespace stdfs = std::filesystem;
using fs::testing::slurp;

void write_transfer_file(const stdfs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The texts of the text overlays on screen, as the player reads them.
std::vector<std::string> notices_on_screen() {
  std::vector<std::string> texts;
  for (const gc_ptr<overlay>& o : overlays())
    if (const auto t = dynamic_pointer_cast<text_overlay>(o))
      texts.push_back(t->text(static_cast<const string_table*>(nullptr)).text());
  return texts;
}

class saved_game_transfer_test : public demo_game_fixture {
protected:
  void SetUp() override {
    demo_game_fixture::SetUp();
    // A real saved game of this build: a new game saved into slot 0, kept outside the slots.
    new_game_in(0);
    saved = slurp(slot_file(0));
    ASSERT_FALSE(saved.empty());
    write_transfer_file(outside.path() / "slot000.tallow_saved_game", saved);
  }
  stdfs::path slot_file(int slot) const {
    saved_game s;
    s.slot = slot;
    return slots.path() / s.file_name();
  }
  void import(const stdfs::path& p) {
    game::set_pending_import_path(p.string());
    game::import_pending_saved_game();
    fs::flush_all_archives();
  }
  static quillon::value stored_default() {
    return persistent_data::get(qstring("default_saved_game_slot"), quillon::value());
  }

  std::string saved;
  fs::testing::temp_folder outside;
};

TEST_F(saved_game_transfer_test, an_import_goes_to_the_first_free_slot_and_is_loaded) {
  for (int s = 1; s < 5; ++s) write_transfer_file(slot_file(s), saved);
  game_log log;
  import(outside.path() / "slot000.tallow_saved_game");
  EXPECT_EQ(log.matching({"mport", "...into", "Autosav", "Autoload"}),
            (std::vector<std::string>{"Importing saved game...", "...into slot 5",
                                      "Autosaving before loading imported saved game...",
                                      "Autosave into slot 0 with a thumbnail", "Autoloading imported saved game...",
                                      "Autoload finished."}));
  EXPECT_EQ(slurp(slot_file(5)), saved);
  EXPECT_EQ(game::current_slot.slot, 5);
  EXPECT_TRUE(game::save_slot_active);
  EXPECT_TRUE(game::in_game);
  EXPECT_EQ(stored_default().to_int(), 5);
  // Nothing pending any more.
  game_log quiet;
  game::import_pending_saved_game();
  EXPECT_TRUE(quiet.matching({"mport"}).empty());
}

TEST_F(saved_game_transfer_test, files_that_are_no_demo_save_are_refused_and_the_player_is_told_why) {
  // The full game's header: "wendlark" in place of "wendlark_demo".
  std::string full = std::string("\x08\0\0\0", 4) + "wendlark" + saved.substr(4 + 13);
  write_transfer_file(outside.path() / "full.tallow_saved_game", full);
  write_transfer_file(outside.path() / "garbage.tallow_saved_game", "\x05\0\0\0wend");
  write_transfer_file(outside.path() / "empty.tallow_saved_game", "");
  stdfs::create_directory(outside.path() / "folder.tallow_saved_game");
  const stdfs::path big = outside.path() / "big.tallow_saved_game";
  write_transfer_file(big, saved);
  stdfs::resize_file(big, game::import_size_limit + 1);  // a valid header, but too large
  struct row {
    const char* name;
    std::string why;  // empty: the file reads, but holds no saved game of the demo
  };
  const row rows[] = {
      {"full.tallow_saved_game", ""},
      {"garbage.tallow_saved_game", ""},
      {"empty.tallow_saved_game", ""},
      {"folder.tallow_saved_game", "it is not a file"},
      {"missing.tallow_saved_game", "No such file or directory"},
      {"big.tallow_saved_game", "it is larger than any saved game (64 MB)"},
  };
  for (const row& r : rows) {
    const std::string file = (outside.path() / r.name).string();
    const std::string shown = text_layout::literal_text(file);  // "_" and "/" are text codes
    clear_overlays();
    game_log log;
    import(file);
    const std::vector<std::string> lines = log.matching({"Invalid saved game", "Cannot read the saved game", "...into", "Autoload"});
    const std::vector<std::string> notices = notices_on_screen();
    if (r.why.empty()) {
      EXPECT_EQ(lines, std::vector<std::string>{"Invalid saved game: " + file});
      EXPECT_EQ(notices, std::vector<std::string>{"The file " + shown + " is not a saved game of this game."});
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{"Cannot read the saved game " + file + ": " + r.why});
      EXPECT_EQ(notices, std::vector<std::string>{"The file " + shown + " could not be read: " + r.why + "."});
    }
  }
  EXPECT_FALSE(stdfs::exists(slot_file(1)));
  EXPECT_EQ(game::current_slot.slot, 0);
  EXPECT_TRUE(game::in_game);
}

TEST_F(saved_game_transfer_test, with_every_slot_taken_nothing_is_copied) {
  for (int s = 1; s < saved_game::slot_count; ++s) write_transfer_file(slot_file(s), "x");
  game_log log;
  import(outside.path() / "slot000.tallow_saved_game");
  EXPECT_EQ(log.matching({"free saved game slot", "Autoload"}), std::vector<std::string>{"No free saved game slot."});
  EXPECT_EQ(notices_on_screen(),
            std::vector<std::string>{"Every save slot is taken: delete a saved game to import another."});
  EXPECT_EQ(game::current_slot.slot, 0);
}

TEST_F(saved_game_transfer_test, only_a_slot_file_of_the_shared_folder_itself_loads_in_place) {
  write_transfer_file(slot_file(7), saved);
  write_transfer_file(slots.path() / "slot7.tallow_saved_game", saved);
  {
    game_log log;
    import(slot_file(7));
    EXPECT_EQ(log.matching({"mport", "...into", "Autosaving", "Autoload"}),
              (std::vector<std::string>{"Autosaving before loading imported saved game...",
                                        "Autoloading imported saved game...", "Autoload finished."}));
    EXPECT_EQ(game::current_slot.slot, 7);
  }
  {
    game_log log;
    import(slots.path() / "slot7.tallow_saved_game");
    EXPECT_EQ(log.matching({"...into"}), std::vector<std::string>{"...into slot 1"});
    EXPECT_EQ(game::current_slot.slot, 1);
  }
}

TEST_F(saved_game_transfer_test, of_two_requests_before_a_tick_the_later_is_imported) {
  write_transfer_file(outside.path() / "second.tallow_saved_game", saved);
  game::set_pending_import_path((outside.path() / "missing.tallow_saved_game").string());
  game_log log;
  import(outside.path() / "second.tallow_saved_game");
  EXPECT_EQ(log.matching({"Invalid", "...into"}), std::vector<std::string>{"...into slot 1"});
}

// A saved game cut short in its body (a file copied in part) is refused as it is read, like a file
// that holds no saved game: the game goes on, and the file stays where it is. (It was loaded, and
// the failed load ended the running game on the title screen.)
TEST_F(saved_game_transfer_test, a_saved_game_cut_short_is_refused_and_the_game_goes_on) {
  std::string broken = saved;
  broken.resize(broken.size() - 40);  // the body's length now runs past the end
  write_transfer_file(slot_file(9), broken);
  game_log log;
  import(slot_file(9));
  EXPECT_EQ(log.matching({"Invalid saved game"}).size(), 1u);
  EXPECT_TRUE(log.matching({"Autoload"}).empty());
  EXPECT_EQ(notices_on_screen().size(), 1u);
  EXPECT_EQ(game::current_slot.slot, 0);
  EXPECT_TRUE(game::in_game);
  EXPECT_TRUE(stdfs::exists(slot_file(9)));
}

// A file whose header reads but whose saved game does not (a body of junk, a body cut short inside
// a whole file) is not imported: no slot is written, the player is told, and the running game, or
// the title screen, goes on as it was. (The file was copied into a free slot and stayed there, and
// a slot file of the shared folder ended the running game on the title screen.)
TEST_F(saved_game_transfer_test, a_file_whose_saved_game_does_not_read_is_not_imported) {
  saved_game header;
  std::istringstream in(saved);
  saved_game::read_header(in, header);
  const std::string body = saved_game::read_body(in, header);
  const std::string cut = header.file_bytes(body.substr(0, body.size() / 2));
  const std::string junk = header.file_bytes("no saved game at all");
  write_transfer_file(outside.path() / "junk.tallow_saved_game", junk);
  write_transfer_file(outside.path() / "cut.tallow_saved_game", cut);
  write_transfer_file(slot_file(9), cut);
  struct row {
    stdfs::path file;
    bool in_game;
  };
  const row rows[] = {{outside.path() / "junk.tallow_saved_game", true},
                      {outside.path() / "cut.tallow_saved_game", true},
                      {slot_file(9), true},
                      {outside.path() / "junk.tallow_saved_game", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.file.string() + (r.in_game ? " in a game" : " on the title screen"));
    if (r.in_game) {
      game::start(saved_game::read_summary(0));
      game::get_game_var(qstring("mark")) = quillon::value(5);
    } else {
      game::go_to_title();
    }
    clear_overlays();
    game_log log;
    import(r.file);
    EXPECT_EQ(log.matching({"Invalid saved game", "Autoload finished"}),
              std::vector<std::string>{"Invalid saved game: " + r.file.string()});
    // (The title screen shows its version text too.)
    EXPECT_THAT(notices_on_screen(), ::testing::Contains("The saved game in " +
                                                         text_layout::literal_text(r.file.string()) +
                                                         " is damaged: nothing was imported."));
    EXPECT_EQ(game::in_game, r.in_game);
    if (r.in_game) {
      EXPECT_EQ(game::current_slot.slot, 0);
      EXPECT_TRUE(game::save_slot_active);
      EXPECT_EQ(game::get_game_var(qstring("mark")).to_int(), 5);
    }
    std::vector<std::string> files;
    for (const auto& entry : stdfs::directory_iterator(slots.path()))
      if (entry.path().extension() == ".tallow_saved_game") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"slot000.tallow_saved_game", "slot009.tallow_saved_game"}));
    EXPECT_EQ(slurp(slot_file(9)), cut);
  }
}

// ---- Imports while a window is open ----

class import_under_window_test : public saved_game_transfer_test {
protected:
  void SetUp() override {
    saved_game_transfer_test::SetUp();
    // A saved game that tells itself from a new game: it carries a mark of its own.
    mark() = quillon::value(7);
    game::autosave(game::current_slot, false);
    fs::flush_all_archives();
    write_transfer_file(marked, slurp(slot_file(0)));
    mark() = quillon::value(0);
  }
  static quillon::value& mark() { return game::get_game_var(qstring("imported_mark")); }
  static bool marked_game_runs() { return mark().is_int() && mark().to_int() == 7; }
  // Hands the marked saved game over once the window that `is_open` looks for is the top of the
  // stack, as a file dropped on it would; notes when a game in slot 1 was running under that window
  // before it closed.
  void drop_while_open(menu_script& player, bool (*is_open)(const interaction*)) {
    player.pointer = [this, is_open] {
      if (!is_open(interaction_stack.top())) {
        window_closed = dropped;
      } else if (!window_closed) {
        if (!dropped) game::set_pending_import_path(marked.string());
        dropped = true;
        loaded_under_window = loaded_under_window || game::current_slot.slot == 1;
      }
      return vector<int, 2>{0, 0};
    };
  }
  static bool any_window(const interaction* top) { return dynamic_cast<const window_interaction_impl*>(top); }
  static bool load_window(const interaction* top) {
    const auto* w = dynamic_cast<const window_interaction_impl*>(top);
    return w && dynamic_cast<const game::load_game_menu*>(w->content);
  }
  // Opens the game menu in a game, goes down to "Quit" and chooses it.
  static void quit_by_the_menu(menu_script& player) {
    for (SDL_Scancode key : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN}) player.keys.push_back(key);
    for (int i = 0; i < 5; ++i) {
      player.keys.push_back(SDL_SCANCODE_DOWN);
      player.keys.push_back(SDL_SCANCODE_UNKNOWN);
    }
    player.keys.push_back(SDL_SCANCODE_Z);
  }

  stdfs::path marked = outside.path() / "marked.tallow_saved_game";
  bool dropped = false;
  bool window_closed = false;
  bool loaded_under_window = false;
};

TEST_F(import_under_window_test, a_file_dropped_on_the_pause_menu_is_loaded_at_once) {
  menu_script player;
  // The game's tick opens the menu; a few ticks under it; Escape closes it.
  player.keys = {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN,
                 SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_ESCAPE};
  quit_by_the_menu(player);
  drop_while_open(player, &any_window);
  game_log log;
  EXPECT_THROW(game::run(), quit_exception);
  EXPECT_TRUE(loaded_under_window);
  EXPECT_EQ(log.matching({"...into", "Autoload finished"}),
            (std::vector<std::string>{"...into slot 1", "Autoload finished."}));
  EXPECT_TRUE(game::in_game);
  EXPECT_EQ(game::current_slot.slot, 1);
  EXPECT_TRUE(marked_game_runs());
}

// The load window had read its page before the import went into slot 1: chosen there, slot 1 was
// still "empty", and a new game started over the imported one (whose file the new game's first
// save then replaced).
TEST_F(import_under_window_test, a_choice_made_about_the_game_an_import_replaced_is_dropped) {
  persistent_data::set(qstring("default_saved_game_slot"), quillon::value(1));
  game::go_to_title();
  menu_script player;
  // Any key on the title opens the menu; "Play Game" opens the load window on slot 1, empty as it
  // was read; a few ticks under it; "yes" chooses slot 1.
  player.keys = {SDL_SCANCODE_Z,       SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z,       SDL_SCANCODE_UNKNOWN,
                 SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z};
  quit_by_the_menu(player);
  drop_while_open(player, &load_window);
  game_log log;
  EXPECT_THROW(game::run(), quit_exception);
  EXPECT_TRUE(loaded_under_window);
  EXPECT_TRUE(log.matching({"Starting new game"}).empty());
  EXPECT_TRUE(game::in_game);
  EXPECT_EQ(game::current_slot.slot, 1);
  EXPECT_TRUE(marked_game_runs());
  fs::flush_all_archives();
  EXPECT_EQ(saved_game::read_summary(1).status, saved_game::valid);
}

// ---- The dialogs ----

// A stub "zenity" first on PATH (the only dialog driver), recording its arguments and answering
// with the text of `answer` (exit 1, a cancelled dialog, without it).
class stub_dialogs {
public:
  stub_dialogs() {
    const stdfs::path program = bin.path() / "zenity";
    std::ofstream(program) << "#!/bin/sh\n"
                           << "if [ \"$1\" = --version ]; then echo 4.0.1; exit 0; fi\n"
                           // Written whole, then renamed: the test never reads half a list.
                           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record().string() << ".part'\n"
                           << "mv '" << record().string() << ".part' '" << record().string() << "'\n"
                           << "[ -f '" << answer().string() << "' ] || exit 1\n"
                           << "cat '" << answer().string() << "'\n";
    stdfs::permissions(program, stdfs::perms::owner_all);
    if (const char* p = std::getenv("PATH")) old_path = p;
    setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
  }
  ~stub_dialogs() {
    setenv("PATH", old_path.c_str(), 1);
    SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  }
  stdfs::path record() const { return bin.path() / "arguments"; }
  stdfs::path answer() const { return bin.path() / "answer"; }
  void answer_with(const stdfs::path& p) { std::ofstream(answer()) << p.string() << "\n"; }
  // The recorded arguments once the stub has run.
  std::string wait_for_arguments() const {
    for (int i = 0; i < 1000 && !stdfs::exists(record()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return slurp(record());
  }

  fs::testing::temp_folder bin;
  std::string old_path;
};

// Waits until the condition holds (SDL's dialog thread answers), at most 10 seconds.
template <typename F>
bool dialog_answered_within(F condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST_F(saved_game_transfer_test, the_import_dialog_hands_the_path_to_the_next_tick) {
  ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
  stub_dialogs dialogs;
  dialogs.answer_with(outside.path() / "slot000.tallow_saved_game");
  game::show_import_dialog();
  const std::string arguments = dialogs.wait_for_arguments();
  EXPECT_NE(arguments.find("--title\nImport Saved Game\n"), std::string::npos) << arguments;
  // SDL spells the patterns out for zenity: the extension without regard to case, and "*" as "*.*".
  EXPECT_NE(arguments.find("--file-filter=Saved Games | *.[tT][aA][lL][lL][oO][wW]_"), std::string::npos) << arguments;
  EXPECT_NE(arguments.find("--file-filter=All files | "), std::string::npos) << arguments;
  EXPECT_EQ(arguments.find("--save"), std::string::npos) << arguments;
  ASSERT_TRUE(dialog_answered_within([] {
    const std::lock_guard<std::mutex> lock(game::pending_import_mutex);
    return !game::pending_import_path.empty();
  }));
  game_log log;
  game::import_pending_saved_game();
  EXPECT_EQ(log.matching({"...into"}), std::vector<std::string>{"...into slot 1"});
}

TEST_F(saved_game_transfer_test, a_cancelled_dialog_changes_nothing) {
  ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
  stub_dialogs dialogs;
  game::show_import_dialog();
  dialogs.wait_for_arguments();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(game::take_pending_import_path(), std::nullopt);
}

// Neither a portal nor zenity: PATH holds only an empty folder and there is no session bus.
class no_dialogs {
public:
  no_dialogs() {
    if (const char* p = std::getenv("PATH")) old_path = p;
    if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
    setenv("PATH", bin.path().c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
  }
  ~no_dialogs() {
    setenv("PATH", old_path.c_str(), 1);
    if (old_bus) setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
    SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  }
  fs::testing::temp_folder bin;
  std::string old_path;
  std::optional<std::string> old_bus;
};

TEST_F(saved_game_transfer_test, without_a_file_dialog_the_player_learns_how_to_import_and_export) {
  ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
  game::go_to_title();
  clear_overlays();
  const no_dialogs none;
  game_log log;
  game::show_import_dialog();
  game::start_export(saved_game::read_summary(0));
  // SDL answers at once or from its dialog thread; the game's ticks show what arrived.
  std::vector<std::string> notices;
  EXPECT_TRUE(dialog_answered_within([&] {
    game::import_pending_saved_game();
    notices = notices_on_screen();
    return notices.size() == 2;
  }));
  const std::string file = slot_file(0).string();
  // Each dialog fails on its own SDL thread, so the two notices and log lines come in either order.
  // As the text codes read them: "\-\-" shows "--", and the file name is shown as it is.
  EXPECT_THAT(notices, ::testing::UnorderedElementsAre(
                           "No file dialog is available. To import a saved game, start the game with \\-\\-import=FILE "
                           "or drop the file on the window.",
                           "No file dialog is available. To export this saved game, copy its file: " +
                               text_layout::literal_text(file)));
  const std::string import_failed = "The import dialog could not be shown: ";
  const std::string export_failed = "The export dialog could not be shown: ";
  const std::vector<std::string> lines = log.matching({"dialog could not be shown"});
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre(::testing::StartsWith(import_failed),
                                                     ::testing::StartsWith(export_failed)));
  for (const std::string& line : lines) EXPECT_GT(line.size(), import_failed.size()) << "SDL's reason: " << line;

  // What the player sees: the title screen with both notices once they have faded in.
  const glasswing::bitmap canvas = draw_game_after(40, cache);
  EXPECT_EQ(notices_on_screen().size(), 2u);
  EXPECT_TRUE(testing::write_png(canvas, "no_file_dialog_notices.png"));
}

TEST_F(saved_game_transfer_test, export_writes_the_slot_file_where_the_player_chose) {
  ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
  stub_dialogs dialogs;
  const stdfs::path target = outside.path() / "mine.tallow_saved_game";
  dialogs.answer_with(target);
  game::start_export(saved_game::read_summary(0));
  const std::string arguments = dialogs.wait_for_arguments();
  EXPECT_NE(arguments.find("--save\n"), std::string::npos) << arguments;
  EXPECT_NE(arguments.find("--title\nExport Saved Game\n"), std::string::npos) << arguments;
  EXPECT_NE(arguments.find("slot000.tallow_saved_game"), std::string::npos) << arguments;
  ASSERT_TRUE(dialog_answered_within([&] { return stdfs::exists(target) && slurp(target).size() == saved.size(); }));
  EXPECT_EQ(slurp(target), saved);
}

// The export's stream calls, failing as asked and counting the streams finished with.
std::atomic<int> export_streams_done{0};
bool export_write_fails = false;
bool export_close_fails = false;
SDL_IOStream* counting_export_open(const char* file, const char* mode) {
  SDL_IOStream* s = SDL_IOFromFile(file, mode);
  if (!s) ++export_streams_done;
  return s;
}
std::size_t failing_export_write(SDL_IOStream* s, const void* data, std::size_t size) {
  return SDL_WriteIO(s, data, export_write_fails ? size / 2 : size);
}
bool failing_export_close(SDL_IOStream* s) {
  bool ok = SDL_CloseIO(s);
  if (export_close_fails) {
    SDL_SetError("disk full");
    ok = false;
  }
  ++export_streams_done;
  return ok;
}

// Exports slot 0 to the file through the stub dialog; the log lines of the export.
std::vector<std::string> export_to(const stdfs::path& target) {
  const game::export_io_functions original = game::export_io();
  game::export_io() = {&counting_export_open, &failing_export_write, &failing_export_close};
  export_streams_done = 0;
  stub_dialogs dialogs;
  dialogs.answer_with(target);
  game_log log;
  game::start_export(saved_game::read_summary(0));
  const bool done = dialog_answered_within([] { return export_streams_done > 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the callback's last lines
  game::export_io() = original;
  EXPECT_TRUE(done);
  return log.matching({"xport"});
}

TEST_F(saved_game_transfer_test, a_failed_export_leaves_no_file) {
  ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
  const stdfs::path target = outside.path() / "mine.tallow_saved_game";
  struct row {
    bool write_fails, close_fails;
    const char* error;
  };
  for (const row& r : {row{true, false, ""}, row{false, true, "disk full"}}) {
    export_write_fails = r.write_fails;
    export_close_fails = r.close_fails;
    const std::vector<std::string> lines = export_to(target);
    ASSERT_EQ(lines.size(), 2u) << r.write_fails;
    EXPECT_EQ(lines[0], "Exporting saved game to " + target.string());
    EXPECT_TRUE(lines[1].starts_with("Failed to export saved game: ")) << lines[1];
    EXPECT_NE(lines[1].find(r.error), std::string::npos) << lines[1];
    EXPECT_FALSE(stdfs::exists(target)) << r.write_fails;
    // The player is told too, with the same reason.
    clear_overlays();
    game::import_pending_saved_game();
    const std::vector<std::string> notices = notices_on_screen();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("The saved game could not be exported to " +
                                       text_layout::literal_text(target.string()) + ": "))
        << notices[0];
    EXPECT_NE(notices[0].find(r.error), std::string::npos) << notices[0];
  }
  export_write_fails = export_close_fails = false;
  if (::geteuid() == 0) return;  // root writes into read-only folders
  const stdfs::path locked = outside.path() / "locked";
  stdfs::create_directory(locked);
  stdfs::permissions(locked, stdfs::perms::owner_read | stdfs::perms::owner_exec);
  const std::vector<std::string> lines = export_to(locked / "mine.tallow_saved_game");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("Failed to export saved game: ")) << lines[1];
  EXPECT_FALSE(stdfs::exists(locked / "mine.tallow_saved_game"));
  stdfs::permissions(locked, stdfs::perms::owner_all);
  game::import_pending_saved_game();  // its notice goes on screen, not into a later test
}

// An export over a file the player chose again (an earlier export, another saved game) replaces it
// only once the new file is whole: a failed export leaves the file as it was, and neither leaves a
// stray file beside it.
TEST_F(saved_game_transfer_test, an_export_over_a_file_replaces_it_only_when_written_whole) {
  ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
  const stdfs::path target = outside.path() / "backup.tallow_saved_game";
  const std::string earlier = saved.substr(0, saved.size() / 3) + "an earlier export";
  write_transfer_file(target, earlier);
  struct row {
    bool write_fails, close_fails;
  };
  for (const row& r : {row{true, false}, row{false, true}}) {
    export_write_fails = r.write_fails;
    export_close_fails = r.close_fails;
    const std::vector<std::string> lines = export_to(target);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("Failed to export saved game: ")) << lines[1];
    EXPECT_EQ(slurp(target), earlier) << "write fails " << r.write_fails;
  }
  export_write_fails = export_close_fails = false;
  // Through a link, as a player's own folder of backups may hold it: the link stays a link.
  const stdfs::path link = outside.path() / "link.tallow_saved_game";
  stdfs::create_symlink(target, link);
  const std::vector<std::string> lines = export_to(link);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(slurp(target), saved);
  EXPECT_TRUE(stdfs::is_symlink(link));
  stdfs::remove(link);
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(outside.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"backup.tallow_saved_game", "slot000.tallow_saved_game"}));
  clear_overlays();
  game::import_pending_saved_game();  // the failures' notices go on screen, not into a later test
}

// The load window offers damaged slots for export too: a slot whose file cannot be read opens no
// dialog, and the player is told why (the game goes on).
TEST_F(saved_game_transfer_test, exporting_a_slot_without_a_readable_file_tells_why_before_any_dialog) {
  stub_dialogs dialogs;
  stdfs::create_directories(slot_file(4) / "inside");
  stdfs::create_symlink(slot_file(3).filename().string() + ".gone", slot_file(5));
  const std::pair<int, const char*> rows[] = {
      {3, "No such file or directory"}, {4, "it is not a file"}, {5, "No such file or directory"}};
  for (const auto& [slot, why] : rows) {
    SCOPED_TRACE(slot);
    const std::string file = slot_file(slot).string();
    clear_overlays();
    game_log log;
    EXPECT_NO_THROW(game::start_export(saved_game::read_summary(slot)));
    game::import_pending_saved_game();  // the game's next tick shows the notice
    EXPECT_EQ(log.matching({"Cannot read the saved game"}),
              std::vector<std::string>{"Cannot read the saved game " + file + ": " + why});
    EXPECT_EQ(notices_on_screen(), std::vector<std::string>{"The file " + text_layout::literal_text(file) +
                                                            " could not be read: " + why + "."});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(stdfs::exists(dialogs.record()));
}

}  // namespace
}  // namespace fenmoor::tallow::test
