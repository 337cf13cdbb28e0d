#include "app/playthrough/playthrough.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/entry.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/display_settings.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/render_target.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/entity/character.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/image/webp.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::game {
extern bool screenshot_requested;
}

namespace fenmoor::app_testing {

namespace stdfs = std::filesystem;

// ---- the script -----------------------------------------------------------------------------

input_script& input_script::press(SDL_Scancode key) {
  events_.push_back({now_, key, true, false});
  return *this;
}

input_script& input_script::release(SDL_Scancode key) {
  events_.push_back({now_, key, false, false});
  return *this;
}

input_script& input_script::hold(SDL_Scancode key, int ticks) {
  events_.push_back({now_, key, true, false});
  now_ += ticks;
  events_.push_back({now_, key, false, false});
  ++now_;
  return *this;
}

input_script& input_script::hold_both(SDL_Scancode first, SDL_Scancode second, int ticks) {
  events_.push_back({now_, first, true, false});
  events_.push_back({now_, second, true, false});
  now_ += ticks;
  events_.push_back({now_, first, false, false});
  events_.push_back({now_, second, false, false});
  ++now_;
  return *this;
}

input_script& input_script::tap(SDL_Scancode key, int then_wait) {
  hold(key, 2);
  now_ += then_wait;
  return *this;
}

input_script& input_script::wait(int ticks) {
  now_ += ticks;
  return *this;
}

input_script& input_script::quit() {
  events_.push_back({now_, SDL_SCANCODE_UNKNOWN, false, true});
  ++now_;
  return *this;
}

input_script& input_script::then(const input_script& other) {
  for (input_event e : other.events_) {
    e.tick += now_ - 1;
    events_.push_back(e);
  }
  now_ += other.now_ - 1;
  return *this;
}

input_script input_script::parse(const std::string& text) {
  input_script s;
  std::istringstream lines(text);
  std::string line;
  const auto key = [&](const std::string& name) {
    const SDL_Scancode k = SDL_GetScancodeFromName(name.c_str());
    if (k == SDL_SCANCODE_UNKNOWN) throw std::invalid_argument("unknown key in input script: " + line);
    return k;
  };
  while (std::getline(lines, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string step, a, b;
    int n = 0;
    if (!(words >> step)) continue;
    if (step == "hold" && words >> a >> n) s.hold(key(a), n);
    else if (step == "both" && words >> a >> b >> n) s.hold_both(key(a), key(b), n);
    else if (step == "tap" && words >> a) s.tap(key(a), words >> n ? n : 10);
    else if (step == "press" && words >> a) s.press(key(a));
    else if (step == "release" && words >> a) s.release(key(a));
    else if (step == "wait" && words >> n) s.wait(n);
    else if (step == "quit") s.quit();
    else throw std::invalid_argument("unreadable input script line: " + line);
  }
  return s;
}

// ---- the child ------------------------------------------------------------------------------

namespace {

// As many ticks as the loop runs per frame at most: the fewest frames to draw.
constexpr int ticks_per_frame = tallow::max_ticks_per_frame;
constexpr std::uint32_t random_seed = 20260101;

struct child_run {
  const playthrough_plan* plan = nullptr;
  stdfs::path work;
  stdfs::path user_folder;
  std::FILE* trace = nullptr;
  std::uint64_t clock = 1000;
  int tick = 0;
  std::size_t next_event = 0;
  int pending_screenshot = 0;  // the tick whose screenshot is awaited, 0 for none
  int screenshots = 0;
  bool frame_wanted = false;  // the next frame drawn is kept
  int frames = 0;
};

child_run& child() {
  static child_run run;
  return run;
}

std::uint64_t child_clock() { return child().clock; }

// The frame target while a frame is kept: draws pass through to the display, and the picture is
// read back just before it is presented (after that the back buffer is cleared for the next frame).
class keeping_target final : public glasswing::render_target {
public:
  keeping_target(glasswing::render_target& shown, stdfs::path file) : shown_(shown), file_(std::move(file)) {}
  using render_target::draw_bitmap;
  using render_target::fill_rect;

  void clear(int flags) override { shown_.clear(flags); }
  void draw_bitmap(const glasswing::bitmap& source, const box<float, 2>& destination, const box<float, 2>& source_box,
                   const glasswing::draw_state& state) override {
    shown_.draw_bitmap(source, destination, source_box, state);
  }
  void fill_rect(std::uint32_t color, const std::optional<box<float, 2>>& area,
                 const glasswing::draw_state& state) override {
    shown_.fill_rect(color, area, state);
  }
  void render_reflection(const box<int, 2>& area, int mirror_row) override {
    // Kept in the window's pixels: scaled and moved into the margins as the display does.
    if (const glasswing::display_impl* driver =
            glasswing::display_instance ? glasswing::display_instance->driver() : nullptr) {
      const glasswing::display_settings& s = driver->settings;
      reflections_ << area.min.x * s.scale - s.margins.min.x << ' ' << area.min.y * s.scale - s.margins.min.y << ' '
                   << area.max.x * s.scale - s.margins.min.x << ' ' << area.max.y * s.scale - s.margins.min.y << '\n';
    }
    shown_.render_reflection(area, mirror_row);
  }
  void render_quad(const glasswing::quad& corners, const glasswing::bitmap* source,
                   const glasswing::draw_state& state) override {
    shown_.render_quad(corners, source, state);
  }
  void render_quad_clipped(const glasswing::quad& corners, const glasswing::bitmap* source,
                           const glasswing::draw_state& state, const box<int, 2>& clip) override {
    shown_.render_quad_clipped(corners, source, state, clip);
  }
  void render_mesh(int vertex_count, const glasswing::quad_vertex* vertices, int index_count,
                   const std::uint16_t* indices, const glasswing::bitmap* source, const glasswing::draw_state& state,
                   const box<int, 2>& clip) override {
    shown_.render_mesh(vertex_count, vertices, index_count, indices, source, state, clip);
  }
  void present() override {
    const glasswing::bitmap picture = glasswing::capture_display();
    picture.data()->allocate_pixels();
    std::ofstream(file_, std::ios::binary) << encode_webp(picture.data()->pixels);
    stdfs::path areas = file_;
    std::ofstream(areas.replace_extension(".reflections")) << reflections_.str();
    kept_ = true;
    shown_.present();
  }
  vector<int, 2> size() const override { return shown_.size(); }

  bool kept() const { return kept_; }

private:
  glasswing::render_target& shown_;
  stdfs::path file_;
  std::ostringstream reflections_;  // "x0 y0 x1 y1" a line each
  bool kept_ = false;
};

void child_render_frame() {
  child_run& run = child();
  glasswing::render_target* const shown = glasswing::frame_target;
  if (run.frame_wanted && shown) {
    keeping_target keeper(*shown, run.work / ("frame_" + std::to_string(run.frames) + ".webp"));
    // A frame's drawing starts from the root draw context, which targets the display itself: for
    // this frame it targets the keeper, which sees the draws on their way. Should more than the
    // root be on the stack, the stack stays as it is and the frame is kept without its reflections.
    const bool root_alone = glasswing::draw_context_count() == 1;
    const glasswing::draw_context root = glasswing::current_draw_context();
    if (root_alone) {
      glasswing::draw_context through_keeper = root;
      through_keeper.target = &keeper;
      glasswing::reset_draw_context_stack(through_keeper);
    }
    glasswing::frame_target = &keeper;
    tallow::render_frame();
    glasswing::frame_target = shown;
    if (root_alone) glasswing::reset_draw_context_stack(root);
    if (keeper.kept()) ++run.frames;
    run.frame_wanted = false;
  } else {
    tallow::render_frame();
  }
  run.clock += tallow::tick_milliseconds * ticks_per_frame;
}

void write_file(const stdfs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// The player and the level as the trace line shows them.
void trace_tick(child_run& run) {
  using namespace tallow;
  std::string level = "-";
  if (const gc_ptr<tallow::level> l = game::get_current_level()) level = l->name.text();
  const gc_ptr<game_state> g = tallow::get_game();
  std::ostringstream line;
  line << run.tick << ' ' << level << " frame=" << (g ? g->frame : -1) << " in_game=" << game::in_game;
  if (const gc_ptr<character> p = game::get_player_character()) {
    line << " pos=" << p->pos.x << ',' << p->pos.y << " state=" << p->state.text() << " hp=" << p->hp;
  }
  if (g && g->combat_flag) line << " combat";
  line << '\n';
  // At a screenshot, every entity of the running level too: what the picture shows.
  const std::vector<int>& shots = run.plan->screenshot_ticks;
  if (g && g->current_level_state && std::count(shots.begin(), shots.end(), run.tick)) {
    level_state& running = *g->current_level_state;
    for (std::int32_t layer = 0; layer < running.layer_count(); ++layer)
      for (const gc_ptr<entity>& e : running.entities_in_box(layer, {{-1 << 20, -1 << 20}, {1 << 20, 1 << 20}},
                                                             [](const gc_ptr<entity>&) { return true; }))
        line << "  " << get_class_id(e.get()).text() << " at " << e->pos.x << ',' << e->pos.y << " layer " << layer
             << '\n';
  }
  std::fputs(line.str().c_str(), run.trace);
}

// Moves the screenshot the game wrote since the last look to "shot_<n>.webp" in the work folder.
void collect_screenshot(child_run& run) {
  for (const auto& entry : stdfs::directory_iterator(run.user_folder)) {
    // Only a finished file: the folder's writer writes "<name>.new" and renames it into place.
    const std::string name = entry.path().filename().string();
    if (name.rfind("screenshot_", 0) != 0 || !name.ends_with(".webp")) continue;
    stdfs::rename(entry.path(), run.work / ("shot_" + std::to_string(run.screenshots++) + ".webp"));
    run.pending_screenshot = 0;
  }
}

// What the screen shows a person this tick (playthrough.hpp).
observation observe(int tick, tallow::interaction* target) {
  using namespace tallow;
  observation o;
  o.tick = tick;
  o.level = "-";
  if (const gc_ptr<tallow::level> l = game::get_current_level()) o.level = l->name.text();
  o.in_game = game::in_game;
  o.menu_open = dynamic_cast<game::game_interaction*>(target) == nullptr || overlay_takes_input();
  const gc_ptr<game_state> g = tallow::get_game();
  const gc_ptr<character> p = game::get_player_character();
  if (p) {
    o.has_player = true;
    o.x = p->pos.x / 256.0;
    o.y = p->pos.y / 256.0;
    o.state = p->state.text();
    o.facing_right = p->dir;
    o.hp = p->hp;
    o.zone = p->current_zone.text();
  }
  if (!g || !g->current_level_state) return o;
  level_state& running = *g->current_level_state;
  for (const gc_ptr<speech_bubble_base>& b : running.speech_bubbles) {
    const auto* bubble = dynamic_cast<const speech_bubble*>(b.get());
    if (bubble && !bubble->hint_id.empty()) {
      o.hints.push_back(bubble->hint_id.text());
      continue;
    }
    const auto* speaker = dynamic_cast<const prop*>(b->speaker.get());
    o.speakers.push_back(speaker ? speaker->script_id.text() : "");
    if (bubble && !bubble->options.empty()) o.answers = true;
  }
  for (const gc_ptr<entity>& c : g->combatants)
    o.fighting.push_back(get_class_id(c.get()).text() + " at " + std::to_string(c->pos.x / 256.0) + "," +
                         std::to_string(c->pos.y / 256.0));
  if (!p) return o;
  const int reach = 24 * 256;  // about a screen's width either way
  const box<int, 2> shown_box = g->camera.get_view().visible;  // drawing units: world units x 32
  for (std::int32_t layer = 0; layer < running.layer_count(); ++layer)
    for (const gc_ptr<entity>& e : running.entities_in_box(
             layer, {{p->pos.x - reach, p->pos.y - reach / 2}, {p->pos.x + reach, p->pos.y + reach / 2}},
             [&](const gc_ptr<entity>& e) { return e.get() != p.get(); }))
    {
      const auto* shown = dynamic_cast<const prop*>(e.get());
      o.near.push_back({get_class_id(e.get()).text(), shown ? shown->script_id.text() : "",
                        shown ? shown->animation.text() : "", e->pos.x / 256.0, e->pos.y / 256.0,
                        shown_box.contains(vector<int, 2>{e->pos.x * 32, e->pos.y * 32})});
    }
  return o;
}

// Keyboard events the script pushes carry this device id. On a real X display the window can lose
// the focus to another client's window (a test beside this one), and SDL then releases every held
// key; the real keyboard and pointer are no part of the script either. Only the script's keys pass.
constexpr SDL_KeyboardID script_keyboard = 0x5C417;

bool SDLCALL script_input_only(void*, SDL_Event* e) {
  switch (e->type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: return e->key.which == script_keyboard;
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL: return false;
    default: return true;
  }
}

void push_key(SDL_Scancode key, bool down) {
  SDL_Event sdl{};
  sdl.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  sdl.key.scancode = key;
  sdl.key.key = SDL_GetKeyFromScancode(key, SDL_KMOD_NONE, true);
  sdl.key.down = down;
  sdl.key.which = script_keyboard;
  SDL_PushEvent(&sdl);
}

void child_poll(tallow::interaction* target) {
  child_run& run = child();
  SDL_SetEventFilter(&script_input_only, nullptr);
  ++run.tick;
  trace_tick(run);
  const playthrough_plan& plan = *run.plan;
  if (run.pending_screenshot != 0) collect_screenshot(run);
  if (std::count(plan.snapshot_ticks.begin(), plan.snapshot_ticks.end(), run.tick) && tallow::get_game() &&
      tallow::game::in_game) {
    const std::string bytes = tallow::game::encode_game(qstring("state_snapshot"), nullptr);
    write_file(run.work / ("snapshot_" + std::to_string(run.tick)), bytes);
  }
  if (std::count(plan.frame_ticks.begin(), plan.frame_ticks.end(), run.tick)) run.frame_wanted = true;
  if (std::count(plan.screenshot_ticks.begin(), plan.screenshot_ticks.end(), run.tick)) {
    tallow::game::screenshot_requested = true;
    run.pending_screenshot = run.tick;
  }
  // On a real X display the pointer is a second input source: it starts in the middle of the
  // screen, over the window and its menus. Parked in the screen's corner, outside the window, it
  // stays out of the game.
  if (plan.opengl && run.tick == 1) SDL_WarpMouseGlobal(0, 0);
  const std::vector<input_event>& events = plan.input.events();
  while (run.next_event < events.size() && events[run.next_event].tick <= run.tick) {
    const input_event& e = events[run.next_event++];
    if (e.quit) {
      SDL_Event sdl{};
      sdl.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&sdl);
    } else {
      push_key(e.key, e.down);
    }
  }
  if (plan.live_input) {
    live_actions live;
    plan.live_input(observe(run.tick, target), live);
    for (const input_event& e : live.events) push_key(e.key, e.down);
    if (live.screenshot && run.pending_screenshot == 0) {
      tallow::game::screenshot_requested = true;
      run.pending_screenshot = run.tick;
    }
    if (live.quit) {
      SDL_Event sdl{};
      sdl.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&sdl);
    }
  }
  if (run.tick == plan.tick_limit) {
    SDL_Event sdl{};
    sdl.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&sdl);
  }
  // The script's keys are pushed for this very tick, stamped on SDL's clock, which has nothing to
  // do with the run's own clock: the tick takes them all, however far the loop lags behind.
  tallow::input_sys::tick_lag_milliseconds = 0;
  tallow::input_sys::poll(target);
}

// The window counts as active: the dummy driver's window never receives the focus.
bool child_window_active() { return true; }

[[noreturn]] void run_child(const playthrough_plan& plan, const stdfs::path& config_dir, const stdfs::path& work) {
  if (plan.opengl) {
    ::setenv("SDL_VIDEO_DRIVER", "x11", 1);
  } else {
    ::setenv("SDL_VIDEO_DRIVER", "dummy", 1);
  }
  ::setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  child_run& run = child();
  run.plan = &plan;
  run.work = work;
  run.user_folder = config_dir / "Velloran";
  run.trace = std::fopen((work / "trace.txt").c_str(), "w");
  if (!run.trace) ::_exit(126);
  // The console log goes to a file of the run rather than into the test's output.
  if (!std::freopen((work / "console.txt").c_str(), "w", stdout) ||
      !std::freopen((work / "console.txt").c_str(), "a", stderr))
    ::_exit(126);

  seed_random(random_seed);
  tallow::set_time_source(&child_clock);
  tallow::interaction_loop_services& services = tallow::loop_services();
  services.render_frame = &child_render_frame;
  services.poll_input = &child_poll;
  services.window_active = &child_window_active;
  // The run's clock advances with the frames drawn: every frame is drawn, none left out as repeated.
  services.frame_repeated = nullptr;

  std::vector<std::string> arguments{"velloran", "--config-dir=" + config_dir.string()};
  arguments.insert(arguments.end(), plan.arguments.begin(), plan.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = tallow::program_main(static_cast<int>(arguments.size()), argv.data());
  // A picture asked for shortly before the end may have been finished by the writer only as the
  // game shut down.
  if (run.pending_screenshot != 0) collect_screenshot(run);
  std::fclose(run.trace);
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

namespace {

glasswing::bitmap picture_of_webp(const stdfs::path& file) {
  const multi_array<unsigned int, 2> pixels = decode_webp(fs::testing::slurp(file));
  glasswing::bitmap picture(pixels.width(), pixels.height());
  picture.data()->allocate_pixels();
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) picture.data()->pixels(x, y) = pixels(x, y);
  return picture;
}

}  // namespace

playthrough_result play(const playthrough_plan& plan, const stdfs::path& config_dir, const stdfs::path& work) {
  stdfs::create_directories(config_dir);
  stdfs::create_directories(work);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    try {
      run_child(plan, config_dir, work);
    } catch (...) {
      ::_exit(125);
    }
  }
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() - start > std::chrono::minutes(10)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  playthrough_result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.trace = fs::testing::slurp(work / "trace.txt");
  for (const int tick : plan.snapshot_ticks) {
    const stdfs::path file = work / ("snapshot_" + std::to_string(tick));
    if (stdfs::exists(file)) result.snapshots[tick] = fs::testing::slurp(file);
  }
  for (int n = 0;; ++n) {
    const stdfs::path shot = work / ("shot_" + std::to_string(n) + ".webp");
    if (!stdfs::exists(shot)) break;
    const stdfs::path png = work / ("shot_" + std::to_string(n) + ".png");
    if (tallow::testing::write_png(picture_of_webp(shot), png.string())) result.screenshots.push_back(png);
  }
  for (int n = 0;; ++n) {
    const stdfs::path frame = work / ("frame_" + std::to_string(n) + ".webp");
    if (!stdfs::exists(frame)) break;
    result.frames.push_back(picture_of_webp(frame));
    std::vector<box<int, 2>>& areas = result.frame_reflections.emplace_back();
    std::ifstream lines(work / ("frame_" + std::to_string(n) + ".reflections"));
    box<int, 2> b;
    while (lines >> b.min.x >> b.min.y >> b.max.x >> b.max.y) areas.push_back(b);
  }
  if (stdfs::exists(work / "console.txt")) result.console = fs::testing::slurp(work / "console.txt");
  const stdfs::path user_folder = config_dir / "Velloran";
  if (stdfs::exists(user_folder / "log.txt")) result.log = fs::testing::slurp(user_folder / "log.txt");
  if (stdfs::exists(user_folder / "error_log.txt"))
    result.error_log = fs::testing::slurp(user_folder / "error_log.txt");
  return result;
}

}  // namespace fenmoor::app_testing
