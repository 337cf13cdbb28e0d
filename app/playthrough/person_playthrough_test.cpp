// The demo played as a newcomer plays it: from the title screen through the meadow (the elder, the
// way down), the depths and a turn into the crypt to the last duel, which the person fights, and
// the ending, by goals rather than by a recorded input. The person sees only what the screen shows
// (where the player stands, the bubbles, what is near) and holds keys for whole fractions of a
// second, each hold and pause jittered from a seed:
// the seed is VELLORAN_PERSON_SEED (default 1); tools/person_playthrough.sh plays 20 seeds. A picture
// of each area is kept beside the test binary (person_<area>.png).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/playthrough/person.hpp"
#include "app/playthrough/playthrough.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/test_output.hpp"

namespace fenmoor::app_testing {
namespace {

namespace stdfs = std::filesystem;

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The thing of that script name near the player, or nullptr.
const observation::thing* named(const observation& seen, const std::string& name) {
  for (const observation::thing& t : seen.near)
    if (t.name == name) return &t;
  return nullptr;
}

// The weak creature of the meadow, when it is near.
const observation::thing* slime_near(const observation& seen) {
  for (const observation::thing& t : seen.near)
    if (t.kind == "brindle::monsters::mini_slime") return &t;
  return nullptr;
}

// A boss of the crypt on screen, a few steps away.
bool boss_in_sight(const observation& seen) {
  for (const observation::thing& t : seen.near)
    if (t.kind.find("bone_serpent") != std::string::npos && t.on_screen && std::abs(t.x - seen.x) < 10) return true;
  return false;
}

// Steps to stand a little way off the thing, turns to it, and presses the key.
person_move face_and_press(const observation::thing& t, SDL_Scancode key, const observation& seen,
                           person_memory& memory) {
  const double off = std::abs(t.x - seen.x);
  if (off > 1.3 || off < 0.5) return walk_towards(t.x + (seen.x < t.x ? -0.9 : 0.9), seen, memory);
  if (seen.facing_right != (t.x > seen.x))
    return person_move{{t.x > seen.x ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT}, 0.04, 0.2};
  return tap(key, 0.5);
}

// One move of the last duel, as the rival's words teach it: up to the rival, facing it; guard while
// it swings at the player, and strike otherwise (a blow on its guard knocks it back).
person_move duel_move(const observation& seen, person_memory& memory) {
  const observation::thing* rival = named(seen, "rival");
  if (!rival) return walk_towards(seen.x + 4, seen, memory);
  const double off = std::abs(rival->x - seen.x);
  const SDL_Scancode towards = rival->x > seen.x ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT;
  if (off > 0.7) return person_move{{towards}, 0.1, 0.1};  // within the sword's reach
  if (seen.facing_right != (rival->x > seen.x)) return person_move{{towards}, 0.04, 0.1};
  if (rival->animation == "attack") return person_move{{SDL_SCANCODE_X}, 0.5, 0.1};
  return tap(SDL_SCANCODE_C, 0.25);
}

// Waits for `done` while the bubbles that open are read (every goal reads them, newcomer_route).
person_goal read_on(const std::string& what, std::function<bool(const observation&)> done) {
  return {what, std::move(done), [](const observation&, person_memory&) { return wait_a_moment(0.6); }};
}

// Walks towards x until `done`; a hint showing the person's next key is no business of this goal.
person_goal walk_until(const std::string& what, double x, std::function<bool(const observation&)> done) {
  return {what, std::move(done),
          [x](const observation& seen, person_memory& memory) { return walk_towards(x, seen, memory); }};
}

// A goal that is reached after a moment of looking (the view fades in on a level's entry).
person_goal look_around(const std::string& what) {
  return {what, [](const observation& seen) { return !seen.menu_open && seen.has_player; },
          [](const observation&, person_memory&) { return wait_a_moment(0.5); }, 30, true, 1.5};
}

std::vector<person_goal> newcomer_route() {
  std::vector<person_goal> route;
  // The title says "press any key for the menu"; "Play Game" is the menu's first entry, and the
  // first slot of the load window is empty: a new game.
  route.push_back({"start a new game from the title",
                   [](const observation& seen) { return seen.in_game && seen.level == "demo"; },
                   [](const observation&, person_memory&) { return tap(SDL_SCANCODE_Z, 0.8); }, 30});
  route.push_back(look_around("look at the meadow"));
  // A game over takes the player back to where the level was entered: here the meadow.
  route.back().start_over_here = true;
  route.push_back(walk_until("walk right until past the pond", 11,
                             [](const observation& seen) { return seen.x > 9.5; }));
  route.push_back({"talk to the elder", [](const observation& seen) { return has(seen.speakers, "elder"); },
                   [](const observation& seen, person_memory& memory) {
                     const observation::thing* elder = named(seen, "elder");
                     if (!elder) return walk_towards(seen.x + 4, seen, memory);
                     return face_and_press(*elder, SDL_SCANCODE_UP, seen, memory);
                   }});
  route.push_back(read_on("listen to the elder", [](const observation& seen) { return seen.speakers.empty(); }));
  // The elder gave a sword and pointed at the practice target by the path's start.
  route.push_back({"strike the practice target",
                   [](const observation& seen) {
                     const observation::thing* target = named(seen, "practice_target");
                     return target && target->animation == "hit";
                   },
                   [](const observation& seen, person_memory& memory) {
                     const observation::thing* target = named(seen, "practice_target");
                     if (!target) return walk_towards(seen.x - 4, seen, memory);
                     // From its right, facing it: the walk there turns the player left. The blade
                     // stops short of the disc from the far end of that stretch, so strikes that
                     // leave the target still send the person a step closer first.
                     const double farthest = memory.counter >= 2 ? 0.7 : 0.9;
                     if (seen.x > target->x + farthest || seen.x < target->x + 0.3)
                       return walk_towards(target->x + (farthest + 0.3) / 2, seen, memory);
                     if (seen.facing_right) return person_move{{SDL_SCANCODE_LEFT}, 0.04, 0.2};  // turn to it
                     ++memory.counter;
                     return tap(SDL_SCANCODE_C, 0.4);
                   }});
  // As the elder says: to the edge of the slime's hollow in short steps (not into it), close enough
  // for the sword to reach the slime as it jumps up, and strike then.
  route.push_back({"fight until the slime is gone", [](const observation& seen) { return !slime_near(seen); },
                   [](const observation& seen, person_memory&) {
                     const observation::thing* slime = slime_near(seen);
                     if (std::abs(slime->x - seen.x) > 0.7)
                       return person_move{{slime->x > seen.x ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT}, 0.1, 0.2};
                     if (seen.facing_right != (slime->x > seen.x))
                       return person_move{{slime->x > seen.x ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT}, 0.04, 0.2};
                     // It sits low in the hollow, under the blade, but for its jumps: the person
                     // strikes as it jumps up (a steady beat of blows won the fight only when the
                     // beat met its jumps, up to 28 s).
                     if (slime->animation != "jump") return wait_a_moment(0.05);
                     return tap(SDL_SCANCODE_C, 0.3);
                   },
                   120});
  route.push_back(walk_until("walk to the cave mouth until the hint says how to go down", 33,
                             [](const observation& seen) { return has(seen.hints, "climb_down"); }));
  route.push_back({"crouch at the hole", [](const observation& seen) { return seen.level == "depths"; },
                   [](const observation& seen, person_memory& memory) {
                     if (!has(seen.hints, "climb_down") && memory.counter++ > 2) return walk_towards(32.5, seen, memory);
                     return person_move{{SDL_SCANCODE_DOWN}, 0.6, 0.5};
                   }});
  route.push_back(look_around("look at the depths"));
  route.push_back({"pull the lever and go through the grate", [](const observation& seen) { return seen.x > 10.5; },
                   [](const observation& seen, person_memory& memory) {
                     if (has(seen.hints, "lever")) return tap(SDL_SCANCODE_UP, 0.5);
                     return walk_towards(12, seen, memory);
                   }});
  // One turn off the way: the crypt, down the hole in the corridor, to see its first boss. The
  // person remembers where the crypt was entered: the way back up is there.
  const auto crypt_entry = std::make_shared<double>(0.0);
  route.push_back(walk_until("walk to the crypt's hole", 33.5, [](const observation& seen) {
    return seen.x > 32.5 && has(seen.hints, "climb_down");
  }));
  route.push_back({"go down into the crypt",
                   [crypt_entry](const observation& seen) {
                     if (seen.level != "crypt") return false;
                     *crypt_entry = seen.x;
                     return true;
                   },
                   [](const observation& seen, person_memory& memory) {
                     // Walked (or was thrown) past the hole, maybe to the next hole along the
                     // corridor, whose hint reads alike: back to the crypt's. In the level that
                     // hole leads to, the way back is where one arrives, and its hint says so.
                     if (seen.level == "depths" && (!has(seen.hints, "climb_down") || std::abs(seen.x - 33.5) > 1.5))
                       return walk_towards(33.5, seen, memory);
                     return person_move{{SDL_SCANCODE_DOWN}, 0.6, 0.5};
                   }});
  // The serpent's pit lies past the hall's pillar, 29 steps from the entry: the person walks up to
  // the pillar (the view shows the hall alone) and turns back before stepping in, where its fight
  // would hold them.
  route.push_back({"look at the bone serpent",
                   [crypt_entry](const observation& seen) {
                     return boss_in_sight(seen) || (seen.level == "crypt" && seen.x > *crypt_entry + 25.5);
                   },
                   [crypt_entry](const observation& seen, person_memory& memory) {
                     return walk_towards(*crypt_entry + 26, seen, memory);
                   },
                   60, true, 1.0});
  route.back().start_over_here = true;  // after a game over the player stands where the crypt was entered
  route.push_back({"walk back to where the crypt was entered",
                   [crypt_entry](const observation& seen) {
                     return seen.x < *crypt_entry + 1.5 && has(seen.hints, "climb_up");
                   },
                   [crypt_entry](const observation& seen, person_memory& memory) {
                     return walk_towards(*crypt_entry, seen, memory);
                   }});
  route.push_back({"go back up into the depths", [](const observation& seen) { return seen.level == "depths"; },
                   [crypt_entry](const observation& seen, person_memory& memory) {
                     if (!has(seen.hints, "climb_up")) return walk_towards(*crypt_entry, seen, memory);
                     return person_move{{SDL_SCANCODE_DOWN}, 0.6, 0.5};
                   }});
  route.push_back(walk_until("walk east to the old arena", 47,
                             [](const observation& seen) { return seen.zone == "arena" || !seen.speakers.empty(); }));
  // The last duel, as the rival's words teach it: strike the rival when it is in reach, guard when
  // it swings, and step up to it when it backs off. A game over brings the player back to the
  // duel's beginning.
  route.push_back({"fight the rival until it is down",
                   [](const observation& seen) {
                     const observation::thing* rival = named(seen, "rival");
                     // Knocked down for good, it lies ("prone", as a body on the floor shows) and
                     // fights no more (a blow knocks it down for a moment too).
                     return seen.level == "title" || (rival && rival->animation == "prone" && seen.fighting.empty());
                   },
                   [](const observation& seen, person_memory& memory) { return duel_move(seen, memory); }, 150});
  route.back().start_over_here = true;
  route.push_back(read_on("watch the ending", [](const observation& seen) { return seen.level == "title"; }));
  route.back().give_up_seconds = 120;
  // Whatever the goal: knocked down, the person reads "Get up with Up" and does so; while someone
  // speaks, the person reads on with <jump> (it picks the first answer). A scene waits for its words
  // to be read: the crypt's knight calls out in a scene as the person arrives, and a person who
  // went on pressing Down at the way up stood there in the scene until giving up.
  for (person_goal& goal : route) {
    goal.act = [act = goal.act](const observation& seen, person_memory& memory) {
      if (seen.state == "fallen" || has(seen.hints, "get_up")) return tap(SDL_SCANCODE_UP, 0.3);
      if (!seen.speakers.empty()) return tap(SDL_SCANCODE_Z, 0.6);
      return act(seen, memory);
    };
  }
  return route;
}

// Someone speaks in the crypt as the person stands at the way up, with its hint showing: whatever
// the goal at hand, the person reads on with <jump> (a scene waits for that before any other key
// works).
TEST(person_playthrough, whatever_the_goal_the_person_reads_on_while_someone_speaks) {
  observation seen;
  seen.level = "crypt";
  seen.in_game = seen.has_player = true;
  seen.x = 9.6;
  seen.y = 11.97;
  seen.state = "idle";
  seen.hp = 2;
  seen.hints = {"climb_up"};
  seen.speakers = {"knight"};
  std::vector<std::string> asked;
  for (const person_goal& goal : newcomer_route()) {
    if (goal.done(seen)) continue;
    SCOPED_TRACE(goal.what);
    person_memory memory;
    const person_move move = goal.act(seen, memory);
    EXPECT_EQ(move.keys, std::vector<SDL_Scancode>{SDL_SCANCODE_Z});
    asked.push_back(goal.what);
  }
  EXPECT_TRUE(has(asked, "go back up into the depths"));
  EXPECT_TRUE(has(asked, "crouch at the hole"));
}

// At the hollow's edge, in reach of the slime and facing it, the person strikes as it jumps up, as
// the elder says, and waits while it sits low in the hollow or gathers itself.
TEST(person_playthrough, the_person_strikes_the_slime_as_it_jumps_up) {
  std::vector<person_goal> route = newcomer_route();
  const auto fight = std::find_if(route.begin(), route.end(),
                                  [](const person_goal& g) { return g.what == "fight until the slime is gone"; });
  ASSERT_NE(fight, route.end());
  for (const auto& [animation, y, strikes] :
       {std::tuple{"idle", 8.72, false}, std::tuple{"launch", 8.72, false}, std::tuple{"jump", 8.3, true}}) {
    SCOPED_TRACE(animation);
    observation seen;
    seen.level = "demo";
    seen.in_game = seen.has_player = true;
    seen.x = 2.38;
    seen.y = 7.97;
    seen.facing_right = false;
    seen.state = "idle";
    seen.hp = 6;
    seen.near = {{"brindle::monsters::mini_slime", "", animation, 1.78, y, true}};
    person_memory memory;
    const person_move move = fight->act(seen, memory);
    EXPECT_EQ(move.keys, strikes ? std::vector<SDL_Scancode>{SDL_SCANCODE_C} : std::vector<SDL_Scancode>{});
  }
}

// Walking to a place, the person jumps only after a move that got the player nowhere: not after
// the shortest step from a standstill (3 ticks of motion, 24 of 256 units) nor while the player
// climbs a half step. (Those steps were taken for a wall: a person a step from the way up out of
// the crypt jumped to and fro over it until the serpent came.)
TEST(person_playthrough, the_person_jumps_only_where_a_walk_got_the_player_nowhere) {
  struct step {
    double from, to;
    const char* state;
    bool jumps;
  };
  for (const step s : {step{9.0, 9.0, "idle", true}, step{8.25, 8.25 + 24 / 256.0, "idle", false},
                       step{3.69, 3.75, "ascend", false}, step{20.0, 21.4, "run", false}}) {
    SCOPED_TRACE(std::to_string(s.from) + " to " + std::to_string(s.to) + " " + s.state);
    observation seen;
    seen.x = s.from;
    seen.state = "idle";
    person_memory memory;
    walk_towards(s.to + 1.2, seen, memory);  // the first move of a goal
    memory.moves = 1;
    seen.x = s.to;
    seen.state = s.state;
    const person_move next = walk_towards(s.to + 1.2, seen, memory);
    EXPECT_EQ(std::find(next.keys.begin(), next.keys.end(), SDL_SCANCODE_Z) != next.keys.end(), s.jumps);
    EXPECT_EQ(next.keys.front(), SDL_SCANCODE_RIGHT);
  }
}

std::uint32_t person_seed() {
  const char* text = std::getenv("VELLORAN_PERSON_SEED");
  return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 1u;
}

TEST(person_playthrough, a_newcomer_finds_the_way_from_the_title_to_the_ending) {
  const fs::testing::temp_folder root;
  const stdfs::path config = root.path() / "person";
  stdfs::create_directories(config / "Velloran");
  std::ofstream(config / "Velloran" / "config") << "display.driver=software\ndisplay.full_screen=false\n"
                                                   "display.window_res=1024x720\n";
  {
    // A first start to the title and out: it makes the persistent store that a first start reports
    // missing.
    playthrough_plan first_start;
    first_start.input.wait(30).quit();
    EXPECT_EQ(play(first_start, config, root.path() / "first_start").status, 0);
  }
  const std::uint32_t seed = person_seed();
  person newcomer(seed, newcomer_route());
  playthrough_plan plan;
  plan.live_input = [&newcomer](const observation& seen, live_actions& out) { newcomer.on_tick(seen, out); };
  plan.tick_limit = 40000;
  const playthrough_result r = play(plan, config, root.path() / "run");
  const stdfs::path console_file = fenmoor::testing::beside_test_program("person_playthrough_console.txt");
  const stdfs::path trace_file = fenmoor::testing::beside_test_program("person_playthrough_trace.txt");
  std::ofstream(console_file) << r.console;
  std::ofstream(trace_file) << r.trace;
  fenmoor::testing::say_where("The person's console", console_file);
  fenmoor::testing::say_where("The ticks' trace", trace_file);

  SCOPED_TRACE("seed " + std::to_string(seed));
  EXPECT_EQ(r.status, 0) << r.error_log;
  EXPECT_NE(r.console.find("person: "), std::string::npos);
  EXPECT_EQ(r.console.find(" gave up "), std::string::npos) << r.console.substr(r.console.find(" gave up "));
  EXPECT_NE(r.console.find("reached watch the ending"), std::string::npos) << "see " << console_file.string();
  EXPECT_TRUE(stdfs::exists(config / "Velloran" / "completed.txt"));
  EXPECT_EQ(r.error_log, "");
  // The pictures of the areas, in the order of the route's picture goals.
  const std::vector<std::string> areas{"person_meadow.png", "person_depths.png", "person_crypt_boss.png"};
  EXPECT_EQ(r.screenshots.size(), areas.size());
  for (std::size_t i = 0; i < r.screenshots.size() && i < areas.size(); ++i)
    stdfs::copy_file(r.screenshots[i], areas[i], stdfs::copy_options::overwrite_existing);
  // For tools/person_playthrough.sh: one line the script counts.
  std::printf("person seed %u: %s\n", seed,
              r.console.find("reached watch the ending") != std::string::npos ? "reached the ending" : "lost");
}

}  // namespace
}  // namespace fenmoor::app_testing
