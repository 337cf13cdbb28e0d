#pragma once
// The spider crawls along ceilings; when the player passes right beneath it on its layer it drops
// on a thread of silk, hurting what it touches on the way down, climbs back up and crawls on. A
// spider whose thread is gone (cut, faded with its zone's phase, or never there) falls and walks
// the ground for good.
//
// The thread is an entity of its own, anchored where the spider dropped from and as long as the
// spider hangs below it. Any attack but poison gas cuts it; it appears and vanishes with its zone's
// phase ("change_phase", "set_phantasmal_state") as props do.
//
// Script class "spider" (members ascend_speed, descend_speed, horiz_speed, damage, read at each
// use). Saved as "brindle::monsters::spider" (the character's fields, then "thread") and
// "brindle::monsters::spider_thread" (the entity's fields, then "phantasmal_type", "phase",
// "length"; an older form holds only the length as a bare integer).

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::monsters {

class spider_thread : public entity {
public:
  // Hanging from the spider's position (pixels, floored) raised to the top of its local bounds, on
  // its layer, with its phase and phantasmal type; length 0.
  explicit spider_thread(const prop& spider);
  explicit spider_thread(deserializer& in);

  void serialize(serializer& out) const override;
  // A white line, two pixels wide.
  void draw(const vector<int, 2>& position) override;
  // The phase step: +4 while appearing or vanishing; at 0 the thread leaves the world.
  void update() override;
  // "change_phase" and "set_phantasmal_state"; others as the entity. Always handled.
  bool command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) override;
  // Cut by anything but poison gas.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  std::int32_t draw_depth() const override { return 15; }
  // (-1, -1) of size (2, max(2, length)) pixels.
  box<int, 2> local_bounds(const vector<int, 2>& position) const override;
  qstring get_alignment() const override;
  // Every attack that reaches the bounds hits.
  bool get_hit_zone(const polygon&) const override { return true; }

  void appear();
  void vanish();

  std::int32_t phantasmal_type = 0;  // 0 ignores the phantasmal state; 1 present while it is on
  std::int32_t phase = 256;
  std::int32_t length = 0;  // pixels from the anchor down to the spider
};

class spider : public quillon::has_metaclass<quillon::metaclass<spider, quillon::metaclass<prop>>, character> {
public:
  // Built by the script class: no thread, crawling.
  explicit spider(const gc_ptr<quillon::class_object>& cls);
  explicit spider(deserializer& in);

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  void update() override;
  bool handle_signal(const qstring& name) override;
  // 4 ticks per frame; "fall", "descend" and "ascend" show "hang" (the last two with their
  // vertical speed); "crawl" and "walk" face right at horiz_speed plus -1, 0 or +1.
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();

  gc_ptr<spider_thread> thread;

private:
  void drop_on_thread();
  // Forgets a thread that is missing or has left the world (true then, and the spider falls);
  // otherwise brings its length and bounds up to date.
  bool lost_thread();
};

}  // namespace fenmoor::tallow::brindle::monsters
