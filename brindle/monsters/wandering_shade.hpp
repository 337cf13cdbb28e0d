#pragma once
// The wandering shade paces to and fro and fades from sight (4 alpha steps per tick) while a
// friendly creature is within two tiles, coming back when left alone. It never attacks. Script
// class "wandering_shade" (speed read at each use); saved as a character
// ("brindle::monsters::wandering_shade").

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::monsters {

class wandering_shade
    : public quillon::has_metaclass<quillon::metaclass<wandering_shade, quillon::metaclass<prop>>, character> {
public:
  // Built by the script class: walking at (speed, 0), 6 ticks per frame.
  explicit wandering_shade(const gc_ptr<quillon::class_object>& cls);
  explicit wandering_shade(deserializer& in);

  void update() override;
  bool handle_signal(const qstring& name) override;
  // 4 ticks per frame; "shrink" plays "grow".
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

}  // namespace fenmoor::tallow::brindle::monsters
