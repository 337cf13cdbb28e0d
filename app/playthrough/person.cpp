#include "app/playthrough/person.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tallow1/interaction/interaction_loop.hpp"

namespace fenmoor::app_testing {

namespace {

constexpr double ticks_per_second = 1000.0 / static_cast<double>(tallow::tick_milliseconds);

}  // namespace

person::person(std::uint32_t seed, std::vector<person_goal> goals) : random_(seed), goals_(std::move(goals)) {}

int person::jittered_ticks(double seconds) {
  std::uniform_real_distribution<double> stretch(0.75, 1.25);
  return std::max(1, static_cast<int>(std::lround(seconds * ticks_per_second * stretch(random_))));
}

void person::note(const std::string& line) {
  story_.push_back(line);
  std::printf("person: %s\n", line.c_str());
  std::fflush(stdout);
}

void person::on_tick(const observation& seen, live_actions& out) {
  if (!held_.empty() && seen.tick >= release_at_) {
    for (const SDL_Scancode key : held_) out.events.push_back({seen.tick, key, false, false});
    held_.clear();
  }
  if (finished() || gave_up_) return;
  if (seen.in_game && seen.has_player && seen.hp <= 0) knocked_out_ = true;
  if (knocked_out_ && seen.has_player && seen.hp > 0) {
    // The game is over and a new one has begun: from the last goal that marks a new start.
    knocked_out_ = false;
    std::size_t again = 0;
    for (std::size_t i = 0; i < next_goal_ && i < goals_.size(); ++i)
      if (goals_[i].start_over_here) again = i;
    note(std::to_string(seen.tick) + " lost the game and starts over from " + goals_[again].what);
    next_goal_ = again;
    memory_ = person_memory{};
    memory_.last_x = seen.x;
    goal_started_ = seen.tick;
    return;
  }
  // The person watches all the time: a goal is reached the moment the screen shows it.
  const person_goal& goal = goals_[next_goal_];
  if (goal_started_ == 0) goal_started_ = seen.tick;
  if (seen.tick - goal_started_ >= static_cast<int>(goal.at_least_seconds * ticks_per_second) && goal.done(seen)) {
    note(std::to_string(seen.tick) + " reached " + goal.what);
    if (goal.picture && std::find(pictured_.begin(), pictured_.end(), next_goal_) == pictured_.end()) {
      out.screenshot = true;
      pictured_.push_back(next_goal_);
    }
    ++next_goal_;
    memory_ = person_memory{};
    memory_.last_x = seen.x;
    goal_started_ = seen.tick;
    out.quit = finished();
    return;
  }
  if (seen.tick - goal_started_ > static_cast<int>(goal.give_up_seconds * ticks_per_second)) {
    note(std::to_string(seen.tick) + " gave up " + goal.what + " at x=" + std::to_string(seen.x) +
         " y=" + std::to_string(seen.y) + " level " + seen.level + " state " + seen.state);
    for (const observation::thing& t : seen.near)
      std::printf("person: near %s '%s' at %.2f,%.2f\n", t.kind.c_str(), t.name.c_str(), t.x, t.y);
    for (const std::string& c : seen.fighting) std::printf("person: fighting %s\n", c.c_str());
    for (const std::string& h : seen.hints) std::printf("person: hint %s\n", h.c_str());
    for (const std::string& s : seen.speakers) std::printf("person: speaking '%s'\n", s.c_str());
    gave_up_ = true;
    out.quit = true;
    return;
  }
  if (!held_.empty() || seen.tick < decide_at_) return;
  const person_move move = goal.act(seen, memory_);
  ++memory_.moves;
  for (const SDL_Scancode key : move.keys) out.events.push_back({seen.tick, key, true, false});
  held_ = move.keys;
  release_at_ = seen.tick + jittered_ticks(move.seconds);
  decide_at_ = release_at_ + jittered_ticks(move.pause);
}

person_move walk_towards(double target_x, const observation& seen, person_memory& memory) {
  // Two moves in a row that got nowhere: something is in the way, and the person jumps. A walk
  // against a wall or a body stays put, where the shortest step from a standstill covers a tenth
  // of a cell: counted as nowhere (under a quarter of a cell), such steps sent a person a step from
  // the place into jumps to and fro over it. A player climbing a step (ascending) is on the way too.
  if (memory.moves > 0 && std::abs(seen.x - memory.last_x) < 0.05 && seen.state != "ascend")
    ++memory.stuck;
  else
    memory.stuck = 0;
  memory.last_x = seen.x;
  const double way = target_x - seen.x;
  const SDL_Scancode direction = way < 0 ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT;
  if (memory.stuck >= 4 && memory.stuck % 4 == 0) return {{way < 0 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT}, 0.25};
  if (memory.stuck >= 1) return {{direction, SDL_SCANCODE_Z}, 0.5, 0.3};
  return {{direction}, std::abs(way) < 1.5 ? 0.1 : 0.35, 0.1};
}

person_move tap(SDL_Scancode key, double pause) { return {{key}, 0.1, pause}; }

person_move wait_a_moment(double seconds) { return {{}, 0.02, seconds}; }

}  // namespace fenmoor::app_testing
