#pragma once
// The things that move in the Pexil maze: the player, the ten monster kinds, the power star and
// two short-lived effects. Every object lives in its game's object list and belongs to it.
//
// Positions are the pixel position of an object's top-left corner on the 48-pixel grid; cell
// (c, r) covers pixels 48c to 48c + 47. Directions: 0 up, 1 right, 2 down, 3 left; turning right
// adds 1, turning left subtracts 1, reversing adds 2 (modulo 4). `dir` may hold -1 after a failed
// path search, so it is masked with & 3 wherever it picks a cell, a move or a sprite.
//
// Saved fields: "app", "x", "y", "dead_flag", "dir", then the kind's own field ("death_frames",
// "frames", "dark_flag", "vert_flag" or "fast_flag").

#include <cstdint>

#include "core/managed_object.hpp"
#include "core/serialization/serializable.hpp"
#include "glasswing/draw_context.hpp"

namespace fenmoor {
class serializer;
class deserializer;
}  // namespace fenmoor

namespace fenmoor::tallow::pexil {

class pexil_app;

// The cell size in pixels.
inline constexpr int cell_pixels = 48;

class Object : public serializable {
public:
  // At cell (c, r) of the game's map, facing down.
  Object(pexil_app* game, int c, int r);
  explicit Object(deserializer& in);
  ~Object() override;

  void serialize(serializer& out) const override;
  void visit_references(reference_visitor visitor) override;

  // The object's step in a tick.
  virtual void move() {}
  // The reaction to touching another object; only the player reacts.
  virtual void collide(Object& other) {}
  // Draws the object with its top-left corner at screen position (x, y).
  virtual void draw(const glasswing::draw_context& context, int x, int y) const {}

  // Sets `dir` to the way that runs from the player (also the monsters' fallback when powered).
  void flee_direction();
  // Moves by `pixels` in `dir` and wraps the position onto the map.
  void step(int pixels);
  // Whether the object stands exactly on a cell.
  bool on_cell() const noexcept { return x % cell_pixels == 0 && y % cell_pixels == 0; }
  int cell_x() const noexcept { return x / cell_pixels; }
  int cell_y() const noexcept { return y / cell_pixels; }
  // Whether the cell next to this object's cell in direction d is open (not a wall).
  bool open_toward(int d) const;
  // Sets `dir` to the first direction of the preference list that is open, never reversing
  // except in a dead end (where reversing is always possible).
  void take_open_way(const int (&order)[4]);
  // take_open_way with the ways toward the player first (or away from it first when not
  // `toward`): the chase and the flight share it.
  void steer_by_player(bool toward);

  gc_ptr<pexil_app> app;
  int x = 0;
  int y = 0;
  bool dead_flag = false;
  int dir = 2;
};

class Player : public Object {
public:
  Player(pexil_app* game, int c, int r) : Object(game, c, r) {}
  explicit Player(deserializer& in);
  void serialize(serializer& out) const override;
  void move() override;
  void collide(Object& other) override;
  void draw(const glasswing::draw_context& context, int x, int y) const override;

  bool alive() const noexcept { return death_frames == -1; }

  // -1 while alive; the death animation's countdown otherwise.
  int death_frames = -1;
};

// A monster eaten while powered leaves a spark for 30 ticks.
class Spark : public Object {
public:
  // At an exact pixel position (the eaten monster's).
  Spark(pexil_app* game, int px, int py);
  explicit Spark(deserializer& in);
  void serialize(serializer& out) const override;
  void move() override;
  void draw(const glasswing::draw_context& context, int x, int y) const override;

  int frames = 30;
};

// An eaten dot bursts for 25 ticks.
class DotExplode : public Object {
public:
  DotExplode(pexil_app* game, int c, int r) : Object(game, c, r) {}
  explicit DotExplode(deserializer& in);
  void serialize(serializer& out) const override;
  void move() override;
  void draw(const glasswing::draw_context& context, int x, int y) const override;

  int frames = 25;
};

// The power star: runs from the player at 2 pixels per tick.
class BonusStar : public Object {
public:
  BonusStar(pexil_app* game, int c, int r) : Object(game, c, r) {}
  explicit BonusStar(deserializer& in) : Object(in) {}
  void move() override;
  void draw(const glasswing::draw_context& context, int x, int y) const override;
};

class Monster : public Object {
public:
  // At cell (c, r); draws the start direction from the demo stream or the generator.
  Monster(pexil_app* game, int c, int r);
  explicit Monster(deserializer& in) : Object(in) {}

  // At a cell corner the direction choice, then `speed` pixels in `dir` (asked once per axis).
  void move() override;
  // Sets `dir`; called only when the monster stands exactly on a cell.
  virtual void choose_direction() = 0;
  // Pixels per tick in the current direction.
  virtual int speed() const { return 2; }
  // The index of the icon in the status line, or -1 for none.
  virtual int icon() const = 0;

protected:
  // Sets `dir` toward the player by the chaser's preference lists.
  void chase_direction();
  // `dir` = the shortest-path answer toward the cell; flees when there is none.
  void follow_path_to(int target_c, int target_r);
  // Whether the game is powered (the player green).
  bool powered() const;
  // Triangles' body, eyes and pupils.
  void draw_triangle(const glasswing::draw_context& context, int x, int y, int body) const;
  // Stars' body and pupils.
  void draw_star(const glasswing::draw_context& context, int x, int y, int body) const;
};

// Random walker.
class BlueTriangle : public Monster {
public:
  using Monster::Monster;
  void choose_direction() override;
  int icon() const override { return 84; }
  void draw(const glasswing::draw_context& context, int x, int y) const override;
};

// Chaser; flees while powered.
class RedTriangle : public Monster {
public:
  using Monster::Monster;
  void choose_direction() override;
  int icon() const override { return 12; }
  void draw(const glasswing::draw_context& context, int x, int y) const override;
};

// Right-hand wall follower.
class PurpleTriangle : public Monster {
public:
  using Monster::Monster;
  void choose_direction() override;
  int icon() const override { return 127; }
  void draw(const glasswing::draw_context& context, int x, int y) const override;
};

// Ambusher: aims ahead of the player (behind it when dark).
class CyanTriangle : public Monster {
public:
  CyanTriangle(pexil_app* game, int c, int r, bool dark) : Monster(game, c, r), dark_flag(dark) {}
  explicit CyanTriangle(deserializer& in);
  void serialize(serializer& out) const override;
  void choose_direction() override;
  int icon() const override { return 128 + (dark_flag ? 1 : 0); }
  void draw(const glasswing::draw_context& context, int x, int y) const override;

  bool dark_flag = false;
};

// Goes up and down, reversing at walls.
class NSSlider : public Monster {
public:
  NSSlider(pexil_app* game, int c, int r);
  explicit NSSlider(deserializer& in) : Monster(in) {}
  void choose_direction() override;
  int icon() const override { return 126; }
  void draw(const glasswing::draw_context& context, int x, int y) const override;
};

// Goes left and right, reversing at walls.
class EWSlider : public NSSlider {
public:
  EWSlider(pexil_app* game, int c, int r);
  explicit EWSlider(deserializer& in) : NSSlider(in) {}
  int icon() const override { return 85; }
  void draw(const glasswing::draw_context& context, int x, int y) const override;
};

// Follows the shortest path to the player; fast along one axis.
class RedSlider : public Monster {
public:
  RedSlider(pexil_app* game, int c, int r, bool vertical) : Monster(game, c, r), vert_flag(vertical) {}
  explicit RedSlider(deserializer& in);
  void serialize(serializer& out) const override;
  void choose_direction() override;
  int speed() const override;
  int icon() const override { return 130 + (vert_flag ? 1 : 0); }
  void draw(const glasswing::draw_context& context, int x, int y) const override;

  bool vert_flag = false;
};

// Bouncer: straight on until a wall, then a random side.
class GreenStar : public Monster {
public:
  using Monster::Monster;
  void choose_direction() override;
  int speed() const override { return 4; }
  int icon() const override { return 132; }
  void draw(const glasswing::draw_context& context, int x, int y) const override;
};

// Charger: rushes along a line the player stands on, else follows the path to the player.
class RedStar : public Monster {
public:
  RedStar(pexil_app* game, int c, int r) : Monster(game, c, r) {}
  explicit RedStar(deserializer& in);
  void serialize(serializer& out) const override;
  void choose_direction() override;
  int speed() const override { return fast_flag ? 4 : 2; }
  int icon() const override { return -1; }
  void draw(const glasswing::draw_context& context, int x, int y) const override;

  bool fast_flag = false;
};

// Straight on until a wall, then the path to the player.
class GoldStar : public Monster {
public:
  using Monster::Monster;
  void choose_direction() override;
  int speed() const override { return 4; }
  int icon() const override { return 133; }
  void draw(const glasswing::draw_context& context, int x, int y) const override;
};

}  // namespace fenmoor::tallow::pexil
