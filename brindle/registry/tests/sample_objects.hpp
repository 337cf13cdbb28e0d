#pragma once
// One sample object of every content class registered for saved games, by class id. A class that
// registers a class id adds its row here; the registry test fails for a registered class without
// one.

#include <functional>
#include <map>
#include <string>

#include "brindle/critters/critters.hpp"
#include "brindle/critters/frog.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/monsters/boar.hpp"
#include "brindle/monsters/fly.hpp"
#include "brindle/monsters/hive.hpp"
#include "brindle/monsters/scorpion.hpp"
#include "brindle/monsters/spider.hpp"
#include "brindle/monsters/urchin.hpp"
#include "brindle/monsters/wandering_shade.hpp"
#include "brindle/player_character.hpp"
#include "brindle/player_controller.hpp"
#include "brindle/props/pony_tail.hpp"
#include "brindle/props/gas_cloud.hpp"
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
      // Creatures and monsters: frogs, fish, moths, gas clouds, spiders, hives, wasps and their kin.
      {"brindle::critters::frog", [] { return gc_ptr<serializable>(gc_new<critters::frog>(nullptr)); }},
      {"brindle::critters::glowfish", [] { return gc_ptr<serializable>(gc_new<critters::glowfish>(0, 7)); }},
      {"brindle::critters::dopefish", [] { return gc_ptr<serializable>(gc_new<critters::dopefish>(0, 8)); }},
      {"brindle::critters::moth", [] { return gc_ptr<serializable>(gc_new<critters::moth>(0, 9)); }},
      {"brindle::props::gas_cloud",
       [] {
         const auto c = gc_new<props::gas_cloud>(vector<int, 2>{8, 8}, 0, -1);
         c->set_state(qstring("idle"));
         return gc_ptr<serializable>(c);
       }},
      {"brindle::monsters::spider",
       [] {
         const auto s = gc_new<monsters::spider>(nullptr);
         s->thread = gc_new<monsters::spider_thread>(*s);
         s->thread->length = 40;
         return gc_ptr<serializable>(s);
       }},
      {"brindle::monsters::spider_thread",
       [] {
         const auto t = gc_new<monsters::spider_thread>(*gc_new<monsters::spider>(nullptr));
         t->phase = 128;
         t->phantasmal_type = 1;
         return gc_ptr<serializable>(t);
       }},
      {"brindle::monsters::hive",
       [] {
         const auto h = gc_new<monsters::hive>(nullptr);
         h->spawn_tag = qstring("@spawn:wasp()");
         h->num_spawns = 3;
         return gc_ptr<serializable>(h);
       }},
      {"brindle::monsters::wasp", [] { return gc_ptr<serializable>(gc_new<monsters::wasp>(nullptr)); }},
      {"brindle::monsters::scorpion", [] { return gc_ptr<serializable>(gc_new<monsters::scorpion>(nullptr)); }},
      {"brindle::monsters::giant_spider", [] { return gc_ptr<serializable>(gc_new<monsters::giant_spider>(0, 10)); }},
      {"brindle::monsters::rock_crab", [] { return gc_ptr<serializable>(gc_new<monsters::rock_crab>(nullptr)); }},
      {"brindle::monsters::snapper", [] { return gc_ptr<serializable>(gc_new<monsters::snapper>(0, 11)); }},
      {"brindle::monsters::fly", [] { return gc_ptr<serializable>(gc_new<monsters::fly>(nullptr)); }},
      {"::fenmoor::tallow::brindle::monsters::lurker",
       [] { return gc_ptr<serializable>(gc_new<monsters::lurker>(nullptr)); }},
      {"brindle::monsters::shroom_hopper",
       [] { return gc_ptr<serializable>(gc_new<monsters::shroom_hopper>(nullptr)); }},
      {"brindle::monsters::mini_slime", [] { return gc_ptr<serializable>(gc_new<monsters::mini_slime>(nullptr)); }},
      {"brindle::monsters::urchin", [] { return gc_ptr<serializable>(gc_new<monsters::urchin>(nullptr)); }},
      {"brindle::monsters::spitter", [] { return gc_ptr<serializable>(gc_new<monsters::spitter>(nullptr)); }},
      {"brindle::monsters::spore", [] { return gc_ptr<serializable>(gc_new<monsters::spore>(0, 12)); }},
      {"brindle::monsters::wandering_shade",
       [] { return gc_ptr<serializable>(gc_new<monsters::wandering_shade>(nullptr)); }},
      {"brindle::monsters::boar", [] { return gc_ptr<serializable>(gc_new<monsters::boar>(0, 13)); }},
      {"brindle::monsters::worm", [] { return gc_ptr<serializable>(gc_new<monsters::worm>(0, 14)); }},
  };
  return table;
}

}  // namespace fenmoor::tallow::brindle::test
