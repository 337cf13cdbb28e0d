#include "app/game_main.hpp"

#include <SDL3/SDL.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/get_error_info.hpp>

#include <charconv>
#include <exception>
#include <functional>
#include <utility>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "app/app_info.hpp"
#include "app/clock.hpp"
#include "app/failure_report.hpp"
#include "app/user_folders.hpp"
#include "app/x11_window_loss.hpp"
#include "audio/device.hpp"
#include "brindle/critters/horse.hpp"
#include "brindle/player_character.hpp"
#include "audio/sound.hpp"
#include "game_specific/pexil/high_scores.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/game/driver/game_menu.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/driver/video_recording.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_import_path.hpp"
#include "tallow1/interaction/input_system.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/loading_screen.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "text_layout/font_library.hpp"
#include "util/error.hpp"
#include "util/fs/project_path.hpp"
#include "util/libs/sdl/sdl_log.hpp"
#include "util/libs/sdl/sdl_system.hpp"
#include "util/log.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {

namespace {

// A shutdown step armed once its part of start-up is done; it runs when the scope unwinds.
class shutdown_guard {
public:
  explicit shutdown_guard(std::function<void()> step) : step_(std::move(step)) {}
  shutdown_guard(const shutdown_guard&) = delete;
  shutdown_guard& operator=(const shutdown_guard&) = delete;
  ~shutdown_guard() {
    try {
      step_();
    } catch (...) {
      log_current_exception();
    }
  }

private:
  std::function<void()> step_;
};

// The value of a slot argument when it is a whole decimal number (optionally signed) in range.
std::optional<int> slot_value(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 0 || value >= saved_game::slot_count) return std::nullopt;
  return value;
}

std::string local_time_text() { return boost::posix_time::to_iso_extended_string(current_local_time()); }

calendar_date shell_date() {
  const boost::gregorian::date d = current_local_time().date();
  return {static_cast<int>(d.year()), static_cast<int>(d.month()), static_cast<int>(d.day())};
}

// SDL's video could not start (no X or Wayland display to open, say): the game cannot run, which is
// no fault of its own, so the player reads one line that says why instead of a fault report.
class no_video_device : public error {
public:
  explicit no_video_device(const std::string& why)
      : error("The game needs a display to show its window, and the video driver could not start: " + why) {}
};

void start_sdl() {
  constexpr SDL_InitFlags others = SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC;
  const bool first = sdl_user_count() == 0;
  if (first) SDL_SetHint(SDL_HINT_SHUTDOWN_DBUS_ON_QUIT, "1");
  // The video alone first (SDL starts it before the others all the same), so that its failure is
  // known for what it is.
  if (!(first ? SDL_Init(SDL_INIT_VIDEO) : SDL_InitSubSystem(SDL_INIT_VIDEO))) {
    const char* why = SDL_GetError();
    FENMOOR_THROW(no_video_device(why && *why ? why : "unknown error"));
  }
  if (!SDL_InitSubSystem(others)) {
    const std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    FENMOOR_THROW(error(why));
  }
  answer_window_loss_with_quit();
  if (first) {
    install_sdl_log_output();
    SDL_SetLogPriorities(SDL_LOG_PRIORITY_TRACE);
    SDL_Log("SDL initialized.");
    sdl::install_low_memory_watch();
  }
}

void stress_test_music() {
  log_info("Stress testing music...");
  static const char* const songs[] = {"main", "guild", "tunnels", "rain"};
  for (int i = 0; i < 32; ++i) {
    play_music(qstring(songs[i % 4]));
    if (i > 16) {
      SDL_Delay(1000);
      input_sys::poll(nullptr);
    }
  }
  stop_music();
  log_info("Finished stress tests.");
}

void open_sound() {
  close_sound_device();
  sound_device.reset();
  try {
    sound_device = audio::create_device("sdl");
    sound_device->set_paused(sound_paused_by_window);
  } catch (const error& e) {
    // The game plays on without sound: one line says so and why; a whole report would read as a
    // crash.
    const std::string* why = boost::get_error_info<error_description_info>(e);
    log_error("Sound is off: %s", why ? *why : std::string(e.what()));
  }
  log_info("Sound system initialized.");
}

// Start-up, the title screen and the game loop; returns only by an exception.
[[noreturn]] void run_game(const game_options& options) {
  start_sdl();
  ++sdl_user_count();
  const shutdown_guard sdl_guard(&release_sdl);
  add_quit_function(&reset_cursors);
  SDL_SetJoystickEventsEnabled(true);

  if (options.res_only) {
    fs::set_project_path(fs::path("BASE/res/" + std::string(app_info::project_name) + ".kelomira"));
  } else {
    fs::set_project_path(fs::make_project_path(app_info::project_name));
  }
  window_title = std::string(app_info::title) + " v" + app_info::version;

  input_sys::start_input();
  input_sys::load_gamepad_mappings();
  input_sys::load_haptics_setting();
  const shutdown_guard input_guard(&input_sys::shut_down_input);

  display_config& display = display_config::instance();
  display.load();
  log_info("display settings loaded.");
  display.apply(false);
  log_info("Display initialized.");
  add_quit_function(&glasswing::close_display);

  read_audio_settings();
  open_sound();
  const shutdown_guard sound_guard([] {
    log_info("Shutting down sound system...");
    close_sound_device();
    log_info("Sound system successfully shut down.");
  });

  loading_screen screen;
  show_loading_screen(screen, 0);
  read_startup_hints();
  input_sys::poll(nullptr);
  show_loading_screen(screen, 1);
  get_scripting_environment();
  load_all_scripts();
  screen = loading_screen{};

  if (options.stress_test) stress_test_music();

  if (options.auto_load) {
    log_info("Auto-loading slot %s", options.slot);
    const saved_game slot = saved_game::read_summary(options.slot);
    if (slot.status == saved_game::invalid) {
      // A new game started here would save over the damaged file. The load window asks before it
      // replaces one; the command line cannot ask, so the file stays for the player to deal with.
      log_error("The saved game in slot %d cannot be read; it is left as it is.", options.slot);
      game::abandon_failed_load();
    } else {
      game::start(slot);
      // A load or a level that fails ends on the title screen already, with a notice that a second
      // entry would take away; only a game that began without a level still needs the title.
      const gc_ptr<level> running = game::get_current_level();
      const bool on_title = running && running->name == qstring("title");
      if (!(game::get_player_character() && game::in_game) && !on_title) game::go_to_title();
    }
  } else {
    log_info("Running title screen...");
    game::go_to_title();
  }
  game::run();
}

}  // namespace

game_options parse_game_arguments(const std::vector<std::string>& arguments) {
  game_options o;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view a = arguments[i];
    if (a == "--res-only") {
      o.res_only = true;
    } else if (a == "--stress-test") {
      o.stress_test = true;
    } else if (a.starts_with("--import=")) {
      o.import_path = std::string(a.substr(9));
    } else if (a == "--import") {
      if (i + 1 < arguments.size()) o.import_path = arguments[++i];
    } else if (a.starts_with("--load-slot=") || a.starts_with("--slot=")) {
      if (const std::optional<int> slot = slot_value(a.substr(a.find('=') + 1))) {
        o.slot = *slot;
        o.auto_load = true;
      } else {
        log_error("Ignoring %s: a save slot is a whole number from 0 to %d.", a, saved_game::slot_count - 1);
      }
    }
  }
  return o;
}

// The local time (with the --date= offset) as the screenshot names take it.
static std::string screenshot_time_text() { return boost::posix_time::to_iso_extended_string(current_local_time()); }

int game_main() {
  render_entity_bounds = !get_command_line_option(qstring("render-entity-bounds")).empty();
  const game_options options = parse_game_arguments(command_line_arguments);
  if (!options.import_path.empty()) game::set_pending_import_path(options.import_path);
  log_info("In main");

  install_expression_builtins();
  set_shell_services(&shell_date, &config_dir);
  install_world_sprite_source();
  game::install_hosts();
  install_speech_bubbles();
  pexil::set_config_dir_function(&config_dir);
  brindle::install_player_character();
  brindle::critters::install_horse();
  game::set_screenshot_services({&screenshot_time_text, &user_data_path});
  game::set_game_shell({&shared_data_path,
                        std::string(app_info::title) + " v" + app_info::version + "\n" + app_info::legal_notice,
                        &user_data_path, &local_time_text});
  game::set_storage_notice(user_data_is_temporary()
                               ? "Saved games go to a temporary folder this time, which the system may empty."
                               : "");
  game::install_video_recording();
  game::set_store_page_address(app_info::web_address);

  failure_report failure;
  try {
    run_game(options);
  } catch (const no_video_device& e) {
    // Without a display there is no box to show either: the one line says it all.
    const std::string* why = boost::get_error_info<error_description_info>(e);
    log_error("%s", why ? *why : std::string(e.what()));
    failure.failed = true;
  } catch (...) {
    failure = report_current_failure(user_data_directory() / "error_log.txt");
  }

  glasswing::close_display();
  text_layout::font_library::instance().clear();
  game::reset();
  clear_script_registries();
  scripting_environment::release();
  level_registry().clear();
  resource_cache::instance().clear();
  game::remove_hosts();
  // Once the window is gone: the box stands alone on the desktop.
  if (!failure.text.empty()) show_failure_message(failure.text);
  log_info("Returning from main...");
  return failure.failed ? 1 : 0;
}

}  // namespace fenmoor::tallow
