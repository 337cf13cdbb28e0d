/*
 * Moves the player, monsters and effects of a level and settles what happens when the player
 * touches one of them. The objects share the game that app points to: they read its map, keys and
 * power countdown, and give it score, sounds and new objects. Monster::move calls the class's
 * choose_direction only on a whole cell, then advances by speed(); a choice looks at the walls
 * alone, steers by the player's distance, or follows a path search. Positions are pixels that wrap
 * at the map's edges. Classes with state of their own write it after the base's fields and read it
 * back in the same order.
 */
#include "game_specific/pexil/objects.hpp"

#include <cstdlib>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "game_specific/pexil/game.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::pexil {

namespace {

struct objects_field_names {
  qstring app{"app"}, x{"x"}, y{"y"}, dead_flag{"dead_flag"}, dir{"dir"}, death_frames{"death_frames"},
      frames{"frames"}, dark_flag{"dark_flag"}, vert_flag{"vert_flag"}, fast_flag{"fast_flag"};
};
const objects_field_names& objects_name_table() {
  static const objects_field_names n;
  return n;
}

// Directions count clockwise from up: 0 up, 1 right, 2 down, 3 left, with y growing downward.
// path_direction uses the same order, and its result goes straight into dir.
constexpr int offsets[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

// The mask wraps the sum: by 1 is a right turn, 2 a reversal and 3 a left turn, so turn(3, 1) is
// 0.
int turn(int d, int by) { return (d + by) & 3; }

// The registered classes; Object and Monster are abstract and not registered.
const serializable_class_for<Player> player_class("::fenmoor::tallow::pexil::Player");
const serializable_class_for<Spark> spark_class("::fenmoor::tallow::pexil::Spark");
const serializable_class_for<DotExplode> dot_explode_class("::fenmoor::tallow::pexil::DotExplode");
const serializable_class_for<BonusStar> bonus_star_class("::fenmoor::tallow::pexil::BonusStar");
const serializable_class_for<BlueTriangle> blue_triangle_class("::fenmoor::tallow::pexil::BlueTriangle");
const serializable_class_for<RedTriangle> red_triangle_class("::fenmoor::tallow::pexil::RedTriangle");
const serializable_class_for<PurpleTriangle> purple_triangle_class("::fenmoor::tallow::pexil::PurpleTriangle");
const serializable_class_for<CyanTriangle> cyan_triangle_class("::fenmoor::tallow::pexil::CyanTriangle");
const serializable_class_for<NSSlider> ns_slider_class("::fenmoor::tallow::pexil::NSSlider");
const serializable_class_for<EWSlider> ew_slider_class("::fenmoor::tallow::pexil::EWSlider");
const serializable_class_for<RedSlider> red_slider_class("::fenmoor::tallow::pexil::RedSlider");
const serializable_class_for<GreenStar> green_star_class("::fenmoor::tallow::pexil::GreenStar");
const serializable_class_for<RedStar> red_star_class("::fenmoor::tallow::pexil::RedStar");
const serializable_class_for<GoldStar> gold_star_class("::fenmoor::tallow::pexil::GoldStar");

}  // namespace

// ---- Object -----------------------------------------------------------------------------------

Object::Object(pexil_app* game, int c, int r) : app(game), x(cell_pixels * c), y(cell_pixels * r) {}

Object::Object(deserializer& in) : serializable(in) {
  const objects_field_names& f = objects_name_table();
  in.field(f.app, app);
  if (!app) in.fail("Pexil object without its game");
  in.field(f.x, x);
  in.field(f.y, y);
  in.field(f.dead_flag, dead_flag);
  in.field(f.dir, dir);
  // -1 is left by a failed path search; demos can give any byte.
  if (dir < -1 || dir > 255) in.fail("Pexil direction out of range");
}

Object::~Object() = default;

void Object::serialize(serializer& out) const {
  const objects_field_names& f = objects_name_table();
  out.field(f.app, app);
  out.field(f.x, x);
  out.field(f.y, y);
  out.field(f.dead_flag, dead_flag);
  out.field(f.dir, dir);
}

void Object::visit_references(reference_visitor visitor) { visitor(app); }

void Object::step(int pixels) {
  // The mask makes any stored direction a valid index; -1 and 255 both move left.
  const int d = dir & 3;
  const vector<int, 2> p = app->wrap_position(x + offsets[d][0] * pixels, y + offsets[d][1] * pixels);
  x = p.x;
  y = p.y;
}

bool Object::open_toward(int d) const {
  d &= 3;
  return !app->wall_at(cell_x() + offsets[d][0], cell_y() + offsets[d][1]);
}

void Object::flee_direction() { steer_by_player(false); }

void Object::steer_by_player(bool toward) {
  const Player& p = app->player();
  const int dx = app->delta_x(x, p.x);
  const int dy = app->delta_y(y, p.y);
  // A distance of 0 counts as the player on the negative side.
  const int toward_h = dx > 0 ? 1 : 3;
  const int toward_v = dy > 0 ? 2 : 0;
  // Fleeing from a player at dx -100, dy 30 gives go_h 1 and go_v 0, and so the order 1, 0, 2, 3.
  // Equal distances start with the horizontal axis.
  const int go_h = toward ? toward_h : turn(toward_h, 2);
  const int go_v = toward ? toward_v : turn(toward_v, 2);
  const int back_h = turn(go_h, 2);
  const int back_v = turn(go_v, 2);
  // The axis of the longer distance first, then the other; then the ways back, the shorter axis first.
  if (std::abs(dx) < std::abs(dy)) {
    const int order[4] = {go_v, go_h, back_h, back_v};
    take_open_way(order);
  } else {
    const int order[4] = {go_h, go_v, back_v, back_h};
    take_open_way(order);
  }
}

// Takes the first direction in order that is neither walled nor a reversal; reversing is left for
// when the other three are walls. With dir 3, a wall only on the right and the order 1, 0, 2, 3,
// it skips 1 as the way back and 0 as the wall, and takes 2. The order has to hold all four
// directions, or a dead end could find no way out.
void Object::take_open_way(const int (&order)[4]) {
  const bool ahead_wall = !open_toward(dir);
  const bool right_wall = !open_toward(dir + 1);
  const bool left_wall = !open_toward(dir - 1);
  const bool dead_end = ahead_wall && right_wall && left_wall;
  for (const int d : order) {
    // `dir` may be -1 after a failed path search: then no direction counts as ahead.
    if (ahead_wall && d == dir) continue;
    if (right_wall && d == turn(dir, 1)) continue;
    if (left_wall && d == turn(dir, 3)) continue;
    if (!dead_end && d == turn(dir, 2)) continue;
    dir = d;
    return;
  }
}

// ---- Player -----------------------------------------------------------------------------------

namespace {
// Countdowns a game sets to at most 50; a damaged save's larger ones are refused.
void read_countdown(deserializer& in, const qstring& name, int& value, int lowest) {
  in.field(name, value);
  if (value < lowest || value > 1000) in.fail("Pexil " + name.text() + " out of range");
}
}  // namespace

Player::Player(deserializer& in) : Object(in) {
  read_countdown(in, objects_name_table().death_frames, death_frames, -1);
}

void Player::serialize(serializer& out) const {
  Object::serialize(out);
  out.field(objects_name_table().death_frames, death_frames);
}

void Player::move() {
  pexil_app& g = *app;
  if (!alive()) {
    // A hit sets 50, so player_alive drops at the 50th move after it; until then the player stays
    // put and power_frames stands still.
    if (--death_frames <= 0) g.player_alive = false;
    return;
  }
  if (g.power_frames > 0) --g.power_frames;
  const bool x_on = x % cell_pixels == 0;
  const bool y_on = y % cell_pixels == 0;
  // Between two rows only a reversal is possible, and the step is taken even with no key held, so
  // a living player comes to rest only on whole cells. That needs cell_pixels to be a multiple of
  // the step of 3.
  if (x_on && !y_on) {
    if (g.up && !g.down)
      dir = 0;
    else if (g.down && !g.up)
      dir = 2;
    step(3);
    return;
  }
  if (y_on && !x_on) {
    if (g.left && !g.right)
      dir = 3;
    else if (g.right && !g.left)
      dir = 1;
    step(3);
    return;
  }
  if (!x_on && !y_on) {  // only a damaged save puts the player here
    step(3);
    return;
  }
  if (g.left && !g.right)
    dir = 3;
  else if (g.right && !g.left)
    dir = 1;
  // Set after the horizontal keys, so vertical wins when both are held: left and up give 0.
  if (g.up && !g.down)
    dir = 0;
  else if (g.down && !g.up)
    dir = 2;
  if (!(g.up || g.down || g.left || g.right)) return;
  const int d = dir & 3;
  const int c = cell_x() + offsets[d][0];
  const int r = cell_y() + offsets[d][1];
  const std::uint8_t b = g.cell_at(c, r);
  if (b & map_wall) return;
  // The dot goes as the step toward its cell begins, not on arrival; clearing it at once keeps it
  // from scoring twice.
  if (b == map_dot) {
    g.add_score(1);
    g.play_sound(sound_blink);
    const vector<int, 2> cell = g.wrap_cell(c, r);
    g.map(cell.x, cell.y) = map_empty;
    g.add_object(gc_new<DotExplode>(&g, cell.x, cell.y));
  }
  step(3);
}

void Player::collide(Object& other) {
  // Keeps a second touch from starting the death countdown again.
  if (!alive()) return;
  pexil_app& g = *app;
  if (dynamic_cast<Monster*>(&other)) {
    if (!g.powered()) {
      death_frames = 50;
      g.play_sound(sound_bang);
      return;
    }
    g.play_sound(sound_boom);
    g.add_object(gc_new<Spark>(&g, other.x, other.y));
    other.dead_flag = true;
    // Pays 10, 20, 40 and so on under one power star; a new star sets it back to 10.
    g.add_score(g.next_monster_points);
    g.next_monster_points *= 2;
  } else if (dynamic_cast<BonusStar*>(&other)) {
    g.play_sound(sound_ghost);
    g.add_score(50);
    other.dead_flag = true;
    g.power_frames = 600;
    g.next_monster_points = 10;
  }
}

// ---- Effects and the power star ---------------------------------------------------------------

Spark::Spark(pexil_app* game, int px, int py) : Object(game, 0, 0) {
  x = px;
  y = py;
}

Spark::Spark(deserializer& in) : Object(in) { read_countdown(in, objects_name_table().frames, frames, 0); }

void Spark::serialize(serializer& out) const {
  Object::serialize(out);
  out.field(objects_name_table().frames, frames);
}

void Spark::move() {
  if (--frames <= 0) dead_flag = true;
}

DotExplode::DotExplode(deserializer& in) : Object(in) { read_countdown(in, objects_name_table().frames, frames, 0); }

void DotExplode::serialize(serializer& out) const {
  Object::serialize(out);
  out.field(objects_name_table().frames, frames);
}

void DotExplode::move() {
  if (--frames <= 0) dead_flag = true;
}

void BonusStar::move() {
  if (on_cell()) flee_direction();
  step(2);
}

// ---- Monsters ---------------------------------------------------------------------------------

Monster::Monster(pexil_app* game, int c, int r) : Object(game, c, r) {
  // NSSlider and EWSlider draw again after this, an EWSlider three times in all; dropping a draw
  // would hand later callers of the stream different values.
  dir = game->stream_value([] { return static_cast<int>(fenmoor::random(4)); });
}

void Monster::move() {
  // The choice comes before speed(), which for a RedSlider depends on the new dir.
  if (on_cell()) choose_direction();
  const int d = dir & 3;
  const vector<int, 2> p = app->wrap_position(x + offsets[d][0] * speed(), y + offsets[d][1] * speed());
  x = p.x;
  y = p.y;
}

bool Monster::powered() const { return app->powered(); }

void Monster::chase_direction() { steer_by_player(true); }

void Monster::follow_path_to(int target_c, int target_r) {
  // -1 means the monster is already in the target cell, or no route was found within the search
  // limit; it then flees instead of standing still.
  dir = app->path_direction(cell_x(), cell_y(), target_c, target_r);
  if (dir == -1) flee_direction();
}

void BlueTriangle::choose_direction() {
  bool ran_out = false;
  // Drawn before the walls are looked at, so each choice asks for one value whatever the maze
  // around it.
  const int t = app->stream_value([] { return static_cast<int>(fenmoor::random(4)); }, &ran_out);
  const bool ahead = open_toward(dir), right = open_toward(dir + 1), left = open_toward(dir - 1);
  const int d = dir & 3;
  // Blocked ahead, it takes the only open side, or goes back if there is none. With both open, a t
  // of 0 or 1 goes left and 2 or 3 right.
  if (!ahead) {
    if (!right)
      dir = left ? turn(d, 3) : turn(d, 2);
    else if (!left)
      dir = turn(d, 1);
    else
      dir = (ran_out || t < 2) ? turn(d, 3) : turn(d, 1);
    return;
  }
  if (ran_out) {
    dir = right ? turn(d, 1) : left ? turn(d, 3) : d;
    return;
  }
  if (!right && left)
    dir = t == 0 ? turn(d, 3) : d;
  else if (right && !left)
    dir = t == 0 ? turn(d, 1) : d;
  else if (right && left)
    dir = t == 0 ? turn(d, 1) : t == 1 ? turn(d, 3) : d;
  else
    dir = d;
}

void RedTriangle::choose_direction() {
  if (powered())
    flee_direction();
  else
    chase_direction();
}

void PurpleTriangle::choose_direction() {
  const int d = dir & 3;
  // Right, ahead, left, back: trying them in this order follows the wall on its right-hand side.
  if (open_toward(d + 1))
    dir = turn(d, 1);
  else if (open_toward(d))
    dir = d;
  else if (open_toward(d - 1))
    dir = turn(d, 3);
  else
    dir = turn(d, 2);
}

CyanTriangle::CyanTriangle(deserializer& in) : Monster(in) { in.field(objects_name_table().dark_flag, dark_flag); }

void CyanTriangle::serialize(serializer& out) const {
  Monster::serialize(out);
  out.field(objects_name_table().dark_flag, dark_flag);
}

// Unless powered, aims not at the player but at the end of the corridor ahead of it, or behind it
// when dark_flag is set: from the player's cell it goes on for up to 16 cells while exactly one
// way leads on.
void CyanTriangle::choose_direction() {
  if (powered()) {
    flee_direction();
    return;
  }
  pexil_app& g = *app;
  const vector<int, 2> own = g.wrap_cell(cell_x(), cell_y());
  vector<int, 2> cell = g.player_cell();
  int heading = (g.player().dir + (dark_flag ? 2 : 0)) & 3;
  for (int k = 0; k < 16; ++k) {
    int open_count = 0;
    int way = 0;
    for (const int d : {turn(heading, 3), heading, turn(heading, 1)}) {
      if (!g.wall_at(cell.x + offsets[d][0], cell.y + offsets[d][1])) {
        ++open_count;
        way = d;
      }
    }
    // None open is a dead end and two or more a junction; either ends the walk. way is used only
    // after this test, when a single direction can have set it.
    if (open_count != 1) break;
    const vector<int, 2> next = g.wrap_cell(cell.x + offsets[way][0], cell.y + offsets[way][1]);
    heading = way;
    if (next == own) break;  // aim at the cell before the ambusher itself
    cell = next;
  }
  follow_path_to(cell.x, cell.y);
}

NSSlider::NSSlider(pexil_app* game, int c, int r) : Monster(game, c, r) {
  dir = game->stream_value([] { return fenmoor::random(2) == 0 ? 2 : 0; });
}

void NSSlider::choose_direction() {
  if (!open_toward(dir)) dir = turn(dir, 2);
}

EWSlider::EWSlider(pexil_app* game, int c, int r) : NSSlider(game, c, r) {
  dir = game->stream_value([] { return fenmoor::random(2) != 0 ? 1 : 3; });
}

RedSlider::RedSlider(deserializer& in) : Monster(in) { in.field(objects_name_table().vert_flag, vert_flag); }

void RedSlider::serialize(serializer& out) const {
  Monster::serialize(out);
  out.field(objects_name_table().vert_flag, vert_flag);
}

void RedSlider::choose_direction() {
  if (powered()) {
    flee_direction();
    return;
  }
  const vector<int, 2> target = app->player_cell();
  follow_path_to(target.x, target.y);
}

int RedSlider::speed() const {
  // Even directions are vertical. With vert_flag set, moving up or down gives 4 and sideways 1;
  // without it, the other way round. Both have to divide cell_pixels, or a move could jump over
  // the whole cell where it turns.
  const bool vertical_move = (dir & 1) == 0;
  return vertical_move == vert_flag ? 4 : 1;
}

void GreenStar::choose_direction() {
  bool ran_out = false;
  // Drawn even when the way ahead is open and t goes unused, which keeps it at one request per
  // choice.
  const int t = app->stream_value([] { return static_cast<int>(fenmoor::random(4)); }, &ran_out);
  if (open_toward(dir)) return;
  const bool right = open_toward(dir + 1), left = open_toward(dir - 1);
  const int d = dir & 3;
  if (!right)
    dir = left ? turn(d, 3) : turn(d, 2);
  else if (!left)
    dir = turn(d, 1);
  else
    dir = (ran_out || t % 2 == 0) ? turn(d, 3) : turn(d, 1);
}

RedStar::RedStar(deserializer& in) : Monster(in) { in.field(objects_name_table().fast_flag, fast_flag); }

void RedStar::serialize(serializer& out) const {
  Monster::serialize(out);
  out.field(objects_name_table().fast_flag, fast_flag);
}

void RedStar::choose_direction() {
  pexil_app& g = *app;
  const Player& p = g.player();
  if (!fast_flag && !powered()) {
    // Sharing a column or row exactly starts a charge toward the player, whatever walls lie
    // between.
    if (x == p.x) {
      dir = g.delta_y(y, p.y) < 0 ? 0 : 2;
      fast_flag = true;
    } else if (y == p.y) {
      dir = g.delta_x(x, p.x) < 0 ? 3 : 1;
      fast_flag = true;
    }
  }
  // A wall ends the charge and leads on to the choices below. An open way keeps it going, past
  // side openings and even if the player gains power meanwhile, since this return comes before the
  // powered test.
  if (!open_toward(dir)) {
    fast_flag = false;
  } else if (fast_flag) {
    return;
  }
  if (powered()) {
    flee_direction();
    return;
  }
  const vector<int, 2> target = g.player_cell();
  follow_path_to(target.x, target.y);
}

void GoldStar::choose_direction() {
  // Side openings are passed by: the route to the player is worked out again only at a wall.
  if (open_toward(dir)) return;
  if (powered()) {
    flee_direction();
    return;
  }
  const vector<int, 2> target = app->player_cell();
  follow_path_to(target.x, target.y);
}

}  // namespace fenmoor::tallow::pexil
