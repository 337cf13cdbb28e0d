#pragma once
// One sample object of every content class registered for saved games, by class id. A class that
// registers a class id adds its row here; the registry test fails for a registered class without
// one.

#include <functional>
#include <map>
#include <string>

#include "brindle/critters/critters.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/player_character.hpp"
#include "brindle/player_controller.hpp"
#include "brindle/props/pony_tail.hpp"
#include "brindle/props/portable.hpp"

namespace fenmoor::tallow::brindle::test {

inline const std::map<std::string, std::function<gc_ptr<serializable>()>>& sample_objects() {
  static const std::map<std::string, std::function<gc_ptr<serializable>()>> table{
      {"brindle::humanoid", [] { return gc_ptr<serializable>(gc_new<humanoid>(nullptr)); }},
      {"brindle::fighter",
       [] { return gc_ptr<serializable>(gc_new<fighter>(nullptr, 0, vector<int, 2>{40, 50}, 3, qstring("hero"), 0)); }},
      {"brindle::props::portable",
       [] { return gc_ptr<serializable>(gc_new<props::portable>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::player_character",
       [] { return gc_ptr<serializable>(gc_new<player_character>(0, vector<int, 2>{40, 50}, 1, qstring("ravo"), 0u)); }},
      {"brindle::player_controller", [] { return gc_ptr<serializable>(gc_new<player_controller>()); }},
      {"brindle::props::pony_tail_piece",
       [] { return gc_ptr<serializable>(gc_new<props::pony_tail_piece>(vector<int, 2>{8, 8}, 0)); }},
      {"brindle::props::pony_tail_bg_piece",
       [] { return gc_ptr<serializable>(gc_new<props::pony_tail_bg_piece>(vector<int, 2>{8, 8}, 0)); }},
      {"brindle::critters::bird", [] { return gc_ptr<serializable>(gc_new<critters::bird>(nullptr)); }},
      {"brindle::critters::camel", [] { return gc_ptr<serializable>(gc_new<critters::camel>(0, 5)); }},
      {"brindle::critters::goat", [] { return gc_ptr<serializable>(gc_new<critters::goat>(0, 6)); }},
      {"brindle::critters::snail", [] { return gc_ptr<serializable>(gc_new<critters::snail>(nullptr)); }},
  };
  return table;
}

}  // namespace fenmoor::tallow::brindle::test
