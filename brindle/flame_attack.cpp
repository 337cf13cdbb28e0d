// The flame attack: columns of fire that walk along the ground one tile at a time.

#include <cstdlib>

#include "brindle/actions.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"

namespace fenmoor::tallow::brindle {

namespace {

const serializable_class_for<flame_attack> flame_attack_class("brindle::flame_attack");
// A scene may have any humanoid breathe flames, in any level.
const sprite_declaration flame_attack_sprites({qstring("inferno")});

struct flame_names {
  qstring height{"height"}, dh{"dh"}, dir{"dir"}, frame{"frame"}, alignment{"alignment"};
  qstring rumble{"rumble"}, fire{"fire"};
};
// Built on first use and shared from then on, so reading and writing use the same field names.
const flame_names& flame_attack_name_table() {
  static const flame_names n;
  return n;
}

// The flames' look: the sprite "inferno" in its default animation.
const animation_ref& inferno() {
  static const animation_ref ref(qstring("inferno"), qstring());
  return ref;
}

}  // namespace

flame_attack::flame_attack(const vector<int, 2>& pixels, std::int32_t layer_, std::uint8_t direction,
                           const qstring& alignment_)
    : entity(pixels, layer_, -1, entity_flags::effect_default), dir(direction & 7), alignment(alignment_) {
  remove_flags(entity_flags::collidable);
}

flame_attack::flame_attack(deserializer& in) : entity(in) {
  const flame_names& n = flame_attack_name_table();
  in.field(n.height, height);
  in.field(n.dh, dh);
  // Saved as a 32-bit number and read back as one. The mask keeps it within 0 to 7, as the
  // constructor does, because it indexes the direction table.
  std::int32_t d = 0;
  in.field(n.dir, d);
  dir = static_cast<std::uint8_t>(d & 7);
  in.field(n.frame, frame);
  in.field(n.alignment, alignment);
}

flame_attack::~flame_attack() = default;

void flame_attack::serialize(serializer& out) const {
  entity::serialize(out);
  const flame_names& n = flame_attack_name_table();
  out.field(n.height, height);
  out.field(n.dh, dh);
  out.field(n.dir, std::int32_t{dir});
  out.field(n.frame, frame);
  out.field(n.alignment, alignment);
}

gc_ptr<flame_attack> flame_attack::launch(const vector<int, 2>& pixels, std::int32_t layer_, std::uint8_t direction,
                                          const qstring& alignment_) {
  const gc_ptr<flame_attack> f = gc_new<flame_attack>(pixels, layer_, direction, alignment_);
  f->enter_current_level();
  // The column enters the level first, since the move is tried there. It starts at the given point
  // and goes one tile (256 units); a shorter move, or a gap beneath, removes it, and with it the
  // chain ends. The pointer is returned either way.
  const vector<int, 2> moved = try_move(*f, direction_vectors[f->dir] * 256);
  // A column stands only on the ground a whole tile further on.
  if (std::max(std::abs(moved.x), std::abs(moved.y)) == 256 && probe_direction(*f, 4, 1) == 0)
    f->play_sound(flame_attack_name_table().rumble);
  else
    f->remove_from_world();
  return f;
}

// The foot stays 1 pixel below the origin while the top rises: height 20 covers y -19 to 1.
box<int, 2> flame_attack::local_bounds(const vector<int, 2>&) const { return {{-16, 1 - height}, {16, 1}}; }

void flame_attack::draw(const vector<int, 2>& position) {
  if (height < 0) return;
  // The sprite slides up as the column grows, and the clip hides what is still below ground. At
  // height 20 it is shifted down 45 pixels and shows rows -64 to -44, which land on -19 to 1, the
  // same span as the local bounds.
  const box<int, 2> clip{{-4096, -16384}, {4096, -16384 + height * 256}};
  draw_world_sprite(inferno(), {position.x, position.y + (65 - height) * 256}, frame, 0, clip, 255, 0,
                    ~std::uint64_t{0}, glasswing::color_matrix::identity(), 0);
}

void flame_attack::update() {
  // Keeps the object alive while grow() may take it out of the world.
  const gc_ptr<flame_attack> self(this);
  ++frame;
  // Each column starts the next one once, on its 12th tick. Rounding down keeps negative positions
  // on the right pixel: -1 gives -1, not 0.
  if (frame == 12) launch({floor_div(pos.x, 8), floor_div(pos.y, 8)}, layer, dir, alignment);
  if (frame % 2 == 0 && !grow()) return;
  const qstring& fire = flame_attack_name_table().fire;
  for (const gc_ptr<entity>& e : find_overlapping(layer))
    if (e->get_alignment() != alignment) e->take_damage(fire, 4);
}

// Changes the speed dh by one, then the height by dh; false means the column is gone. Rising from
// height 60 with dh 5 gives 66, 71, 75, 78, 80, 81, 81, and then it sinks.
bool flame_attack::grow() {
  bool falling = dh <= 0;
  if (!falling) {
    // Room above for the next step (a damaged save's huge step cannot overflow the probe).
    const auto step = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{8} * dh, 1 << 24));
    if (probe_direction(*this, 0, step) == step) {
      dh += height <= 64 ? 1 : -1;
    } else {
      // Blocked above, it turns within the same call: height 40 with dh 5 becomes dh -5, then -4,
      // and height 36.
      dh = -dh;
      falling = true;
    }
  }
  if (falling) {
    if (height > 64) {
      // Sinking speeds up above 64 and slows below: from 70 with dh -5 it goes 64, 59, 55, 52, 50,
      // 49, and is removed when dh reaches 0.
      --dh;
    } else if (++dh == 0) {
      remove_from_world();
      return false;
    }
  }
  height += dh;
  // A fast fall can use up the height before dh gets to 0.
  if (height <= 0) {
    remove_from_world();
    return false;
  }
  return true;
}

}  // namespace fenmoor::tallow::brindle
