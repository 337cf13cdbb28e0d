#pragma once
// The pony tail: a chain of small props that hangs from the player character's pony-tail point,
// swings with its movement, sways in the wind and floats in water. Each link is a pony_tail_piece
// with a pony_tail_bg_piece behind it (its first child); every link but the tip has the next link as
// its second child. The first link follows the character's point each tick; each link then pulls
// the next one after it by a small rope step in integer world units (16 units of rope per link).
//
// Saved as "brindle::props::pony_tail_piece" and "brindle::props::pony_tail_bg_piece": the prop's
// fields, none of their own.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class pony_tail_piece : public prop {
public:
  pony_tail_piece(const vector<int, 2>& pixels, std::int32_t layer);
  explicit pony_tail_piece(deserializer& in);
  ~pony_tail_piece() override;

  // n + 1 links at a position in pixels on a layer, the tip the smallest; registered with the
  // collector, in no level.
  static gc_ptr<pony_tail_piece> create_chain(const vector<int, 2>& pixels, std::int32_t layer, std::int32_t n);

  // With a character as parent: follows the parent's pony-tail point (x mirrored when it faces
  // left), invisible while that point is (0, 0). Links hanging from a link do nothing here.
  void update() override;
  std::int32_t draw_depth() const override { return -1; }

  // One rope step of this link toward the anchor (world units), then the rest of the chain.
  void follow(const vector<int, 2>& anchor, bool visible);

  // The background piece (first child) and the next link (second child), or null.
  gc_ptr<prop> background() const;
  gc_ptr<pony_tail_piece> next_link() const;
};

class pony_tail_bg_piece : public prop {
public:
  pony_tail_bg_piece(const vector<int, 2>& pixels, std::int32_t layer);
  explicit pony_tail_bg_piece(deserializer& in);
  ~pony_tail_bg_piece() override;

  std::int32_t draw_depth() const override { return -2; }
};

// The integer square root (floor) of a non-negative number; 0 for a negative one.
std::int64_t isqrt(std::int64_t v);

}  // namespace fenmoor::tallow::brindle::props
