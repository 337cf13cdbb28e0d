/*
 * Builds and simulates a hanging chain of props. create_chain() nests the links as children of one
 * another, and only the first link, whose parent is a character, does work in update(): it
 * computes an anchor and calls follow(). That runs one step of wind, drag, gravity and rope on the
 * link, moves it, turns its image, then calls itself on the next link with the position just
 * reached. The order of a link's children matters throughout, since the background piece and the
 * next link are found by index.
 */
#include "brindle/props/pony_tail.hpp"

#include <cmath>
#include <numbers>

#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "util/isqrt.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::props {

namespace {

const serializable_class_for<pony_tail_piece> pony_tail_piece_class("brindle::props::pony_tail_piece");
const serializable_class_for<pony_tail_bg_piece> pony_tail_bg_piece_class("brindle::props::pony_tail_bg_piece");

struct pony_tail_names {
  qstring sprite{"pony_tail"};
  qstring idle{"idle"};
  qstring bg{"bg"};
  qstring invisible{"invisible"};
};
const pony_tail_names& pony_tail_name_table() {
  static const pony_tail_names n;
  return n;
}

constexpr std::int32_t rope_length = 16;
constexpr std::int32_t gravity = 6;
// Compared with a squared length, so 16 stands for a speed of 4 units a tick.
constexpr std::int64_t still_speed_squared = 16;
constexpr std::int64_t speed_cap = 2400;

constexpr std::uint32_t cleared_flags =
    entity_flags::collidable | entity_flags::pushable | entity_flags::splash;

// The size of a link by the number of links after it: the tip is the smallest.
std::int32_t variant_for(std::int32_t links_after) {
  // For a chain made with n = 6, the variants from first link to tip are 0, 0, 1, 1, 2, 2, 3.
  if (links_after == 0) return 3;
  if (links_after <= 2) return 2;
  if (links_after <= 4) return 1;
  return 0;
}

// Writes state and animation straight into the fields instead of going through set_state. The
// sprite id is assigned before update_bounds().
void dress(prop& p, const qstring& state, std::int32_t variant) {
  p.state = state;
  p.animation = state;
  p.sprites.front().sprite_id = pony_tail_name_table().sprite;
  p.update_bounds();
  p.variant = variant;
  p.frame = 0;
}

std::int32_t jitter() { return static_cast<std::int32_t>(random(3)) - 1; }

// Truncating division of a 64-bit product, as an int.
std::int32_t scaled(std::int64_t a, std::int64_t mul, std::int64_t div) { return static_cast<std::int32_t>(a * mul / div); }

}  // namespace

// Non-positive input is answered before the cast, which would turn a negative number into a huge
// unsigned one.
std::int64_t isqrt(std::int64_t v) {
  return v <= 0 ? 0 : static_cast<std::int64_t>(fenmoor::isqrt(static_cast<std::uint64_t>(v)));
}

// ---------------------------------------------------------------------------------------------
// pony_tail_piece

pony_tail_piece::pony_tail_piece(const vector<int, 2>& pixels, std::int32_t layer_) : prop(pixels, layer_, -1) {}
pony_tail_piece::pony_tail_piece(deserializer& in) : prop(in) {}
pony_tail_piece::~pony_tail_piece() = default;

pony_tail_bg_piece::pony_tail_bg_piece(const vector<int, 2>& pixels, std::int32_t layer_) : prop(pixels, layer_, -1) {}
pony_tail_bg_piece::pony_tail_bg_piece(deserializer& in) : prop(in) {}
pony_tail_bg_piece::~pony_tail_bg_piece() = default;

// Recursive: each call makes one link with its background and hangs the chain of n - 1 under it,
// so n = 2 gives three links. All of them start at the same position and are pulled apart by later
// steps.
gc_ptr<pony_tail_piece> pony_tail_piece::create_chain(const vector<int, 2>& pixels, std::int32_t layer_,
                                                      std::int32_t n) {
  const pony_tail_names& nm = pony_tail_name_table();
  const gc_ptr<pony_tail_piece> link = gc_new<pony_tail_piece>(pixels, layer_);
  dress(*link, nm.idle, variant_for(n));
  link->add_flags(entity_flags::ignores_obstacles | entity_flags::detached_move);
  link->remove_flags(cleared_flags);
  link->inv_animation_speed = 1;

  const gc_ptr<pony_tail_bg_piece> bg = gc_new<pony_tail_bg_piece>(pixels, layer_);
  dress(*bg, nm.bg, link->variant);
  bg->add_flags(entity_flags::ignores_obstacles);
  bg->remove_flags(cleared_flags);
  // Must come before the next link is added: background() takes the first child and next_link()
  // the second.
  link->add_child(bg);

  if (n > 0) link->add_child(create_chain(pixels, layer_, n - 1));
  return link;
}

gc_ptr<prop> pony_tail_piece::background() const {
  if (children.empty()) return nullptr;
  return dynamic_pointer_cast<prop>(children.front());
}

gc_ptr<pony_tail_piece> pony_tail_piece::next_link() const {
  // The tip has only its background as child; this is what ends the recursion in follow().
  if (children.size() < 2) return nullptr;
  return dynamic_pointer_cast<pony_tail_piece>(children[1]);
}

// A link hanging from another link has a parent that is no character, so it returns here and is
// moved only through its predecessor's follow(). Otherwise each link would take more than one step
// a tick.
void pony_tail_piece::update() {
  const auto* owner = dynamic_cast<const prop*>(parent.get());
  if (!owner || !dynamic_cast<const character*>(owner)) return;
  const gc_ptr<pony_tail_piece> self(this);
  vector<int, 2> point = owner->current_frame().attach_point;
  const bool visible = point != vector<int, 2>{0, 0};
  // Mirrored before scaling pixels to world units by 8. Facing left at (1000, 2000) with point (5,
  // -12), the anchor is (960, 1904). Visibility was settled above from the unmirrored point, and a
  // hidden chain still follows, so it is in place when it shows again.
  if (!owner->dir) point.x = -point.x;
  follow(owner->pos + point * 8, visible);
}

void pony_tail_piece::follow(const vector<int, 2>& anchor, bool visible) {
  const pony_tail_names& nm = pony_tail_name_table();
  animation = visible ? nm.idle : nm.invisible;
  frame = 0;
  if (const gc_ptr<prop> bg = background()) {
    bg->animation = visible ? nm.bg : nm.invisible;
    bg->frame = 0;
  }

  // Drift: the zone's wind plus jitter; in still air a slow link gets none.
  vector<int, 2> wind = in_world() ? zone_wind_vector() : vector<int, 2>{0, 0};
  // Wind never lifts the tail: (3, -2) becomes (3, 0), and (0, -2) counts as still air.
  if (wind.y < 0) {
    if (wind.x == 0)
      wind = {0, 0};
    else
      wind.y = 0;
  }
  vector<int, 2> v = velocity;
  vector<int, 2> drift{0, 0};
  const auto length_squared = [](const vector<int, 2>& a) {
    return std::int64_t{a.x} * a.x + std::int64_t{a.y} * a.y;
  };
  if (wind != vector<int, 2>{0, 0}) {
    drift = {wind.x + jitter(), wind.y + jitter()};
  } else if (length_squared(v) > still_speed_squared) {
    drift = {jitter(), jitter()};
  }

  // Drag on the velocity relative to the drift.
  const bool in_water = in_world() && is_underwater(0);
  vector<int, 2> r = v - drift;
  const std::int64_t s = isqrt(length_squared(r));
  // The division by s needs this guard. k is the length that r is scaled to: in air with s = 1536,
  // 4 * 1536 / 256 + 1 is 25, its root 5, and k is 2.
  if (s >= 1) {
    const std::int64_t d = in_water ? 64 : 256;
    const std::int64_t k = (isqrt(4 * s / d + 1) - 1) / 2;
    r = {scaled(r.x, k, s), scaled(r.y, k, s)};
  }
  v = drift + r;
  if (!in_water) v.y += gravity;

  // The rope holds the link within its length of the anchor.
  const vector<int, 2> o = anchor - (pos + v);
  const std::int64_t l = isqrt(length_squared(o));
  // Only a taut rope acts; a slack link keeps its velocity. The correction is the part of the
  // offset beyond the rope length: with the anchor 40 units straight above, it adds -24 to v.y and
  // leaves a distance of 16.
  if (l > rope_length) {
    alpha = 255;
    v += vector<int, 2>{scaled(o.x, l - rope_length, l), scaled(o.y, l - rope_length, l)};
  }

  // Speed cap: the excess is a jump without collision.
  const std::int64_t speed_squared = length_squared(v);
  // Squares are compared so that the root is taken only above the cap. A velocity of (3000, 0)
  // becomes a teleport by 600 and an ordinary move by 2400.
  if (speed_squared > speed_cap * speed_cap) {
    const std::int64_t len = isqrt(speed_squared);
    const vector<int, 2> w{static_cast<std::int32_t>(floor_div<std::int64_t>(std::int64_t{v.x} * speed_cap, len)),
                           static_cast<std::int32_t>(floor_div<std::int64_t>(std::int64_t{v.y} * speed_cap, len))};
    teleport(*this, pos + (v - w), false);
    v = w;
  }
  velocity = v;
  if (in_world())
    try_move(*this, v);
  else
    move_by(*this, v);

  // The image points from the link toward its anchor.
  const vector<int, 2> to_anchor = anchor - pos;
  // When the link sits exactly on its anchor there is no direction, and the frame stays at the 0
  // set above. Otherwise the turn is split into 1024 steps with 128 to a frame: an anchor straight
  // above gives 0, to the right 2, below 4.
  if (to_anchor != vector<int, 2>{0, 0}) {
    const double angle = std::atan2(static_cast<double>(to_anchor.y), static_cast<double>(to_anchor.x));
    const auto a = static_cast<std::int32_t>(angle / std::numbers::pi * 512.0 + 256.0);
    frame = static_cast<std::int32_t>(std::lround(a / 128.0));
  }

  // Runs after this link has moved, so the next one is pulled toward the new position and the
  // whole chain settles in one tick, from the root to the tip.
  if (const gc_ptr<pony_tail_piece> next = next_link()) next->follow(pos, visible);
}

}  // namespace fenmoor::tallow::brindle::props
