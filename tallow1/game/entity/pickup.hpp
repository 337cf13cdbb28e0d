#pragma once
// Small props that react to the player character by touch.
//
// A pickup is an item lying in the level: it falls and bounces, and when the player touches it the
// player gains the item, a chime plays (once per tick however many are collected) and a pickup
// indicator showing the item rises and fades out over 255 ticks. A touch prop is a scripted prop
// that sends its script the event "touch" on every tick the player touches it.
//
// Spawn codes: "ppickup" (parameter: the item type, also the sprite's name), "pt" and "ptouch"
// (parameter: the sprite's name and the script id). The touch prop is the script class
// "touch_prop". Saved as "fenmoor::tallow::pickup" and "fenmoor::tallow::pickup_indicator" (the
// prop's fields, then "type") and "fenmoor::tallow::touch_prop" (the prop's fields).

#include <cstdint>

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow {

class pickup : public prop {
public:
  pickup(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id, const qstring& item);
  explicit pickup(deserializer& in);
  ~pickup() override;

  void serialize(serializer& out) const override;
  // Falls (its own gravity), slides and bounces; collected when the player touches it.
  void update() override;
  std::int32_t draw_depth() const override { return 8; }

  qstring type;  // the item type; also the sprite's name
};

class pickup_indicator : public prop {
public:
  // At a position in pixels, showing the item.
  pickup_indicator(const vector<int, 2>& position, std::int32_t layer, const qstring& item);
  explicit pickup_indicator(deserializer& in);
  ~pickup_indicator() override;

  void serialize(serializer& out) const override;
  // Rises one world unit and fades by one step of alpha; leaves the world at alpha 0. The prop's
  // update does not run.
  void update() override;
  std::int32_t draw_depth() const override { return 0; }

  qstring type;
};

class touch_prop : public quillon::has_metaclass<quillon::metaclass<touch_prop, quillon::class_object>, prop> {
public:
  touch_prop(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id);
  explicit touch_prop(const gc_ptr<quillon::class_object>& cls);
  explicit touch_prop(deserializer& in);
  ~touch_prop() override;

  // The prop's update, then "touch" while the player overlaps it on its layer.
  void update() override;

  // The class object of "touch_prop": the prop's members.
  static gc_ptr<quillon::class_object> make_class();
};

// A pickup of the item at a position in pixels, registered with the collector, in no level yet.
gc_ptr<pickup> make_pickup(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id, const qstring& item);

// The tick of the last chime (one process-wide value; tests reset it).
std::int32_t& last_pickup_chime_tick() noexcept;

}  // namespace fenmoor::tallow
