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
// Issue 45: containers, the ghost, portables with a purpose, lights, hazards, scenery, books.
#include "brindle/npcs/ghost.hpp"
#include "brindle/props/bucket_lantern.hpp"
#include "brindle/props/containers.hpp"
#include "brindle/props/hazards.hpp"
#include "brindle/props/lights.hpp"
#include "brindle/props/reading.hpp"
#include "brindle/props/scenery.hpp"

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
      // Issue 45: containers, the ghost, portables with a purpose, lights, hazards, scenery, books.
      {"brindle::props::jar",
       [] {
         const auto j = gc_new<props::jar>(vector<int, 2>{8, 8}, 0, 3);
         j->spawn_tag = {qstring("ppickup"), qstring("gem"), qstring("_l"), qstring()};
         return gc_ptr<serializable>(j);
       }},
      {"brindle::props::chest", [] { return gc_ptr<serializable>(gc_new<props::chest>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::npcs::ghost",
       [] {
         const auto g = gc_new<npcs::ghost>(0, 4);
         g->post_fight_action = gc_new<null_action>();
         return gc_ptr<serializable>(g);
       }},
      {"brindle::props::bucket",
       [] {
         const auto b = gc_new<props::bucket>(vector<int, 2>{8, 8}, 0, -1);
         b->filled = true;
         return gc_ptr<serializable>(b);
       }},
      {"brindle::props::lantern", [] { return gc_ptr<serializable>(gc_new<props::lantern>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::candle", [] { return gc_ptr<serializable>(gc_new<props::candle>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::ghost_light",
       [] { return gc_ptr<serializable>(gc_new<props::ghost_light>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::glowing_mushroom",
       [] { return gc_ptr<serializable>(gc_new<props::glowing_mushroom>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::summoning_glow",
       [] { return gc_ptr<serializable>(gc_new<props::summoning_glow>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::gargoyle", [] { return gc_ptr<serializable>(gc_new<props::gargoyle>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"::fenmoor::tallow::brindle::props::volcano", [] { return gc_ptr<serializable>(gc_new<props::volcano>(nullptr)); }},
      {"brindle::props::sinking_sand",
       [] { return gc_ptr<serializable>(gc_new<props::sinking_sand>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::slime_drip", [] { return gc_ptr<serializable>(gc_new<props::slime_drip>(nullptr)); }},
      {"brindle::props::slime_barrier",
       [] { return gc_ptr<serializable>(gc_new<props::slime_barrier>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::music_note_source",
       [] {
         const auto m = gc_new<props::music_note_source>(vector<int, 2>{8, 8}, 0, -1);
         m->drift = -1;
         return gc_ptr<serializable>(m);
       }},
      {"brindle::props::ghost_coffin",
       [] { return gc_ptr<serializable>(gc_new<props::ghost_coffin>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::water_wheel",
       [] { return gc_ptr<serializable>(gc_new<props::water_wheel>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::hot_air_balloon",
       [] { return gc_ptr<serializable>(gc_new<props::hot_air_balloon>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"::fenmoor::tallow::brindle::props::camera", [] { return gc_ptr<serializable>(gc_new<props::camera>(nullptr)); }},
      {"brindle::props::book", [] { return gc_ptr<serializable>(gc_new<props::book>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::props::sign", [] { return gc_ptr<serializable>(gc_new<props::sign>(vector<int, 2>{8, 8}, 0, -1)); }},
  };
  return table;
}

}  // namespace fenmoor::tallow::brindle::test
