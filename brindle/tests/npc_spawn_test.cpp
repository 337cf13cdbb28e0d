// People from the map codes "npc" and "npcs", and the script class "humanoid".

#include "brindle/tests/level_harness.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "quillon/list.hpp"
#include "tallow1/game/script/scripting_environment.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// Map cells tagged with person codes are spawned through the level, and the people are then found
// by the game variables their names bind. The fixture's helper writes the cell, spawns its objects
// and looks the name up, and the tests check looks, abilities, damage and movement on what it
// answers. Another test inspects the native script class itself. The derived fixture adds a
// temporary module folder and a scripting environment, so that subclasses written in script are
// checked as well.
class npc_spawn : public level_harness {
protected:
  // Spawns the tag string from a map cell of row 7 at cell x; answers the game variable of `name`.
  gc_ptr<humanoid> spawn_from_map(int x, const std::string& tags, const char* name) {
    level->set_cell({x, 7}, 0, make_cell({}, 0, tags));
    level->spawn_cell_objects({x, 7}, 0, false);
    // The person is looked up, not returned by the spawn, so a name bound earlier in the same test
    // could answer with the earlier person.
    const auto h = game::get_game_var(qstring(name)).to_ptr<humanoid>();
    if (h) entities.push_back(h);
    return h;
  }
};

TEST_F(npc_spawn, npc_and_npcs_make_named_people_who_resist_all_but_a_killing_blow) {
  // The last part of a tag names the variable and the part after the code names the sprite; with
  // two parts one word does both. "npcs:ravo:statue" thus gives sprite ravo, variable statue, and
  // z 0 instead of 16.
  const struct {
    const char* tags;
    const char* variable;
    const char* sprite;
    int z;
  } cases[] = {
      {"npc:hero", "hero", "hero", 16},
      {"npc:hero:elder", "elder", "hero", 16},
      {"npcs:ravo:statue", "statue", "ravo", 0},
  };
  int x = 4;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.tags);
    const gc_ptr<humanoid> h = spawn_from_map(x, t.tags, t.variable);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->script_id.text(), t.variable);
    EXPECT_EQ(h->sprites.front().sprite_id.text(), t.sprite);
    EXPECT_EQ(h->z, t.z);
    // Compared for equality, not tested as a bit, so an extra ability would fail here too.
    EXPECT_EQ(h->caps, abilities::damage_immunity);
    EXPECT_EQ(h->state.text(), "idle");
    EXPECT_FALSE(h->flags & entity_flags::restrict_zone);
    EXPECT_EQ(h->get_level_state(), level);
    // A cell is 256 units wide: a person in cell 4 has pos.x from 1024 to 1279.
    EXPECT_EQ(floor_div(h->pos.x, 256), x);
    // No jumping without the ability.
    EXPECT_FALSE(h->handle_signal(qstring("jump")));
    x += 3;
  }
  // Two people of one name: the variable holds the later.
  const gc_ptr<humanoid> first = game::get_game_var(qstring("hero")).to_ptr<humanoid>();
  // The first hero had to be fetched before this spawn, which rebinds the variable.
  const gc_ptr<humanoid> second = spawn_from_map(20, "npc:ravo:hero", "hero");
  EXPECT_NE(first, second);

  sound_recorder sounds(humanoid_sounds());
  second->mhp = second->hp = 10;
  // The immunity swallows these 4 points, so hp stays at 10.
  second->take_damage(qstring("physical"), 4);
  EXPECT_EQ(second->hp, 10);
  // Cleared so that frames left by the first hit cannot absorb the second, and its size alone
  // decides. The 99999 points leave hp at 0, not below.
  second->invincibility_frames = 0;
  second->take_damage(qstring("physical"), 99999);
  EXPECT_EQ(second->hp, 0);
}

TEST_F(npc_spawn, a_standing_npcs_person_keeps_idle) {
  const gc_ptr<humanoid> h = spawn_from_map(5, "npcs:hero:stone", "stone");
  ASSERT_TRUE(h);
  const auto pushed = gc_new<input_controller>();
  // Input held to the right would walk a person who obeys controllers; only x is compared after
  // the 30 steps.
  pushed->input = {1, 0};
  h->controller = pushed;
  const vector<int, 2> at = h->pos;
  step(30);
  EXPECT_EQ(h->state.text(), "idle");
  EXPECT_EQ(h->pos.x, at.x);
}

TEST_F(npc_spawn, the_humanoid_class_has_the_attributes_abilities_and_sounds) {
  const gc_ptr<quillon::class_object> cls = humanoid::make_class();
  // These attributes must be backed by native properties, not by values stored in the class.
  for (const char* attribute : {"emotion", "substate", "fighter_type", "reaction_time", "base_mhp", "heart_pieces", "xp",
                                "z", "damage_bonus", "caps_get_up", "caps_regenerate", "caps_damage_immunity", "hp",
                                "state"}) {
    SCOPED_TRACE(attribute);
    EXPECT_EQ(cls->find_member(qstring(attribute)).storage, quillon::class_member_storage_class::native_property);
  }
  EXPECT_FALSE(cls->find_member(qstring("restrict_zone")).val.to_bool());
  EXPECT_TRUE(cls->find_member(qstring("persistent")).val.to_bool());
  // A member that is no list gives an empty vector, so a comparison fails without a null being
  // followed.
  const auto list_of = [&](const char* member) {
    std::vector<std::string> out;
    const auto l = cls->find_member(qstring(member)).val.to_ptr<quillon::list_object>();
    if (l)
      for (const quillon::value& v : l->elements()) out.push_back(v.to_qstring().text());
    return out;
  };
  // Two elements: the second is a single string that contains commas.
  EXPECT_EQ(list_of("hit_sound"),
            (std::vector<std::string>{"kick_soft_jab_impact_01",
                                      "WristRocketPro,slingshot,BlackMambabands,dryfiring,slap,rubber,rustle,shot,7"}));
  const auto steps = list_of("footstep_sound");
  // An assertion that stops the test, because front() and back() need a list that is not empty.
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_EQ(steps.front(), "footstep_concrete_run_01");
  EXPECT_EQ(steps.back(), "footstep_concrete_run_09");
  EXPECT_EQ(cls->find_member(qstring("land_sound")).val.to_qstring().text(), "foley_cloth_sports_glove_catch_01");
  EXPECT_EQ(cls->find_member(qstring("knockdown_sound")).val.to_qstring().text(),
            "Hand-to-Hand Combat - Body Hits - Body Slam Floor 08");
  EXPECT_EQ(cls->find_member(qstring("jump_sound")).val.to_qstring().text(), "foley_cloth_light_fast_movement_03");
  // A member of another storage class under a taken name collides.
  EXPECT_THROW(cls->add_class_value(qstring("xp"), quillon::value(1)), quillon::error);
}

// Keeps the environment and its global context as members, so that teardown can let them go even
// when an assertion ends a test early.
class humanoid_script_class : public npc_spawn {
protected:
  void TearDown() override {
    // The context was made from the environment, so it is dropped before the release; the base
    // fixture is torn down last.
    globals = nullptr;
    scripting_environment::release();
    npc_spawn::TearDown();
  }
  fs::testing::temp_folder folder;
  gc_ptr<scripting_environment> env;
  gc_ptr<quillon::global_context> globals;
};

TEST_F(humanoid_script_class, a_module_subclass_of_humanoid_makes_humanoids) {
  // The module has to be on disk before the environment is made from its folder.
  folder.put("quillon/main.quillon", "class villager : humanoid { var mood = 2; }\n");
  env = scripting_environment::make(fs::native_path(folder.path()));
  globals = quillon::global_context::make(env);
  const auto eval = [&](const std::string& text) { return quillon::evaluate_string(*env, globals, qstring(text)); };
  const auto h = eval("villager()").to_ptr<humanoid>();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->z, 16);
  // Unlike a person from a map tag, one made by script starts without damage immunity.
  EXPECT_EQ(h->caps, 0u);
  EXPECT_EQ(h->reaction_time, 16);
  // Declared only in the script, so it is read by name through the attribute lookup.
  EXPECT_EQ(h->get_attribute(qstring("mood")).to_int(), 2);
  EXPECT_TRUE(h->flags & entity_flags::persistent);
  EXPECT_FALSE(h->flags & entity_flags::restrict_zone);
  // Indexes start at 0, so 8 is the last of the nine inherited sounds.
  EXPECT_EQ(eval("villager.footstep_sound[8]").to_qstring().text(), "footstep_concrete_run_09");
  // The id is that of the native class, even though the object was made from villager.
  EXPECT_EQ(get_class_id(h.get()).text(), "brindle::humanoid");
  EXPECT_TRUE(eval("humanoid()").to_ptr<humanoid>());
}

// A humanoid made from a script class is known to scene scripts by its script id, as a spawned
// person is.
TEST_F(humanoid_script_class, a_script_made_humanoid_binds_the_variable_of_its_script_id) {
  folder.put("quillon/main.quillon", "class villager : humanoid { }\n");
  env = scripting_environment::make(fs::native_path(folder.path()));
  globals = quillon::global_context::make(env);
  const auto eval = [&](const std::string& text) { return quillon::evaluate_string(*env, globals, qstring(text)); };
  const auto cls = eval("villager").to_ptr<quillon::class_object>();
  ASSERT_TRUE(cls);
  quillon::argument_list args;
  args.named(qstring("script_id")) = quillon::value(qstring("bard"));
  // Instantiating passes no arguments; script_id arrives with the init call below.
  const auto bard = dynamic_pointer_cast<humanoid>(cls->instantiate());
  ASSERT_TRUE(bard);
  bard->init_from_arguments(nullptr, args);  // as a script's call of the class does
  EXPECT_EQ(bard->script_id.text(), "bard");
  EXPECT_EQ(game::get_game_var(qstring("bard")).to_ptr<humanoid>(), bard);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
