#pragma once
// A whole game played in a child process: the real start-up, title screen, game loop and shutdown
// of the program (program_main), with two things replaced: the clock, which advances a fixed eight
// ticks per drawn frame so that the game runs its ticks as fast as it can, and the input source,
// which pushes the key events of a recorded input script into SDL's queue before each tick's input
// step. The child writes a trace line per tick (level, game frame, player position, state and hit
// points) and the game's state snapshot bytes at chosen ticks, so that runs can be compared; it
// can also keep chosen frames whole as they are presented, with the areas the game asked to reflect.

#include <SDL3/SDL.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "util/box.hpp"

namespace fenmoor::app_testing {

// One input event of a script, at a tick counted from the start of the run (the first input step
// is tick 1). `quit` asks the program to end as closing the window would.
struct input_event {
  int tick = 0;
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
  bool down = false;
  bool quit = false;
};

// Builds a script step by step: each step starts where the previous one ended.
class input_script {
public:
  // Presses or lets go of a key at the current tick, without moving on.
  input_script& press(SDL_Scancode key);
  input_script& release(SDL_Scancode key);
  // Holds the key for `ticks` ticks, then lets go.
  input_script& hold(SDL_Scancode key, int ticks);
  // Holds two keys together for `ticks` ticks (e.g. walk and jump).
  input_script& hold_both(SDL_Scancode first, SDL_Scancode second, int ticks);
  // A tap: down for 2 ticks, up, then `then_wait` idle ticks.
  input_script& tap(SDL_Scancode key, int then_wait = 10);
  input_script& wait(int ticks);
  // The program is asked to quit at the current tick.
  input_script& quit();
  // Appends every step of `other`, shifted to start at the current tick.
  input_script& then(const input_script& other);

  // Reads the steps of a script text, one a line: "hold <key> <ticks>", "both <key> <key> <ticks>",
  // "tap <key> [<wait>]", "press <key>", "release <key>", "wait <ticks>",
  // "quit"; "#" begins a comment. Keys are SDL scancode names
  // ("Right", "Z", "Escape"). Throws std::invalid_argument on a line it cannot read.
  static input_script parse(const std::string& text);

  int end_tick() const { return now_; }
  const std::vector<input_event>& events() const { return events_; }

private:
  std::vector<input_event> events_;
  int now_ = 1;
};

// The demo's way as a new player goes it, in the steps of input_script::parse. From the title
// screen to the lever in the depths, pulled:
inline constexpr char route_to_the_lever[] = R"(
# The title screen: any key opens the main menu, "Play Game" the load window, where the empty
# slot 0 is chosen at once and the new game begins.
wait 60
tap Z 40
tap Z 40
tap Z 100
# The meadow: east, over the step into the pond, out of it onto the grass, along the grass past
# the elder to the hole at the cave mouth, and down it.
hold Right 30
both Right Z 20
wait 60
both Right Z 20
hold Right 245
wait 20
hold Down 30
wait 120
# The depths: to the lever at the grate, and pull it.
hold Right 73
wait 10
tap Up 30
)";
// From there past the grate it opened, over the jar, into the pool and out of it, and on below the
// gallery of monsters.
inline constexpr char route_to_the_gallery[] = R"(
hold Right 67
wait 40
both Right Z 30
hold Right 60
wait 10
both Right Z 40
hold Right 60
wait 30
)";
// What a person at the screen can know at a tick: the place (level, zone), where the player stands
// and what it does, the bubbles on screen (hints by name, speech by its speaker's name), and the
// things near the player. Positions are in cells (32 pixels), x to the right, y downwards; the
// player's is its feet.
struct observation {
  struct thing {
    std::string kind;   // the entity's class ("brindle::monsters::mini_slime")
    std::string name;   // its script name, or ""
    std::string animation;  // what it shows itself doing ("hit" for a struck target), or ""
    double x = 0, y = 0;
    bool on_screen = false;  // its position lies in what the camera shows
  };
  int tick = 0;
  std::string level;        // "-" before the first level
  bool in_game = false;     // false on the title screen
  bool menu_open = false;   // a menu or window over the game takes the keys
  bool has_player = false;
  double x = 0, y = 0;
  std::string state;        // the player's state ("idle", "walk", "duck", ...)
  bool facing_right = true;
  int hp = 0;
  std::string zone;
  std::vector<std::string> hints;     // the hints showing
  std::vector<std::string> speakers;  // the speakers of the other bubbles ("" for none)
  bool answers = false;               // a bubble offers answers to choose from
  std::vector<thing> near;            // within a screen's width of the player
  std::vector<std::string> fighting;  // what holds the player in a fight ("<class> at x,y")
};

// What a live input source does at a tick: key events at once, a picture, the end of the run.
struct live_actions {
  std::vector<input_event> events;  // their tick is ignored: they go now
  bool screenshot = false;
  bool quit = false;
};

struct playthrough_plan {
  std::vector<std::string> arguments;  // after the program name
  input_script input;
  std::vector<int> snapshot_ticks;     // where the state snapshot bytes are written
  std::vector<int> screenshot_ticks;   // where the game is asked for a screenshot
  std::vector<int> frame_ticks;        // where the next frame drawn is kept whole as it is presented
                                       // (the windows and menus above the game included)
  bool opengl = false;                 // SDL's X11 video driver instead of the dummy one (the display
                                       // driver itself is the configuration's "display.driver")
  int tick_limit = 20000;              // the child quits by itself after this many ticks
  // Called each tick in the child after the script's events, with what the screen shows: a player
  // that decides as it goes (person.hpp).
  std::function<void(const observation&, live_actions&)> live_input;
};

struct playthrough_result {
  int status = -1;                         // exit status; -1 when the child did not exit normally
  std::string trace;                       // one line per tick
  std::map<int, std::string> snapshots;    // tick -> state snapshot bytes
  std::vector<std::filesystem::path> screenshots;  // in the order taken, as PNG files
  std::vector<glasswing::bitmap> frames;           // the kept frames in order
  std::vector<std::vector<box<int, 2>>> frame_reflections;  // per kept frame, the areas (in its
                                                            // pixels) the game asked to reflect
  std::string log, error_log;              // log.txt and error_log.txt of the run
  std::string console;                     // what the run wrote to standard output and error
};

// Runs the plan in a child process whose user-data folder is `user_folder` (given to the program as
// "--config-dir"; the saves stay there for the next run) and whose working files go to `work`.
playthrough_result play(const playthrough_plan& plan, const std::filesystem::path& config_dir,
                        const std::filesystem::path& work);

}  // namespace fenmoor::app_testing
