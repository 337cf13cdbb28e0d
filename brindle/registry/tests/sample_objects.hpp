/*
 * Maps each class id to a function that builds one object of that class, for tests that save and
 * load them. The round trip writes a sample, reads it back, writes it again and compares the two
 * streams, so a field the reader skips is noticed only if the sample's value differs from what a
 * fresh object holds. That is why many rows set fields after construction. The key must equal the
 * id the class is registered under, since it is both looked up by that id and counted against the
 * registered classes.
 */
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
#include "brindle/props/elevator.hpp"
#include "brindle/props/grate.hpp"
#include "brindle/props/platforms.hpp"
#include "brindle/props/switches.hpp"
#include "brindle/props/tile_slot.hpp"
#include "brindle/props/train.hpp"
#include "brindle/props/traps.hpp"
// Issue 45: containers, the ghost, portables with a purpose, lights, hazards, scenery, books.
#include "brindle/npcs/ghost.hpp"
#include "brindle/props/bucket_lantern.hpp"
#include "brindle/props/containers.hpp"
#include "brindle/props/hazards.hpp"
#include "brindle/props/lights.hpp"
#include "brindle/props/reading.hpp"
#include "brindle/props/scenery.hpp"
// Issue 43 (first half): explosion and fire, skeleton.
#include "brindle/props/explosion.hpp"
#include "brindle/monsters/skeleton.hpp"

namespace fenmoor::tallow::brindle::test {

// The function is inline, so every source that includes it shares one table, built on the first
// call. Each call of a row makes a fresh object, which lets a test change its sample without
// touching another's. The map is ordered by id, so the mutation test with its fixed seed meets the
// samples in the same order on each run. Of two rows with the same id the map would keep only one,
// without an error.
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
         // The round trip refreshes bounds only on the sample itself, and here that is the action.
         // The opponent it refers to needs its bounds computed beforehand, to match what loading
         // recomputes.
         opponent->update_bounds();
         const auto a = gc_new<fight_action>(nullptr, nullptr, opponent, 5, qstring("spear"), false);
         // The two components differ, and so do the flags and the timer. If writer and reader
         // disagreed on the order of 3 and 2, the second stream would carry them swapped and the
         // comparison would fail.
         a->input_vector = {1, -1};
         a->input_flags = 3;
         a->spell_timer = 2;
         return gc_ptr<serializable>(a);
       }},
      {"brindle::guard_action",
       [] {
         const auto a = gc_new<guard_action>(nullptr, nullptr, 7,
                                             std::vector<qstring>{qstring("R"), qstring("60"), qstring(), qstring("L")});
         // The action is saved as if part-way through its instructions. The two numbers differ, 2
         // and 9, so exchanging them on loading would show in the second stream.
         a->next_instruction = 2;
         a->wait_counter = 9;
         return gc_ptr<serializable>(a);
       }},
      {"brindle::dance_action",
       [] {
         const auto a = gc_new<dance_action>(nullptr, nullptr, std::vector<qstring>{qstring("cheer"), qstring("8")});
         // A nonzero position makes the sample an action already under way, so a reader that
         // started the list again from zero would write a different stream.
         a->next_instruction = 1;
         return gc_ptr<serializable>(a);
       }},
      {"brindle::flame_attack",
       [] {
         const auto f = gc_new<flame_attack>(vector<int, 2>{40, 60}, 0, 6, qstring("hostile"));
         // Three distinct integers, 17, -3 and 11, reveal any mix-up in their order, and the
         // negative dh makes both encodings carry a sign.
         f->height = 17;
         f->dh = -3;
         f->frame = 11;
         return gc_ptr<serializable>(f);
       }},
      {"brindle::ride_to_action",
       [] { return gc_ptr<serializable>(gc_new<ride_to_action>(nullptr, nullptr, qstring("stable"), -40)); }},
      {"brindle::ride_along_action",
       [] {
         // The action gets a real horse where its other two pointers are null, so the round trip
         // also covers a reference from the action to another saved object. The last argument is
         // negative for the same reason as other signed samples: the sign has to survive.
         return gc_ptr<serializable>(gc_new<ride_along_action>(
             nullptr, nullptr, gc_new<critters::horse>(vector<int, 2>{8, 8}, 0, -1, qstring("hero"), qstring()), -512));
       }},
      {"brindle::critters::horse",
       [] {
         // Both strings are filled in and differ from each other, so losing one or exchanging them
         // would change the stream.
         return gc_ptr<serializable>(
             gc_new<critters::horse>(vector<int, 2>{64, 32}, 0, 12, qstring("hero"), qstring("trot")));
       }},
      // Level devices.
      {"brindle::props::spear_trap",
       [] {
         const auto t = gc_new<props::spear_trap>(0, 7);
         // This is a trap that points towards negative y. Both values differ from the member
         // defaults, 0 and 1, so a reader that skipped either would give itself away. They are set
         // directly because configure would also choose flags and sprites and pull the spear back.
         t->axis = 1;
         t->dir = -1;
         return gc_ptr<serializable>(t);
       }},
      {"brindle::props::spike_ball",
       [] {
         const auto b = gc_new<props::spike_ball>(0, 8);
         // The ball has no fields of its own; its direction of travel lives in the prop's
         // velocity. (0, -8) is its normal 8 units a tick, towards negative y, and a velocity lost
         // on loading would leave it standing still.
         b->velocity = {0, -8};
         return gc_ptr<serializable>(b);
       }},
      {"brindle::props::thorn_bush", [] { return gc_ptr<serializable>(gc_new<props::thorn_bush>(0, 9)); }},
      {"brindle::props::elevator_platform",
       [] {
         const auto p = gc_new<props::elevator_platform>(0, 10);
         // The target floor is a string while the current floor is a number, so the two are saved
         // as different kinds of value. Using "2" and 3 keeps them apart in content as well.
         p->elevator_id = qstring("A");
         p->target_floor_id = qstring("2");
         p->current_floor = 3;
         return gc_ptr<serializable>(p);
       }},
      {"brindle::props::elevator_button",
       [] {
         const auto b = gc_new<props::elevator_button>(0, 11);
         // Both ids are strings, so an exchange between them would still load without a type
         // error. Only their different texts, "A" and "1", let the comparison catch it.
         b->elevator_id = qstring("A");
         b->floor_id = qstring("1");
         return gc_ptr<serializable>(b);
       }},
      {"brindle::props::elevator_door",
       [] {
         const auto d = gc_new<props::elevator_door>(0, 12);
         d->elevator_id = qstring("A");
         // This "0" is text and must come back as the one-character string, not as a number or an
         // unset id.
         d->floor_id = qstring("0");
         return gc_ptr<serializable>(d);
       }},
      {"brindle::props::elevator_floor_display",
       [] {
         const auto d = gc_new<props::elevator_floor_display>(0, 13);
         d->elevator_id = qstring("A");
         d->floor_id = qstring("2");
         return gc_ptr<serializable>(d);
       }},
      {"brindle::props::lever",
       [] {
         const auto l = gc_new<props::lever>(0, 14);
         l->var_id = qstring("gate_open");
         return gc_ptr<serializable>(l);
       }},
      {"brindle::props::eye_switch",
       [] {
         const auto e = gc_new<props::eye_switch>(0, 15);
         e->var_id = qstring("eye_shut");
         return gc_ptr<serializable>(e);
       }},
      {"brindle::props::phantasm_switch", [] { return gc_ptr<serializable>(gc_new<props::phantasm_switch>(0, 16)); }},
      {"brindle::props::moving_platform",
       [] {
         const auto p = gc_new<props::moving_platform>(0, 17);
         // All three fields are integers with different values, 64, 8 and 10, so reading any two
         // of them in the wrong order changes the second stream.
         p->wait_ticks = 64;
         p->speed = 8;
         p->dir = 10;
         return gc_ptr<serializable>(p);
       }},
      {"brindle::props::falling_platform",
       [] {
         const auto p = gc_new<props::falling_platform>(0, 18);
         // A nonzero value shows that the distance is saved; a platform that came back with 0 here
         // would write a different stream.
         p->descended = 40;
         return gc_ptr<serializable>(p);
       }},
      {"brindle::props::grate",
       [] {
         const auto g = gc_new<props::grate>(0, 19);
         // Set each of these away from zero or false, so that a field missing from the stream
         // could go unnoticed only if its default happened to be the same value.
         g->var_name = qstring("lever_1");
         g->axis = 1;
         g->tall = true;
         g->negated = true;
         return gc_ptr<serializable>(g);
       }},
      {"brindle::props::hole",
       [] {
         const auto h = gc_new<props::hole>(0, 20);
         // The condition is a two-level tree for "not in_fight": the outer node has an empty value
         // and one argument, the inner one has the variable's name as its value and no arguments.
         // Saving it therefore needs both the recursion into arguments and the case of a node
         // without a value.
         h->condition = expression(expression_type::logical_not, quillon::value(),
                                   {expression(expression_type::variable, quillon::value(qstring("in_fight")))});
         return gc_ptr<serializable>(h);
       }},
      {"brindle::props::tile_slot",
       [] {
         return gc_ptr<serializable>(gc_new<props::tile_slot>(0, 21));
       }},
      {"brindle::props::train",
       [] {
         const auto t = gc_new<props::train>(nullptr);
         t->length = 1;
         t->parts.push_back(gc_new<props::train_section>(vector<int, 2>{-32, -48}, 0, -1));
         t->doors.push_back(gc_new<props::train_door>(vector<int, 2>{-48, -48}, 0, -1));
         // The same door object stands in both lists, so the stream has to deal with one object
         // that is reached twice. The door must be pushed to the doors first, because back() on an
         // empty vector is undefined behaviour.
         t->parts.push_back(t->doors.back());
         return gc_ptr<serializable>(t);
       }},
      {"brindle::props::train_section",
       [] { return gc_ptr<serializable>(gc_new<props::train_section>(vector<int, 2>{-64, -48}, 0, -1)); }},
      {"brindle::props::train_door",
       [] { return gc_ptr<serializable>(gc_new<props::train_door>(vector<int, 2>{16, -48}, 1, -1)); }},
      // Issue 45: containers, the ghost, portables with a purpose, lights, hazards, scenery, books.
      {"brindle::props::jar",
       [] {
         const auto j = gc_new<props::jar>(vector<int, 2>{8, 8}, 0, 3);
         // The tag is a list of four words, and the last one is default-constructed. A reader or
         // writer that dropped it would bring back three entries, and the second stream would
         // differ.
         j->spawn_tag = {qstring("ppickup"), qstring("gem"), qstring("_l"), qstring()};
         return gc_ptr<serializable>(j);
       }},
      {"brindle::props::chest", [] { return gc_ptr<serializable>(gc_new<props::chest>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::npcs::ghost",
       [] {
         const auto g = gc_new<npcs::ghost>(0, 4);
         // This is an actual action object, not a null pointer, so the ghost's stream includes the
         // saving of an action held through a member.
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
      // Creatures and monsters: frogs, fish, moths, gas clouds, spiders, hives, wasps and their kin.
      {"brindle::critters::frog", [] { return gc_ptr<serializable>(gc_new<critters::frog>(nullptr)); }},
      {"brindle::critters::glowfish", [] { return gc_ptr<serializable>(gc_new<critters::glowfish>(0, 7)); }},
      {"brindle::critters::dopefish", [] { return gc_ptr<serializable>(gc_new<critters::dopefish>(0, 8)); }},
      {"brindle::critters::moth", [] { return gc_ptr<serializable>(gc_new<critters::moth>(0, 9)); }},
      {"brindle::props::gas_cloud",
       [] {
         const auto c = gc_new<props::gas_cloud>(vector<int, 2>{8, 8}, 0, -1);
         // The state is set through the virtual set_state, not by assigning the field, so the
         // class's own handling of a state change runs before the sample is saved.
         c->set_state(qstring("idle"));
         return gc_ptr<serializable>(c);
       }},
      {"brindle::monsters::spider",
       [] {
         const auto s = gc_new<monsters::spider>(nullptr);
         // The thread's constructor takes its spider by reference, so the spider has to exist
         // first and receives the thread afterwards. Giving the thread a length of 40 lets the
         // spider's round trip check the attached object's contents too.
         s->thread = gc_new<monsters::spider_thread>(*s);
         s->thread->length = 40;
         return gc_ptr<serializable>(s);
       }},
      {"brindle::monsters::spider_thread",
       [] {
         // The spider here is a temporary: the row's own pointer to it ends with this statement,
         // after the constructor has used it. The row keeps no spider itself, unlike the spider's
         // row above, where the sample is the spider and the thread hangs from it.
         const auto t = gc_new<monsters::spider_thread>(*gc_new<monsters::spider>(nullptr));
         t->phase = 128;
         t->phantasmal_type = 1;
         return gc_ptr<serializable>(t);
       }},
      {"brindle::monsters::hive",
       [] {
         const auto h = gc_new<monsters::hive>(nullptr);
         // The hive's spawn tag is one string holding the whole call, unlike the jar's, which is a
         // list of separate words.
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
      // Explosions and fires, skeletons.
      {"brindle::props::explosion",
       [] {
         const auto e = gc_new<props::explosion>(vector<int, 2>{8, 8}, 0, -1);
         // A frame other than zero makes the sample an explosion in progress, so a reader that
         // restarted it would be noticed.
         e->frame = 7;
         return gc_ptr<serializable>(e);
       }},
      {"brindle::props::fire", [] { return gc_ptr<serializable>(gc_new<props::fire>(vector<int, 2>{8, 8}, 0, -1)); }},
      {"brindle::monsters::skeleton",
       [] {
         const auto s = gc_new<monsters::skeleton>(nullptr);
         // One item: the inventory is a hash map, written in no fixed order.
         s->inventory.erase(qstring("shield"));
         s->fighter_type = qstring("axe");
         s->reaction_time = 8;
         s->hp = 0;
         s->mhp = 6;
         // The state change comes last, so set_state runs with the weapon, reaction time and hit
         // points already in place, and none of the assignments here can overwrite what it sets.
         // With hp at 0 and mhp at 6, the two hit-point fields also cannot be exchanged unnoticed.
         s->set_state(qstring("fallen"));
         return gc_ptr<serializable>(s);
       }},
  };
  return table;
}

}  // namespace fenmoor::tallow::brindle::test
