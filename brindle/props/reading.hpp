#pragma once
// Props the player reads.
//
//   book  "pbook <text>", "pb <text>": sends its script "read"; unless the script handles it, the
//         book unlocks the library entry of its text and opens the book screen on it.
//   sign  "psign <name>": sends its script "read", nothing more.
//
// Both keep the map's name as their script id and, when it is not empty, in the game variable of
// that name. Every interaction counts as handled.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class book : public prop {
public:
  book(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit book(deserializer& in);
  void serialize(serializer& out) const override;
  bool interact(const gc_ptr<character>& actor) override;
  std::int32_t draw_depth() const override { return 0; }
};

class sign : public prop {
public:
  sign(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit sign(deserializer& in);
  void serialize(serializer& out) const override;
  bool interact(const gc_ptr<character>& actor) override;
  std::int32_t draw_depth() const override { return 0; }
};

}  // namespace fenmoor::tallow::brindle::props
