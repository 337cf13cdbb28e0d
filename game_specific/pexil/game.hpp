#pragma once
// Pexil, the maze arcade game of the phone: the whole game state and its screens.
//
// The game is the phone app "pexil" (title "Pexil"): the phone writes the keypad masks and calls,
// once per game tick while it shows the game:
//   update()          -> "" to stay, "menu" to go back to the phone's menu
//   draw(context)     into the phone's 640 x 480 screen area
//   music()           "pexil:default"
// and saves it with the game as the serializable class "::fenmoor::tallow::pexil::pexil_app".
// The keypad masks hold bit n for input action n (0 left, 1 right, 2 up, 3 down, 11 yes, 12 no);
// an action also counts when an input device holds or pressed it.
//
// All randomness goes through fenmoor::random or, while a demo plays, through the demo stream
// (demo.cpp), in a fixed order, so that a recorded game replays exactly.
//
// Saved fields, in order: "window", "objects", "player_alive", "up", "down", "left", "right",
// "level", "lives", "score", "game_frame", "player_died", "map", "power_frames",
// "next_monster_points", "bonus_points", "game_paused", "current_demo", "demo_pos",
// "demo_recording", "demo_running", "demos", "current_highscore_pos". The high-score table, the
// bitmap list and the menus are rebuilt on loading.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/managed_object.hpp"
#include "core/serialization/serializable.hpp"
#include "game_specific/phone/app.hpp"
#include "game_specific/pexil/high_scores.hpp"
#include "game_specific/pexil/objects.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "util/multi_array.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow::pexil {

class pexil_app;

// Map bytes.
inline constexpr std::uint8_t map_wall = 128;
inline constexpr std::uint8_t map_dot = 1;
inline constexpr std::uint8_t map_empty = 0;

inline constexpr int level_count = 50;
inline constexpr int demo_count = 6;
// current_highscore_pos when no row is highlighted.
inline constexpr int no_highscore_row = 20;

// Screens (`window`).
enum screen : int {
  screen_playing = 0,
  screen_attract = 1,
  screen_level_complete = 2,
  screen_high_scores = 3,
  screen_title_menu = 4,
  screen_section_menu = 5,
  screen_help_1 = 6,
  screen_help_2 = 7,
  screen_end_game = 8,
};

// Entries of the sound table.
enum sound_index : int { sound_blink, sound_crystal, sound_ghost, sound_boom, sound_bang, sound_fanfare };

// The input actions the game reads.
namespace action {
inline constexpr int left = 0;
inline constexpr int right = 1;
inline constexpr int up = 2;
inline constexpr int down = 3;
inline constexpr int yes = 11;
inline constexpr int no = 12;
}  // namespace action

// A menu of up to 16 items of at most 31 characters.
class text_menu {
public:
  static constexpr int max_items = 16;
  static constexpr int max_length = 31;

  // Empties every slot and resets count, width and selection.
  void clear();
  // Appends a text cut to 31 characters and widens the menu to it; false (nothing added) when
  // the menu is full.
  bool add_item(const std::string& text);
  // Up and down move the selection (wrapping); yes gives the selection, no -2, else -1.
  int update(const pexil_app& game);
  // The framed menu in the middle of the screen with the cursor on the selected item.
  void draw(const pexil_app& game, const glasswing::draw_context& context) const;

  std::array<std::array<char, 32>, max_items> items{};
  int count = 0;
  int width = 0;
  int selection = 0;
};

// The hooks through which the game reaches the rest of the program; tests install their own.
struct game_services {
  // Plays the named sound effect (default: the sound catalogue at full volume).
  void (*play_sound)(const qstring& name);
  // Reports an achievement (default: fenmoor::tallow::update_achievement).
  void (*update_achievement)(const qstring& name, std::int32_t value);
};
game_services& services() noexcept;
void set_services(const game_services& s) noexcept;
// The process's defaults.
game_services default_services() noexcept;

class pexil_app : public app {
public:
  // A fresh game: the high scores, bitmap list and the six demo files loaded, attract mode with
  // a random demo. A missing demo file leaves with the file system's error.
  pexil_app();
  // The same with the given demo records in place of the files (start level, then the stream).
  explicit pexil_app(std::vector<std::vector<std::uint8_t>> demo_records);
  explicit pexil_app(deserializer& in);
  ~pexil_app() override;

  void serialize(serializer& out) const override;
  void visit_references(reference_visitor visitor) override;

  // ---- The app's operations ----
  // One game tick of the current screen with the keypad masks the phone wrote; "" stays, "menu"
  // leaves.
  qstring update() override;
  // The same after setting the keypad masks.
  qstring update(std::uint32_t held_mask, std::uint32_t pressed_mask);
  // Draws the game into the 640 x 480 area of the context (drawing.cpp).
  void draw(const glasswing::draw_context& context) override;
  // While a game of the player's own stands paused (each level starts so): the key that starts it,
  // which the "Paused" box does not name.
  istring hint() const override;
  // The music the phone plays while the game is shown.
  qstring music() override;

  // ---- The game ----
  // One tick: the inputs (from the demo, or the devices and keypad with yes toggling the pause;
  // nothing more while paused), then the moves, collisions and removals, and game_frame + 1.
  void tick();
  void move_objects();
  void collide_objects();
  void remove_dead_objects();
  void add_score(int points);
  void play_sound(int index) const;
  // Puts the object into the first empty slot, or at the end.
  void add_object(const gc_ptr<Object>& object);
  void game_over();
  void build_section_menu();
  // The dots left on the map.
  int count_dots() const;
  // Whether a monster is in slots 1 onward.
  bool monster_exists() const;
  // The player (slot 0).
  Player& player() const;
  bool powered() const noexcept { return power_frames != 0; }

  // ---- Input tests (device or keypad) ----
  bool held(int action) const;
  bool pressed(int action) const;
  bool yes() const { return pressed(action::yes); }
  bool no() const { return pressed(action::no); }

  // ---- Levels and the map (level.cpp) ----
  void load_map();
  void build_level();
  vector<int, 2> wrap_cell(int c, int r) const;
  vector<int, 2> wrap_position(int px, int py) const;
  std::uint8_t cell_at(int c, int r) const;
  bool wall_at(int c, int r) const { return (cell_at(c, r) & map_wall) != 0; }
  int delta_x(int from, int to) const;
  int delta_y(int from, int to) const;
  // The first step (0 up, 1 right, 2 down, 3 left) of a shortest way from one cell to another,
  // ties broken in that order; -1 when the cells are the same, or the way is longer than 252
  // steps or missing.
  int path_direction(int from_c, int from_r, int to_c, int to_r) const;
  // The player's cell (under its centre).
  vector<int, 2> player_cell() const;

  // ---- Demos (demo.cpp) ----
  // The records of the six demo files "demo0" to "demo5" (project path): byte 0, then bytes 4
  // onward. A missing file leaves with the file system's error.
  static std::vector<std::vector<std::uint8_t>> read_demo_files();
  void start_demo(int n);
  // The next stream byte of the playing demo; 0 and the demo stops when it has none left.
  int next_demo_byte();
  // A value of the stream: the demo's next byte while one plays (0 when it runs out, and then
  // `ran_out` is set), else live() recorded into the demo being recorded.
  template <class Live>
  int stream_value(Live live, bool* ran_out = nullptr) {
    if (ran_out) *ran_out = false;
    if (demo_running) {
      const bool ended = demo_at_end();
      const int v = next_demo_byte();
      if (ended && ran_out) *ran_out = true;
      return v;
    }
    const int v = live();
    record_byte(v);
    return v;
  }
  bool demo_at_end() const;
  void record_byte(int value);

  // ---- Drawing (drawing.cpp) ----
  void load_bitmaps();
  void draw_bitmap(const glasswing::draw_context& context, int x, int y, int n) const;
  void draw_text(const glasswing::draw_context& context, int x, int y, const std::string& text) const;
  // A frame of box tiles around the inside from (x0, y0), `columns` tiles wide and `rows` high.
  void draw_box(const glasswing::draw_context& context, int x0, int y0, int columns, int rows) const;

  // ---- State (saved) ----
  int window = screen_playing;
  std::vector<gc_ptr<Object>> objects;
  bool player_alive = true;
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
  int level = 0;
  int lives = 0;
  int score = 0;
  int game_frame = 0;
  bool player_died = false;
  multi_array<std::uint8_t, 2> map;
  int power_frames = 0;
  int next_monster_points = 10;
  int bonus_points = 0;
  bool game_paused = true;
  int current_demo = 0;
  int demo_pos = 0;
  bool demo_recording = false;
  bool demo_running = false;
  std::vector<std::vector<std::uint8_t>> demos;
  int current_highscore_pos = 0;

  // ---- Not saved ----
  high_score_table high_scores{};
  std::vector<glasswing::bitmap> bitmaps;
  text_menu title_menu;
  text_menu section_menu;

private:
  // Used by both constructors before anything else.
  void set_defaults();
  void fill_title_menu();
  void start_new_game(int section);
  void complete_level();
};

// The registry's factory of "pexil": a fresh game (gc_new<pexil_app>()).
gc_ptr<app> create_pexil_app();
// Keeps the app in a program that links this library statically.
void link_pexil_app();

}  // namespace fenmoor::tallow::pexil
