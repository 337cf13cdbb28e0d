#pragma once
// A player that plays like a person: it follows a route given as goals ("walk right until past the
// pond", "crouch at the hole"), looks at what the screen shows (observation, playthrough.hpp) and
// answers with keys held for whole fractions of a second, then a pause. Every hold and every pause
// is stretched or shortened by up to a quarter, at random from the seed, so that no two seeds play
// alike.

#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/playthrough/playthrough.hpp"

namespace fenmoor::app_testing {

// Keys held together for a time, then a pause with no key held.
struct person_move {
  std::vector<SDL_Scancode> keys;
  double seconds = 0.3;
  double pause = 0.15;
};

// What the person remembers between moves of a goal.
struct person_memory {
  double last_x = 0;
  int stuck = 0;       // moves in a row that did not get the player anywhere
  int moves = 0;       // moves made for the current goal
  int counter = 0;     // free for the goal's own use
};

struct person_goal {
  std::string what;
  std::function<bool(const observation&)> done;
  std::function<person_move(const observation&, person_memory&)> act;
  double give_up_seconds = 90;
  bool picture = false;         // take a picture once the goal is reached
  double at_least_seconds = 0;  // not reached before this time has passed since the goal before
  bool start_over_here = false; // after a game over (a new game begins) the person goes on from
                                // this goal, the last of the route so marked before the one at hand
};

class person {
public:
  person(std::uint32_t seed, std::vector<person_goal> goals);

  // One tick: lets go of keys whose time is up, and after the pause decides the next move.
  void on_tick(const observation& seen, live_actions& out);

  // A game over starts a new game: the person sees it and plays again from the last goal marked
  // start_over_here (a goal's picture is taken only the first time).
  // Once the last goal is reached the person asks the program to end.
  bool finished() const { return next_goal_ >= goals_.size(); }
  // Reached goals and the one given up, one line each ("<tick> reached <what>" / "<tick> gave up
  // <what>"), as they happened; also written to standard output.
  const std::vector<std::string>& story() const { return story_; }

private:
  int jittered_ticks(double seconds);
  void note(const std::string& line);

  std::mt19937 random_;
  std::vector<person_goal> goals_;
  std::size_t next_goal_ = 0;
  person_memory memory_;
  std::vector<SDL_Scancode> held_;
  int release_at_ = 0;
  int decide_at_ = 0;
  int goal_started_ = 0;
  bool gave_up_ = false;
  bool knocked_out_ = false;              // the player's hit points reached 0
  std::vector<std::size_t> pictured_;     // the goals whose picture was taken
  std::vector<std::string> story_;
};

// Plain moves: walking a way (jumping as it walks when the last moves got nowhere), a key tapped.
person_move walk_towards(double target_x, const observation& seen, person_memory& memory);
person_move tap(SDL_Scancode key, double pause = 0.4);
person_move wait_a_moment(double seconds = 0.5);

}  // namespace fenmoor::app_testing
