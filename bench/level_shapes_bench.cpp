// The game on levels of shapes the demo does not hold, generated here into a temporary copy of the
// demo's data folder (its files linked, the generated maps and their level script added):
//   shapes_wide   1380 x 20 cells (ten times the demo's widest level) on two layers, a lit zone,
//                 a lamp with its glow on the wall every 6 cells and a thing standing on the floor
//                 every 4 cells: lanterns, candles, glowing lights and mushrooms, spark emitters,
//                 snails, spiders, frogs, villagers, the meadow's talking people (script classes);
//   shapes_crowd  64 x 20 cells, as lit, a lamp every 2 cells on two rows and a thing in every
//                 cell of the floor: everything at once on one screen;
//   shapes_throng 128 x 20 cells, as lit, a thing in every cell of the floor and of two ledges
//                 above it: about 370 things at once in the active area, meeting each other;
//   shapes_vast   the throng's rows of things along the wide level: about 4,100 things, most of
//                 them outside the active area;
//   shapes_cloud  64 x 20 cells, as lit, an emitter of sparks or leaves in nearly every open cell:
//                 hundreds of particles at once, overlapping;
//   shapes_horde  the throng's floor and ledges filled with scorpions, flies and skeletons: the
//                 skeletons are combatants, so the player is in a fight against a hundred foes and
//                 more at once (kept from dying by endless invincibility, so that the fight goes on);
//   shapes_talk   the crowd, where the player speaks 40 long sentences in one bubble as it enters.
// The game is started as game_draw_bench starts it (a new game in the demo, on the software driver).
//   BM_demo_stand         the player standing in the demo's meadow: the peer of the stands;
//   BM_enter/<level>      entering the level from the demo (a cold chunk cache) and its first frame;
//   BM_stand/<level>      the player standing in the level (the crowd's middle, the wide level's
//                         west part): update, draw and present per frame;
//   BM_walk_fast/<level>  the player carried across the whole level 16 pixels a tick (four times the
//                         demo walk's pace), every region met for the first time: the worst frame,
//                         frames over 8 ms, and the split of the worst frame.
// Each reports milliseconds per frame (median and worst, by the thread's CPU clock and the wall
// clock) of the frame and of its update, draw and present, and the ratio of the frame's median to
// memcpy of the screen and to the demo's standing frame, both measured in the same run.
//
// Run pinned to one core, without DISPLAY (the dummy video driver, 1024 wide) or under X:
//   taskset -c 2 build/bench/bench/level_shapes_bench
// VELLORAN_SHAPES_SLOW_FRAME_MS=N prints each walk frame over N ms of CPU time, with its level, x and
// split.

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/game_scene.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"

namespace {

using namespace fenmoor;
using namespace fenmoor::bench_game;
namespace level_test = fenmoor::tallow::level_test;

const std::filesystem::path demo_folder = VELLORAN_SOURCE_DIR "/data/wendlark_demo";

// Tiles of the demo tile set, as tile index + 1.
constexpr unsigned brick = 3, lamp_glow = 5, cave_wall = 9, wall_lamp = 16, brick_in_front = 17;

// The things standing on the floor, in turn.
const std::vector<std::string> thing_tags = {
    "plantern", "pcandle", "pglight", "@spawn:snail()", "pemitter:sparks", "@spawn:spider()", "npc:villager",
    "pgshroom", "@spawn:frog()", "@spawn:make_elder()", "pglow", "@spawn:make_statue()",
};
// The emitters of a cloud, in turn.
const std::vector<std::string> emitter_tags = {"pemitter:sparks", "pemitter:leaves"};
// The foes of a horde, in turn.
const std::vector<std::string> horde_tags = {"@spawn:scorpion()", "@spawn:fly()", "mskeleton::_l", "mskeleton:axe:_l"};

constexpr unsigned map_height = 20, floor_row = 12;

// A level of two layers: layer 0 the lit hall's wall with lamps every `lamp_every` cells on the
// rows of `lamp_rows`, a brick floor from `floor_row` down and ledges of brick along `ledge_rows`
// (from the fifth cell east), and one of `things` in turn on the floor and on each ledge every
// `thing_every` cells (the emitters of a cloud in every open cell but the top row's); layer 1 a
// brick pillar in front every 16 cells. The entry "e0" is at the west end.
std::string shapes_map(unsigned width, unsigned lamp_every, const std::vector<unsigned>& lamp_rows, unsigned thing_every,
                       const std::vector<unsigned>& ledge_rows = {}, const std::vector<std::string>& things = thing_tags) {
  const bool cloud = &things == &emitter_tags;
  level_test::map_spec m;
  m.tile_set = "demo";
  m.tags = {"", "e0"};
  m.tags.insert(m.tags.end(), things.begin(), things.end());
  m.zones = {"", "hall"};
  m.cells = {
      {{}, {}, 0, 0},                        // 0 nothing
      {{cave_wall}, {}, 0, 1},               // 1 the wall
      {{brick}, {}, 0, 1},                   // 2 the floor
      {{wall_lamp, lamp_glow}, {}, 0, 1},    // 3 a lamp and its glow
      {{brick_in_front}, {}, 0, 1},          // 4 a pillar in front
      {{cave_wall}, {}, 1, 1},               // 5 the entry
  };
  const unsigned first_thing_cell = static_cast<unsigned>(m.cells.size());
  for (std::size_t i = 0; i < things.size(); ++i)
    m.cells.push_back({{cave_wall}, {}, static_cast<unsigned>(i + 2), 1});
  m.width = width;
  m.height = map_height;
  m.layers = 2;
  m.grid.assign(static_cast<std::size_t>(width) * map_height * 2, 0);
  unsigned thing = 0;
  for (unsigned y = 0; y < map_height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      unsigned& c = m.grid[y * width + x];
      const bool wall = x == 0 || x + 1 == width;
      const bool ledge = std::find(ledge_rows.begin(), ledge_rows.end(), y) != ledge_rows.end() && x > 4;
      const bool on_ground = y == floor_row - 1 || (std::find(ledge_rows.begin(), ledge_rows.end(), y + 1) != ledge_rows.end() && x > 4);
      if (y >= floor_row || wall || ledge) {
        c = 2;
      } else if (y == floor_row - 1 && x == 2) {
        c = 5;
      } else if ((on_ground || (cloud && y > 0)) && x > 4 && x % thing_every == 0) {
        c = first_thing_cell + thing++ % static_cast<unsigned>(things.size());
      } else if (x % lamp_every == 0 && std::find(lamp_rows.begin(), lamp_rows.end(), y) != lamp_rows.end()) {
        c = 3;
      } else {
        c = 1;
      }
      if (x % 16 == 8 && y < floor_row && y >= 6) m.grid[(map_height + y) * width + x] = 4;
    }
  return level_test::map_file(m);
}

// The generated levels, in the order of the benchmarks' argument: each one zone "hall", lit.
struct shape {
  const char* name;
  const char* zone_name;
  std::string (*map)();
  bool talk = false;  // the player speaks a long text as the level is entered
  bool fight = false;  // foes fight the player: it is kept from dying
};
const shape shapes[] = {
    {"shapes_wide", "The Long Hall", [] { return shapes_map(1380, 6, {4}, 4); }},
    {"shapes_crowd", "The Crowded Hall", [] { return shapes_map(64, 2, {3, 7}, 1); }},
    {"shapes_throng", "The Thronged Hall", [] { return shapes_map(128, 4, {2}, 1, {4, 8}); }},
    {"shapes_vast", "The Vast Hall", [] { return shapes_map(1380, 4, {2}, 1, {4, 8}); }},
    {"shapes_cloud", "The Hall of Sparks", [] { return shapes_map(64, 4, {2}, 1, {}, emitter_tags); }},
    {"shapes_horde", "The Hall of the Horde", [] { return shapes_map(128, 4, {2}, 1, {4, 8}, horde_tags); }, false,
     true},
    {"shapes_talk", "The Hall of Words", [] { return shapes_map(64, 2, {3, 7}, 1); }, true},
};

// What the player says in shapes_talk: many sentences, wrapped into many lines.
std::string long_speech() {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "Sentence " + std::to_string(i + 1) + " of a long speech, with words enough to wrap across the bubble. ";
  return text;
}

// The level script of the shapes.
std::string shapes_script() {
  std::string text = "# Generated by level_shapes_bench.\n";
  for (const shape& s : shapes) {
    text += std::string("level ") + s.name + " {\n    map = " + s.name + ";\n    zone hall {\n        name = \"" +
            s.zone_name +
            "\";\n        lighting = 0x686070;\n        additive_lighting = 0x101018;\n    }\n"
            "    on enter {\n        sys fade 255, 16;\n" +
            (s.talk ? "        ravo \"" + long_speech() + "\";\n" : std::string()) + "    }\n}\n\n";
  }
  return text;
}

// The demo's data folder with the shapes' maps and level script added: every entry linked but
// "maps" and "scripts", whose files are linked one by one beside the generated ones.
const std::filesystem::path& shapes_project() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path root = user_folder() / "project";
    std::filesystem::create_directories(root);
    for (const auto& entry : std::filesystem::directory_iterator(demo_folder)) {
      const std::string name = entry.path().filename().string();
      if (name != "maps" && name != "scripts") {
        std::filesystem::create_directory_symlink(entry.path(), root / name);
        continue;
      }
      std::filesystem::create_directories(root / name);
      for (const auto& file : std::filesystem::directory_iterator(entry.path()))
        std::filesystem::create_symlink(file.path(), root / name / file.path().filename());
    }
    for (const shape& s : shapes)
      std::ofstream(root / "maps" / (std::string(s.name) + ".map"), std::ios::binary) << s.map();
    std::ofstream(root / "scripts" / "shapes.script", std::ios::binary) << shapes_script();
    return root;
  }();
  return folder;
}

struct scene : game_scene {
  scene() : game_scene(fs::native_path(shapes_project())) {}
};

scene& the_scene() {
  static scene* s = new scene;  // kept: the game outlives the benchmarks
  return *s;
}

// Each frame's update, draw and present, timed apart.
struct frame_timings {
  timings frame, update, draw, present;
  void run() {
    frame.time([this] {
      update.time([] { tallow::game::update(true); });
      draw.time([] { tallow::game::draw(0); });
      present.time([] { glasswing::present_frame(); });
    });
  }
};

double demo_frame_ms = 0;  // the demo's standing frame, CPU milliseconds, median

void report(benchmark::State& state, const frame_timings& t) {
  const scene& s = the_scene();
  const double cpu = timings::median(t.frame.cpu);
  state.counters["median_cpu_ms"] = cpu;
  state.counters["worst_cpu_ms"] = timings::worst(t.frame.cpu);
  state.counters["median_ms"] = timings::median(t.frame.wall);
  state.counters["worst_ms"] = timings::worst(t.frame.wall);
  state.counters["update_cpu_ms"] = timings::median(t.update.cpu);
  state.counters["update_worst_cpu_ms"] = timings::worst(t.update.cpu);
  state.counters["draw_cpu_ms"] = timings::median(t.draw.cpu);
  state.counters["draw_worst_cpu_ms"] = timings::worst(t.draw.cpu);
  state.counters["present_cpu_ms"] = timings::median(t.present.cpu);
  state.counters["ratio_to_memcpy"] = cpu / s.memcpy_ms;
  if (demo_frame_ms > 0) state.counters["ratio_to_demo"] = cpu / demo_frame_ms;
}

void enter(const char* level) {
  tallow::game::enter_level(qstring(level), qstring("e0"));
  if (!tallow::current_running_level() || !tallow::game::player.get())
    throw std::runtime_error("no running level or no player");
  for (const shape& s : shapes)
    if (s.fight && std::string(s.name) == level) tallow::game::player.get()->invincibility_frames = 1 << 30;
}

// The player stands where it is for `frames` frames (after 30 untimed ones).
frame_timings stand(int frames) {
  for (int i = 0; i < 30; ++i) {
    tallow::game::update(true);
    tallow::game::draw(0);
    glasswing::present_frame();
  }
  frame_timings t;
  for (int i = 0; i < frames; ++i) t.run();
  return t;
}

void BM_demo_stand(benchmark::State& state) {
  the_scene();
  enter("demo");
  frame_timings t;
  for (auto _ : state) t = stand(300);
  demo_frame_ms = timings::median(t.frame.cpu);
  report(state, t);
}


void BM_enter(benchmark::State& state) {
  the_scene();
  const char* level = shapes[state.range(0)].name;
  state.SetLabel(level);
  timings entering;
  frame_timings first;
  for (auto _ : state) {
    state.PauseTiming();
    enter("demo");
    stand(1);
    state.ResumeTiming();
    entering.time([level] { enter(level); });
    first.run();
  }
  state.counters["enter_cpu_ms"] = timings::median(entering.cpu);
  state.counters["enter_ms"] = timings::median(entering.wall);
  state.counters["first_frame_cpu_ms"] = timings::median(first.frame.cpu);
  state.counters["enter_to_memcpy"] = timings::median(entering.cpu) / the_scene().memcpy_ms;
  if (demo_frame_ms > 0) state.counters["enter_to_demo_frame"] = timings::median(entering.cpu) / demo_frame_ms;
}

void BM_stand(benchmark::State& state) {
  the_scene();
  const char* level = shapes[state.range(0)].name;
  state.SetLabel(level);
  enter(level);
  const gc_ptr<tallow::character> p = tallow::game::player.get();
  tallow::teleport(*p, {32 * 32 * 8, p->pos.y}, true);
  frame_timings t;
  for (auto _ : state) t = stand(300);
  report(state, t);
  // The entities listed in the active area at the end, of every layer (one listed in several cells
  // counted in each).
  const gc_ptr<tallow::level_state> running = tallow::current_running_level();
  std::vector<gc_ptr<tallow::entity>> listed;
  for (const tallow::entity_grid& grid : running->layers) grid.for_each_in_box(running->active_zone, listed);
  state.counters["entities_in_area"] = static_cast<double>(listed.size());
  state.counters["combatants"] = static_cast<double>(tallow::get_game()->combatants.size());
}

void BM_walk_fast(benchmark::State& state) {
  the_scene();
  const char* level = shapes[state.range(0)].name;
  state.SetLabel(level);
  frame_timings t;
  int over_8ms = 0;
  double worst = 0;
  double worst_split[3] = {0, 0, 0};
  const char* slow_env = std::getenv("VELLORAN_SHAPES_SLOW_FRAME_MS");
  const double slow_ms = slow_env ? std::atof(slow_env) : -1.0;
  for (auto _ : state) {
    enter(level);
    const gc_ptr<tallow::character> p = tallow::game::player.get();
    const int width = tallow::current_running_level()->tile_map.lock()->get_pixel_size().x;
    const int y = p->pos.y;
    for (int i = 0; i < 30; ++i) {
      tallow::teleport(*p, {16 * 8, y}, true);
      t.run();
    }
    t = frame_timings();
    for (int x = 16; x < width - 16; x += 16) {
      tallow::teleport(*p, {x * 8, y}, true);
      t.run();
      const double ms = t.frame.cpu.back();
      if (slow_ms >= 0 && ms > slow_ms)
        std::fprintf(stderr, "slow frame: %s x=%d cpu %.2f ms (update %.2f, draw %.2f, present %.2f)\n", level, x, ms,
                     t.update.cpu.back(), t.draw.cpu.back(), t.present.cpu.back());
      if (ms > 8.0) ++over_8ms;
      if (ms > worst) {
        worst = ms;
        worst_split[0] = t.update.cpu.back();
        worst_split[1] = t.draw.cpu.back();
        worst_split[2] = t.present.cpu.back();
      }
    }
  }
  report(state, t);
  state.counters["frames"] = static_cast<double>(t.frame.cpu.size());
  state.counters["frames_over_8ms_cpu"] = over_8ms;
  state.counters["worst_frame_update_cpu_ms"] = worst_split[0];
  state.counters["worst_frame_draw_cpu_ms"] = worst_split[1];
  state.counters["worst_frame_present_cpu_ms"] = worst_split[2];
}

BENCHMARK(BM_demo_stand)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_enter)->DenseRange(0, 6)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stand)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_walk_fast)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return fenmoor::bench_game::run_benchmarks(argc, argv); }
