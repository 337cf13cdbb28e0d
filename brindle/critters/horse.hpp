#pragma once
// The horse: the rideable animal. A plain character with gaits (walk, trot, canter, gallop), a jump
// from the canter, idle animations (flicking its tail, drinking) and rearing, which throws its
// riders off. Riders are its children (humanoid::mount); it carries them along and sets their
// riding state every tick. It steers by its controller's input: a ridden horse shares the rider's
// controller, so the player's left and right push it on and hold it back and the jump press makes
// it jump; scripts steer it with "ride_to" and "ride_along" (actions.hpp).
//
// Speed: pushing the way it faces gains one unit of speed on every tick whose frame is 5 modulo 6,
// up to 64; pulling back loses one the same way; without input the speed holds at 48 or below and
// drops by one per tick above it. A horse never turns by input. The gait follows the speed with
// some hold on the way down: walk from 1, trot from 32 (down to 17), canter from 48 (down to 33),
// gallop at 64 (down to 49).
//
// Saved as "brindle::critters::horse": the character's fields only (hold_gallop starts false).

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::critters {

class horse : public character {
public:
  // At a position in pixels with its coat (sprite set; "cream_horse" when empty) facing left, in
  // the initial state (none: "idle"); "walk", "trot", "canter" and "gallop" start at their speed.
  // Free to leave its zone.
  horse(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id, const qstring& coat,
        const qstring& initial_state);
  explicit horse(deserializer& in);
  ~horse() override;

  void serialize(serializer& out) const override;
  // "hold_gallop"; others as the character.
  quillon::value get_attribute(const qstring& name) const override;
  void set_attribute(const qstring& name, const quillon::value& v) override;

  void update() override;
  // "drink", "rear", and "jump" (only while cantering).
  bool handle_signal(const qstring& name) override;
  // "ride_to" target [velocity -24] and "ride_along" companion [distance -1024] start the riding
  // actions (not done); others as the character.
  bool command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) override;
  // Thorns hurt it only at speed (with a branch cracking and 64 ticks of invincibility); every hit
  // it does not ignore goes on to its rider.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  std::int32_t draw_depth() const override;
  // The prop's set_state, then 16 ticks per image idle or rearing, 8 otherwise.
  void set_state(const qstring& name) override;
  // The rider's tint.
  glasswing::color_matrix color_matrix() const override;

  bool hold_gallop = false;  // keep the pace without input; not saved

private:
  void locomotion();
  // Speeds up or slows down by the input and enters the gait; answers the riders' state.
  qstring speed_step();
  void raise_dust(int n);
  // The first child when it is a character (the rider), else null.
  gc_ptr<character> rider() const;
};

// Installs level entry's horse creator (a horse with a new player controller) and the mount (the
// humanoid's mount).
void install_horse();

}  // namespace fenmoor::tallow::brindle::critters
