#pragma once
// Harmless animals that give levels life. None adds a field: each keeps its behaviour in the
// character's state name and state clock (`frame`), so a loaded critter resumes where it was saved.
//
//   bird   script class "bird": idles and eats, takes off (and flies up until blocked, then leaves
//          the world) when something friendly, or a flying bird, comes within two tiles.
//   camel  spawn code "ccamel": idles, blinks, flicks an ear, stretches; drinks when told.
//   goat   spawn code "cgoat": idles, flicks its tail, moves its head and bleats; bleats when the
//          player interacts with it while it idles.
//   snail  script class "snail": crawls along ceilings, walks along floors, turning at obstacles.

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::critters {

class bird : public quillon::has_metaclass<quillon::metaclass<bird, quillon::metaclass<prop>>, character> {
public:
  // Built by the script class (or a class derived from it): idle, facing a random way.
  explicit bird(const gc_ptr<quillon::class_object>& cls);
  explicit bird(deserializer& in);

  void update() override;
  bool handle_signal(const qstring& name) override;
  // A new name restarts the state clock with 4 ticks per frame; the current name does nothing.
  void set_state(const qstring& name) override;
  void die(const qstring& kind, std::int32_t hit_points) override;

  // The bird's threat test: a friendly entity that is not a bird, or a friendly flying bird.
  static bool is_threat(const gc_ptr<entity>& candidate);

  static gc_ptr<quillon::class_object> make_class();
};

class camel : public character {
public:
  // The spawn form: on a layer with a map-object id, at (0, 0), without a script class.
  camel(std::int32_t layer, std::int64_t flag_id);
  explicit camel(deserializer& in);

  void update() override;
  // The prop's set_state, then ticks per frame by the name (also when it is unchanged).
  void set_state(const qstring& name) override;
};

class goat : public character {
public:
  goat(std::int32_t layer, std::int64_t flag_id);
  explicit goat(deserializer& in);

  void update() override;
  // Bleats when idle; always handled (no "interact" event reaches the goat's script).
  bool interact(const gc_ptr<character>& actor) override;
  void set_state(const qstring& name) override;

  // Plays one of "goat_call_01" to "goat_call_06" at random and shows "bah".
  void bleat();
};

class snail : public quillon::has_metaclass<quillon::metaclass<snail, quillon::metaclass<prop>>, character> {
public:
  // Built by the script class: crawling right at (1, 0).
  explicit snail(const gc_ptr<quillon::class_object>& cls);
  explicit snail(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  bool handle_signal(const qstring& name) override;
  // A new name restarts the state clock with 8 ticks per frame; entering "crawl" faces right at
  // velocity (1, 0). The current name does nothing.
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

}  // namespace fenmoor::tallow::brindle::critters
