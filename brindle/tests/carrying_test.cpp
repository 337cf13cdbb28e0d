/*
 * Checks on a test level how the player takes up, holds and drops a portable prop, and how
 * experience, riding and a fighter's game variable behave. A pick-up changes both sides together:
 * the fighter's carried_object and variant, and the prop's state and ignores_obstacles flag; a
 * drop undoes them. The prop's own interact leads to the same pick-up by way of the player. Places
 * are given in pixels while pos counts eighths of a pixel, and a carried prop follows its bearer's
 * turn or move at the next step.
 */
#include "brindle/tests/level_harness.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class carrying : public level_harness {};

// A portable prop that counts its pick-ups as a lantern does ("player_lantern_used").
class counting_lantern : public props::portable {
public:
  using portable::portable;
  // The reference names the stored variable itself, so the assignment changes the game's value.
  // The base method still has to run to complete the pick-up.
  void on_picked_up() override {
    quillon::value& used = game::get_game_var(qstring("player_lantern_used"));
    used = quillon::value(used.to_int() + 1);
    portable::on_picked_up();
  }
};

TEST_F(carrying, only_the_player_picks_up_one_object_of_its_own_level) {
  log_capture log;
  const gc_ptr<fighter> npc = add_person({96, 255});
  const gc_ptr<props::portable> lantern = add_portable({96, 255});
  EXPECT_FALSE(npc->pick_up(lantern));
  EXPECT_EQ(log.count(log_level::err, "Only the player can pick up objects."), 1);
  EXPECT_EQ(lantern->state.text(), "idle");
  EXPECT_FALSE(lantern->parent);

  const gc_ptr<fighter> player = add_player({200, 255});
  EXPECT_FALSE(player->pick_up(nullptr));
  EXPECT_EQ(log.count(log_level::err, "Cannot pick up null."), 1);
  // At the same place as the player, so that only its level can be the reason for the refusal.
  const gc_ptr<props::portable> elsewhere = gc_new<props::portable>(vector<int, 2>{200, 255}, 0, -1);
  elsewhere->enter_level(make_level({8, 8}, 1));
  EXPECT_FALSE(player->pick_up(elsewhere));
  EXPECT_EQ(log.count(log_level::err, "Cannot pick up object from another level."), 1);

  EXPECT_TRUE(player->pick_up(lantern));
  EXPECT_EQ(lantern->state.text(), "carried");
  EXPECT_TRUE(lantern->has_flags(entity_flags::ignores_obstacles));
  EXPECT_EQ(player->variant, 4);
  const gc_ptr<props::portable> bucket = add_portable({200, 255});
  // Counted just before the attempt, because the earlier refusals have already left their lines in
  // the log.
  const std::size_t lines = log.snapshot().size();
  EXPECT_FALSE(player->pick_up(bucket));
  EXPECT_EQ(log.snapshot().size(), lines);  // refused without a word
  // It was never added to the harness's entities, so the test removes it itself.
  elsewhere->remove_from_world();
}

TEST_F(carrying, the_carried_object_is_held_at_the_carrying_points_and_stops_at_walls) {
  const gc_ptr<fighter> player = add_player({200, 255});
  const gc_ptr<counting_lantern> lantern = gc_new<counting_lantern>(vector<int, 2>{200, 255}, 0, -1);
  lantern->sprites.front().sprite_id = qstring("lantern");
  lantern->update_bounds();
  lantern->set_state(qstring("idle"));
  lantern->enter_level(level);
  entities.push_back(lantern);
  ASSERT_TRUE(player->pick_up(lantern));
  // The person's carry point (10, -16) meets the lantern's (0, -8): 8 x (10, -8) from the feet.
  EXPECT_EQ(lantern->pos, (player->pos + vector<int, 2>{80, -64}));
  EXPECT_EQ(game::get_game_var(qstring("player_lantern_used")).to_int(), 1);
  player->set_facing(false);
  step();
  // Turning mirrors only the x part of the offset, from 80 to -80; the height stays.
  EXPECT_EQ(lantern->pos, (player->pos + vector<int, 2>{-80, -64}));
  EXPECT_EQ(player->variant, 4);

  // While carried it passes through walls (ignores_obstacles): held in the hand beside the wall.
  teleport(*player, {32 * 8 + 8 * 9, ground_y}, true);
  step();
  EXPECT_EQ(lantern->pos, (player->pos + vector<int, 2>{-80, -64}));
  // The player stands at 256 + 72 = 328, so the lantern is at 328 - 80 = 248, one pixel inside the
  // wall's tile.
  EXPECT_LT(lantern->pos.x, 256);

  player->command(qstring("drop_carried_object"), {}, nullptr);
  EXPECT_FALSE(player->carried_object);
  EXPECT_EQ(lantern->state.text(), "idle");
  EXPECT_FALSE(lantern->has_flags(entity_flags::ignores_obstacles));
  // Dropping puts the prop at the player's own position and not where the hand held it, so it does
  // not stay in the wall.
  EXPECT_EQ(lantern->pos, player->pos);
  EXPECT_EQ(player->variant, 1);
  player->command(qstring("pick_up"), quillon::argument_list(quillon::value(lantern)), nullptr);
  EXPECT_EQ(game::get_game_var(qstring("player_lantern_used")).to_int(), 2);
}

TEST_F(carrying, portable_props_hang_fall_and_answer_the_players_use) {
  const gc_ptr<props::portable> hanging = add_portable({100, 200}, "hang");
  EXPECT_EQ(hanging->animation.text(), "carried");
  step(10);
  // Ten steps without a fall: in the state "hang" the prop keeps its height until it has been
  // taken and dropped, after which it falls and ends as "idle".
  EXPECT_EQ(hanging->pos.y, 200 * 8);
  EXPECT_FALSE(hanging->interact(nullptr));  // no player yet

  const gc_ptr<fighter> player = add_player({100, 255});
  EXPECT_TRUE(hanging->interact(nullptr));
  EXPECT_EQ(player->carried_object.get(), hanging.get());
  EXPECT_FALSE(hanging->interact(nullptr));  // carried: nothing
  player->drop_carried_object(false);
  step(30);
  EXPECT_EQ(hanging->state.text(), "idle");
  EXPECT_GT(hanging->pos.y, 200 * 8);  // it fell

  EXPECT_FALSE(hanging->has_flags(entity_flags::blocks_missile));
  EXPECT_FALSE(hanging->has_flags(entity_flags::restrict_zone));
  EXPECT_EQ(hanging->draw_depth(), 17);
}

TEST_F(carrying, experience_levels_up_by_difficulty) {
  overlay_data ui;
  sound_recorder sounds(humanoid_sounds());
  const gc_ptr<fighter> f = add_player({100, 255});
  game::difficulty = 0;
  f->gain_xp(3);
  EXPECT_EQ(f->xp, 0);
  EXPECT_EQ(sounds.count("chime_tinkle_wood_bell_positive_05"), 1);

  game::difficulty = 2;
  f->xp = 4;
  f->hp = 10;
  f->gain_xp(3);
  // At difficulty 2 the sum 4 + 3 = 7 passes the level's 6 points and leaves 1. The level also
  // adds 2 hit points, from 10 to 12, and does not fill them up to the new maximum of 14.
  EXPECT_EQ(f->xp, 1);
  EXPECT_EQ(f->mhp, 14);
  EXPECT_EQ(f->base_mhp, 14);
  EXPECT_EQ(f->hp, 12);
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"Level Up!"});

  // The attribute: lower values are stored, higher ones gained point by point.
  f->set_attribute(qstring("xp"), quillon::value(0));
  EXPECT_EQ(f->xp, 0);
  f->set_attribute(qstring("xp"), quillon::value(3));
  EXPECT_EQ(f->xp, 3);
  EXPECT_EQ(sounds.count("chime_tinkle_wood_bell_positive_05"), 3);
}

TEST_F(carrying, mounting_places_the_rider_by_the_mounts_facing) {
  const gc_ptr<fighter> rider = add_person({100, 255});
  const gc_ptr<fighter> horse = add_person({300, 255});
  rider->mount(horse);
  EXPECT_EQ(rider->pos, (horse->pos + vector<int, 2>{-32, -96}));
  rider->dismount();
  horse->set_facing(false);
  rider->mount(horse);
  // The seat lies 4 pixels behind the mount's middle and 12 above, so only the sign of x changes
  // when the mount faces left.
  EXPECT_EQ(rider->pos, (horse->pos + vector<int, 2>{32, -96}));
  rider->mount(rider);  // never its own parent
  // The refused call leaves the rider on the horse: a failed mount does not undo the one before.
  EXPECT_EQ(rider->parent.get(), horse.get());
}

TEST_F(carrying, fighters_bind_their_game_variable) {
  const gc_ptr<fighter> f = add_person({100, 255});
  EXPECT_EQ(game::get_var_entity(qstring("hero")).get(), f.get());
  EXPECT_EQ(f->alignment.text(), "friendly");
  // Masking first checks that both abilities are set and leaves others out of the comparison.
  EXPECT_EQ(f->caps & (abilities::restrict_combat | abilities::fidget), abilities::restrict_combat | abilities::fidget);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
