#pragma once
// The registration rows a content class places beside itself: its script class (a global of the
// scripting environment whose value is the class object) and its spawn codes. Both are static
// objects of the class's unit, filled before main.

#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/script/script_classes.hpp"

namespace fenmoor::tallow::brindle {

// The script class of C under a name: C::make_class() builds the class object when the scripting
// environment is made.
template <class C>
struct script_class_row {
  explicit script_class_row(const char* name) { register_script_class(record, qstring(name), &define); }
  static quillon::value define() { return quillon::value(quillon::object_ptr(C::make_class())); }
  script_class_record record;
};

// A spawn code whose spawn step is a plain function; `sprites` declares the sprites the step picks
// (declare_spawn_sprites), for a level with the code to load them on entry.
class spawn_row : public spawn_function {
public:
  using step = void (*)(const map_object&);
  spawn_row(const char* code, step s) : spawn_function(qstring(code)), step_(s) {}
  spawn_row(const char* code, step s, std::vector<qstring> sprites) : spawn_row(code, s) {
    declare_spawn_sprites(qstring(code), std::move(sprites));
  }
  void spawn(const map_object& object) override { step_(object); }

private:
  step step_;
};

}  // namespace fenmoor::tallow::brindle
