#pragma once
// One sample object of every content class registered for saved games, by class id. A class that
// registers a class id adds its row here; the registry test fails for a registered class without
// one.

#include <functional>
#include <map>
#include <string>

#include "brindle/actions.hpp"
#include "brindle/critters/critters.hpp"
#include "brindle/critters/horse.hpp"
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
      // Scripted actions, the flame attack and the horse.
      {"brindle::fight_action",
       [] {
         const auto opponent = gc_new<humanoid>(nullptr);
         opponent->update_bounds();
         const auto a = gc_new<fight_action>(nullptr, nullptr, opponent, 5, qstring("spear"), false);
         a->input_vector = {1, -1};
         a->input_flags = 3;
         a->spell_timer = 2;
         return gc_ptr<serializable>(a);
       }},
      {"brindle::guard_action",
       [] {
         const auto a = gc_new<guard_action>(nullptr, nullptr, 7,
                                             std::vector<qstring>{qstring("R"), qstring("60"), qstring(), qstring("L")});
         a->next_instruction = 2;
         a->wait_counter = 9;
         return gc_ptr<serializable>(a);
       }},
      {"brindle::dance_action",
       [] {
         const auto a = gc_new<dance_action>(nullptr, nullptr, std::vector<qstring>{qstring("cheer"), qstring("8")});
         a->next_instruction = 1;
         return gc_ptr<serializable>(a);
       }},
      {"brindle::flame_attack",
       [] {
         const auto f = gc_new<flame_attack>(vector<int, 2>{40, 60}, 0, 6, qstring("hostile"));
         f->height = 17;
         f->dh = -3;
         f->frame = 11;
         return gc_ptr<serializable>(f);
       }},
      {"brindle::ride_to_action",
       [] { return gc_ptr<serializable>(gc_new<ride_to_action>(nullptr, nullptr, qstring("stable"), -40)); }},
      {"brindle::ride_along_action",
       [] {
         return gc_ptr<serializable>(gc_new<ride_along_action>(
             nullptr, nullptr, gc_new<critters::horse>(vector<int, 2>{8, 8}, 0, -1, qstring("hero"), qstring()), -512));
       }},
      {"brindle::critters::horse",
       [] {
         return gc_ptr<serializable>(
             gc_new<critters::horse>(vector<int, 2>{64, 32}, 0, 12, qstring("hero"), qstring("trot")));
       }},
  };
  return table;
}

}  // namespace fenmoor::tallow::brindle::test
