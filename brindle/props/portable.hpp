#pragma once
// The portable prop: the base of the props a humanoid can pick up and carry (the bucket, the
// lantern). It lies in the level and falls ("idle"), hangs in place without falling ("hang"), or is
// held by a humanoid as its child ("carried"), passing through walls while it is carried; the
// carrier places it at its carrying point every tick. The player picks one up by interacting with
// it. Subclasses may use further states (shown by the animation of the same name, passing through
// walls) and answer slows_carrier, on_picked_up and on_dropped otherwise.
//
// Saved as "brindle::props::portable": the prop's fields (none of its own); its subclasses register
// their own ids.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class portable : public prop {
public:
  // At a position in pixels; clears blocks_missile and restrict_zone.
  portable(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit portable(deserializer& in);
  ~portable() override;

  // The prop's update, then gravity while "idle".
  void update() override;
  // In "idle" and "hang": sends the player character the command "pick_up" with this prop.
  bool interact(const gc_ptr<character>& actor) override;
  std::int32_t draw_depth() const override { return 17; }
  // "hang" shows "carried"; "idle" and "hang" clear ignores_obstacles, other states set it.
  void set_state(const qstring& name) override;

  // Whether its carrier may not run and jumps lower. False.
  virtual bool slows_carrier() const { return false; }
  // Enters "carried".
  virtual void on_picked_up();
  // Enters "idle"; `splash` is for subclasses (a full bucket spills).
  virtual void on_dropped(bool splash);
};

}  // namespace fenmoor::tallow::brindle::props
