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
//   BM_scaled_stand/<shape>/<count>  the player standing in a level of a shape that grows with a
//                         count of things (300, 1,000, 5,000; see scaled_shapes): the cost per entity
//                         in the active area, and its growth over the smallest count's;
//   BM_scaled_walk/<count> the walk of BM_walk_fast across the long level of many zones.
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
#include <iterator>
#include <map>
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

// The shapes that grow with a count of things, each generated at every count of scaled_counts:
//   volley  128 cells wide (the active area's width), rows of volcanoes, slime drips and green drips
//           on ledges one above the other: missiles fired all the time, each hitting the ledge above
//           or the floor below within a few ticks;
//   lights  as wide, rows of lit and animated things: lanterns, candles, glowing lights and
//           mushrooms, glows, spark and leaf emitters;
//   zones   a long level of a thing in every cell of the floor and of a ledge above it (the lit
//           things of `lights` and villagers), a zone every 16 cells and a save group every 4
//           zones: the active area holds about the same things at every count, the level grows.
const std::vector<std::string> volley_tags = {"@spawn:volcano()", "@spawn:slime_drip()", "@spawn:green_drip()"};
const std::vector<std::string> light_tags = {"plantern", "pcandle", "pglight", "pgshroom", "pglow", "pemitter:sparks",
                                             "pemitter:leaves"};
const std::vector<std::string> zone_things = {"plantern", "pcandle", "pglight", "npc:villager", "pgshroom", "pglow"};
constexpr int scaled_counts[] = {300, 1000, 5000};
constexpr unsigned zone_width = 16, zones_per_save_group = 4;

struct scaled_shape {
  const char* name;
  const std::vector<std::string>* things;
  bool long_level;
};
const scaled_shape scaled_shapes[] = {
    {"scaled_volley", &volley_tags, false},
    {"scaled_lights", &light_tags, false},
    {"scaled_zones", &zone_things, true},
};

std::string scaled_level_name(const scaled_shape& s, int count) { return std::string(s.name) + "_" + std::to_string(count); }

// The geometry of a scaled level: its size, the rows things stand on (each on a brick row below it
// from the fifth cell east, the lowest on the floor) and the zones (one, or one every zone_width cells).
struct scaled_layout {
  unsigned width, height, floor;
  std::vector<unsigned> thing_rows;
  unsigned zone_count;
};

scaled_layout layout_of(const scaled_shape& s, int count) {
  const unsigned n = static_cast<unsigned>(count);
  if (s.long_level) {
    const unsigned width = n / 2 + 8;
    return {width, map_height, floor_row, {floor_row - 5, floor_row - 1}, (width + zone_width - 1) / zone_width};
  }
  const unsigned width = 128, per_row = width - 6, rows = (n + per_row - 1) / per_row;
  scaled_layout l{width, 2 * rows + 6, 2 * rows + 1, {}, 1};
  for (unsigned k = 0; k < rows; ++k) l.thing_rows.push_back(2 + 2 * k);
  return l;
}

std::string scaled_map(const scaled_shape& s, int count) {
  const scaled_layout l = layout_of(s, count);
  const std::vector<std::string>& things = *s.things;
  level_test::map_spec m;
  m.tile_set = "demo";
  m.tags = {"", "e0"};
  m.tags.insert(m.tags.end(), things.begin(), things.end());
  m.zones = {""};
  for (unsigned z = 0; z < l.zone_count; ++z) m.zones.push_back("z" + std::to_string(z));
  // Per zone: the wall, the floor, a lamp, the entry, then each thing.
  const unsigned kinds = 4 + static_cast<unsigned>(things.size());
  m.cells = {{{}, {}, 0, 0}};
  for (unsigned z = 0; z < l.zone_count; ++z) {
    const unsigned zone = z + 1;
    m.cells.push_back({{cave_wall}, {}, 0, zone});
    m.cells.push_back({{brick}, {}, 0, zone});
    m.cells.push_back({{wall_lamp, lamp_glow}, {}, 0, zone});
    m.cells.push_back({{cave_wall}, {}, 1, zone});
    for (std::size_t i = 0; i < things.size(); ++i)
      m.cells.push_back({{cave_wall}, {}, static_cast<unsigned>(i + 2), zone});
  }
  const auto cell = [&](unsigned x, unsigned kind) { return 1 + (x / zone_width % l.zone_count) * kinds + kind; };
  m.width = l.width;
  m.height = l.height;
  m.grid.assign(static_cast<std::size_t>(l.width) * l.height, 0);
  unsigned placed = 0;
  for (unsigned y = 0; y < l.height; ++y)
    for (unsigned x = 0; x < l.width; ++x) {
      unsigned& c = m.grid[y * l.width + x];
      const bool thing_row = std::find(l.thing_rows.begin(), l.thing_rows.end(), y) != l.thing_rows.end();
      const bool ledge = x > 4 && std::find(l.thing_rows.begin(), l.thing_rows.end(), y - 1) != l.thing_rows.end();
      if (y >= l.floor || y == 0 || x == 0 || x + 1 == l.width || ledge) {
        c = cell(x, 1);
      } else if (y == l.floor - 1 && x == 2) {
        c = cell(x, 3);
      } else if (thing_row && x > 4 && placed < static_cast<unsigned>(count)) {
        c = cell(x, 4 + placed++ % static_cast<unsigned>(things.size()));
      } else if (y == 1 && x % 4 == 0) {
        c = cell(x, 2);
      } else {
        c = cell(x, 0);
      }
    }
  return level_test::map_file(m);
}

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
  for (const scaled_shape& s : scaled_shapes)
    for (const int count : scaled_counts) {
      const std::string name = scaled_level_name(s, count);
      text += "level " + name + " {\n    map = " + name + ";\n    on enter {\n        sys fade 255, 16;\n    }\n";
      for (unsigned z = 0; z < layout_of(s, count).zone_count; ++z)
        text += "    zone z" + std::to_string(z) + " {\n        name = \"Hall " + std::to_string(z + 1) +
                "\";\n        save_group = 'g" + std::to_string(z / zones_per_save_group) +
                "';\n        lighting = 0x686070;\n        additive_lighting = 0x101018;\n    }\n";
      text += "}\n\n";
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
    for (const scaled_shape& s : scaled_shapes)
      for (const int count : scaled_counts)
        std::ofstream(root / "maps" / (scaled_level_name(s, count) + ".map"), std::ios::binary) << scaled_map(s, count);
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

// The entities listed in the running level's active area, of every layer (one listed in several
// cells counted in each).
std::size_t entities_in_area() {
  const gc_ptr<tallow::level_state> running = tallow::current_running_level();
  std::vector<gc_ptr<tallow::entity>> listed;
  for (const tallow::entity_grid& grid : running->layers) grid.for_each_in_box(running->active_zone, listed);
  return listed.size();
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
  state.counters["entities_in_area"] = static_cast<double>(entities_in_area());
  state.counters["combatants"] = static_cast<double>(tallow::get_game()->combatants.size());
}

void walk_across(benchmark::State& state, const char* level) {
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

void BM_walk_fast(benchmark::State& state) {
  the_scene();
  walk_across(state, shapes[state.range(0)].name);
}

// The scaled shapes: the player standing in the middle of the level's floor (the long level's
// west part), update, draw and present per frame; besides the frame's figures the entities listed
// in the active area at the end, the update's and the frame's CPU microseconds per entity listed
// ("update_per_entity_us", "frame_per_entity_us"), and for each count after the smallest its
// growth: those figures over the smallest count's of the same shape ("update_per_entity_growth",
// "frame_per_entity_growth"; the goal: at most 1.5) and, for the long level, whose active area
// holds about the same at every count, the update's median over the smallest count's
// ("update_growth").
struct per_entity_figures {
  double update_us, frame_us, update_ms;
};
std::map<std::pair<int, int>, per_entity_figures> scaled_figures;  // by shape and count

void BM_scaled_stand(benchmark::State& state) {
  the_scene();
  const scaled_shape& shape = scaled_shapes[state.range(0)];
  const int count = static_cast<int>(state.range(1));
  const std::string level = scaled_level_name(shape, count);
  state.SetLabel(level);
  enter(level.c_str());
  const gc_ptr<tallow::character> p = tallow::game::player.get();
  const scaled_layout l = layout_of(shape, count);
  const int x_cell = shape.long_level ? 40 : static_cast<int>(l.width / 2);
  tallow::teleport(*p, {(x_cell * 32 + 16) * 8, p->pos.y}, true);
  frame_timings t;
  for (auto _ : state) t = stand(200);
  report(state, t);
  const std::size_t listed = entities_in_area();
  const double n = std::max<double>(1, static_cast<double>(listed));
  const per_entity_figures f{timings::median(t.update.cpu) * 1e3 / n, timings::median(t.frame.cpu) * 1e3 / n,
                             timings::median(t.update.cpu)};
  state.counters["entities_in_area"] = static_cast<double>(listed);
  state.counters["update_per_entity_us"] = f.update_us;
  state.counters["frame_per_entity_us"] = f.frame_us;
  scaled_figures[{static_cast<int>(state.range(0)), count}] = f;
  const auto base = scaled_figures.find({static_cast<int>(state.range(0)), scaled_counts[0]});
  if (count != scaled_counts[0] && base != scaled_figures.end()) {
    state.counters["update_per_entity_growth"] = f.update_us / base->second.update_us;
    state.counters["frame_per_entity_growth"] = f.frame_us / base->second.frame_us;
    if (shape.long_level) state.counters["update_growth"] = f.update_ms / base->second.update_ms;
  }
}

// The player carried across the long scaled level as BM_walk_fast carries it: every zone and save
// group crossed.
void BM_scaled_walk(benchmark::State& state) {
  the_scene();
  walk_across(state, scaled_level_name(scaled_shapes[2], static_cast<int>(state.range(0))).c_str());
}

void scaled_args(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < static_cast<int>(std::size(scaled_shapes)); ++i)
    for (const int count : scaled_counts) b->Args({i, count});
}

BENCHMARK(BM_demo_stand)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_enter)->DenseRange(0, 6)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stand)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_walk_fast)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scaled_stand)->Apply(scaled_args)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scaled_walk)->Arg(300)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return fenmoor::bench_game::run_benchmarks(argc, argv); }
