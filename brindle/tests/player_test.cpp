// The player character, its controller and its pony tail in the test level.

#include <sstream>

#include "brindle/player_character.hpp"
#include "brindle/player_controller.hpp"
#include "brindle/props/pony_tail.hpp"
#include "brindle/tests/input_records.hpp"
#include "brindle/tests/level_harness.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::pony_tail_piece;

// The layers of the test sprite "ravo": the five shirts, then the equipment.
const std::vector<std::string>& ravo_layers() {
  // Built on the first call and shared after that. The order is a contract: a name's index becomes
  // its layer number in add_player_sprites and its bit in the mask shown_layers reads, so a name
  // put in the middle moves the bits of those behind it.
  static const std::vector<std::string> names{"orange_shirt", "black_shirt", "white_shirt", "black_crop_top",
                                              "blue_crop_top", "mid_sword", "sheath", "shield", "crown", "bandages"};
  return names;
}

// The sprite "ravo" with a pony-tail point and its layers, and the pony tail's own sprite.
void add_player_sprites(test_sprites& sprites, const vector<int, 2>& attach = {-3, -36}) {
  sprite_frame_info f = person_frame();
  // Tests that need a character without a pony-tail point pass {0, 0} here, which hides the
  // pieces.
  f.attach_point = attach;
  sprite_info ravo = one_frame_sprite(f, person_animations());
  for (std::size_t i = 0; i < ravo_layers().size(); ++i) {
    sprite_layer_info layer;
    layer.name = qstring(ravo_layers()[i]);
    // The number equals the index, so "orange_shirt" is layer 0 and "bandages" layer 9.
    layer.number = static_cast<std::int32_t>(i);
    ravo.layers.push_back(layer);
  }
  // Assignment replaces an entry of the same name. That lets a test call this function again
  // halfway through to take the attach point away or give it back.
  sprites.sprites[qstring("ravo")] = ravo;
  sprite_frame_info link;
  link.bounds = {{-2, -2}, {2, 2}};
  sprite_info tail = one_frame_sprite(link, {"idle", "bg", "invisible"});
  tail.animations[qstring("idle")] = {5, 0, 0, 0};
  sprites.sprites[qstring("pony_tail")] = tail;
}

std::vector<gc_ptr<pony_tail_piece>> links_of(const gc_ptr<pony_tail_piece>& head) {
  std::vector<gc_ptr<pony_tail_piece>> out;
  // The head itself comes first in the result, then each link that next_link() leads to until it
  // gives null. A null head yields an empty list.
  for (gc_ptr<pony_tail_piece> l = head; l; l = l->next_link()) out.push_back(l);
  return out;
}

class pony_tail : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    add_player_sprites(sprites);
  }
};

TEST_F(pony_tail, a_chain_of_eight_has_nine_links_each_with_a_background_piece_sized_toward_the_tip) {
  // The last argument counts the links behind the head, so 8 makes nine pieces and 0, as in the
  // tests below, makes a single one.
  const gc_ptr<pony_tail_piece> head = pony_tail_piece::create_chain({100, 100}, 0, 8);
  const auto links = links_of(head);
  // An assertion that stops the test, because the loop below indexes variants by the link's
  // position and that table has nine entries.
  ASSERT_EQ(links.size(), 9u);
  // One entry a link from the head to the tip: four of variant 0, two of 1, two of 2 and the last
  // of 3.
  const int variants[] = {0, 0, 0, 0, 1, 1, 2, 2, 3};
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(links[i]->variant, variants[i]);
    const gc_ptr<prop> bg = links[i]->background();
    ASSERT_TRUE(dynamic_cast<props::pony_tail_bg_piece*>(bg.get()));
    EXPECT_EQ(bg->variant, variants[i]);
    EXPECT_EQ(bg->state, qstring("bg"));
    EXPECT_EQ(links[i]->draw_depth(), -1);
    EXPECT_EQ(bg->draw_depth(), -2);
    EXPECT_TRUE(links[i]->has_flags(entity_flags::ignores_obstacles | entity_flags::detached_move));
    // The mask test gives nonzero if even one of the three flags is set, so this demands that none
    // of them is.
    EXPECT_FALSE(links[i]->flags & (entity_flags::collidable | entity_flags::pushable | entity_flags::splash));
    EXPECT_FALSE(bg->flags & entity_flags::detached_move);
  }
}

TEST_F(pony_tail, a_link_far_from_its_anchor_is_pulled_back_to_the_rope_length) {
  const gc_ptr<pony_tail_piece> link = pony_tail_piece::create_chain({100, 100}, 0, 0);
  link->enter_level(level);
  entities.push_back(link);
  const vector<int, 2> anchor = link->pos + vector<int, 2>{300, -400};  // 500 away, up and right
  link->follow(anchor, true);
  const vector<int, 2> o = anchor - link->pos;
  // The squares are summed in 64 bits. Before the pull the offset (300, -400) would give 500;
  // after it the length must be the rope's 16.
  EXPECT_EQ(props::isqrt(std::int64_t{o.x} * o.x + std::int64_t{o.y} * o.y), 16);
  // The image points toward the anchor: up and to the right lies between frames 0 and 2.
  EXPECT_EQ(link->frame, 1);
  // The background piece has to be moved along with its link in the same call, since nothing
  // updates it separately here.
  EXPECT_EQ(link->background()->pos, link->pos);
}

TEST_F(pony_tail, hangs_still_in_windless_air_without_jitter) {
  const gc_ptr<pony_tail_piece> link = pony_tail_piece::create_chain({100, 100}, 0, 0);
  link->enter_level(level);
  entities.push_back(link);
  // Hanging still on a taut rope, 16 below its anchor: each frame gravity pulls 6 and the rope
  // pulls 6 back, with no jitter to knock it sideways.
  const vector<int, 2> anchor = link->pos + vector<int, 2>{0, -16};
  // Every frame's sideways offset is kept and checked, so a swing that had come back to zero by
  // the last frame would still be noticed.
  std::vector<int> xs;
  for (int i = 0; i < 20; ++i) {
    link->follow(anchor, true);
    xs.push_back(link->pos.x - anchor.x);
  }
  for (int x : xs) EXPECT_EQ(x, 0);
  EXPECT_EQ(link->pos.y - anchor.y, 16);
  EXPECT_EQ(link->frame, 0);  // the anchor straight above
}

TEST_F(pony_tail, a_character_without_a_pony_tail_point_hides_every_piece_while_the_chain_moves) {
  // This replaces the sprites SetUp registered, before the fighter that uses "ravo" is made.
  add_player_sprites(sprites, {0, 0});
  const gc_ptr<fighter> f = add_person({200, 255}, 0, "ravo");
  const gc_ptr<pony_tail_piece> head = pony_tail_piece::create_chain({200, 255}, 0, 2);
  f->add_child(head);
  head->enter_level(level);
  // The tip's place before any update. Comparing it afterwards shows that the hidden chain goes on
  // being simulated, so that it doesn't start from a stale position when it is shown again.
  const vector<int, 2> before = links_of(head).back()->pos;
  // Just the head is updated, yet the checks below look at every link and background, so its
  // update has to reach the whole chain.
  for (int i = 0; i < 4; ++i) head->update();
  for (const auto& l : links_of(head)) {
    EXPECT_EQ(l->animation, qstring("invisible"));
    EXPECT_EQ(l->background()->animation, qstring("invisible"));
  }
  EXPECT_NE(links_of(head).back()->pos, before);
  // With the point back the pieces show again.
  add_player_sprites(sprites);
  // A single update must be enough to bring the pieces back, which means the attach point is
  // looked up anew and not remembered from the first frame.
  head->update();
  EXPECT_EQ(head->animation, qstring("idle"));
  EXPECT_EQ(head->background()->animation, qstring("bg"));
}

TEST_F(pony_tail, pieces_round_trip_through_the_saved_form) {
  const gc_ptr<pony_tail_piece> head = pony_tail_piece::create_chain({100, 100}, 0, 1);
  head->variant = 2;
  // Written as text here; the player's own saved form further down goes through the binary mode.
  const std::string saved = write_stream(head, serializer::text_mode);
  const auto back = dynamic_pointer_cast<pony_tail_piece>(read_stream(saved));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->variant, 2);
  // The chain hangs together through children: a link holds its background piece at index 0 and
  // the next link at index 1. The size is asserted first because both are indexed below.
  ASSERT_EQ(back->children.size(), 2u);
  EXPECT_TRUE(dynamic_cast<props::pony_tail_bg_piece*>(back->children[0].get()));
  EXPECT_TRUE(dynamic_cast<pony_tail_piece*>(back->children[1].get()));
}

// ---------------------------------------------------------------------------------------------
// the player character

class player : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    add_player_sprites(sprites);
    reset_hints();
  }
  void TearDown() override {
    // create_for_game takes over the state of the player this global names, so one left here would
    // leak its hit points and inventory into the next test's first entry.
    game::player = nullptr;
    level_harness::TearDown();
  }
  gc_ptr<player_character> make(const char* entry, int chapter, int difficulty) {
    // Chapter and difficulty are set before the creation because the abilities and hit points are
    // worked out from them while the player is being made.
    game::get_game_var(qstring("chapter")) = quillon::value(chapter);
    game::difficulty = difficulty;
    // The result is listed among the entities but not yet in the level; adopt does that. A test
    // that wants this player carried over to the next one assigns game::player itself.
    const gc_ptr<player_character> p = player_character::create_for_game({200, 255}, 0, 7, qstring(entry));
    entities.push_back(p);
    return p;
  }
  void adopt(const gc_ptr<player_character>& p) {
    p->enter_level(level);
    make_player(p);
  }
};

struct entry_case {
  const char* entry;
  int chapter;
  int difficulty;
  std::uint32_t caps;  // before the fighter's restrict_combat and fidget
  int hp;
  const char* state;
};

TEST_F(player, a_first_entry_sets_abilities_and_hit_points_by_entry_state_chapter_and_difficulty) {
  // At difficulties 1 to 3 the hit points are 4 plus 2 for each chapter, so 6, 8 and 10.
  // Difficulty 0 and the hospital give -1, the other entries at 4 and above give 0. In the masks,
  // difficulty 1 adds 0x1000, 4 and above add 0x80, and chapter 1 lacks bit 0x1 for "prelude" and
  // "hospital" but not for "e0".
  const entry_case cases[] = {
      {"e0", 3, 2, 0x17F, 10, "idle"},      {"e0", 3, 0, 0x17F, -1, "idle"},
      {"e0", 1, 1, 0x117F, 6, "idle"},      {"e0", 1, 4, 0x1FF, 0, "idle"},
      {"e0", 2, 6, 0x1FF, 0, "idle"},       {"hospital", 1, 6, 0x19E, -1, "bed"},
      {"hospital", 2, 6, 0x19F, -1, "bed"}, {"prelude", 1, 1, 0x111E, 6, "idle"},
      {"prelude", 3, 3, 0x11F, 10, "idle"}, {"prone", 2, 2, 0x17F, 8, "prone"},
      {"invisible", 1, 2, 0x17F, 6, "invisible"},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " chapter " + std::to_string(c.chapter) + " difficulty " +
                 std::to_string(c.difficulty));
    // Both the variables and the player are cleared so that each row is a first entry. With the
    // previous row's player in place its values would be carried over instead.
    the_game->game_vars.clear();
    game::player = nullptr;
    const gc_ptr<player_character> p = make(c.entry, c.chapter, c.difficulty);
    EXPECT_EQ(p->caps, c.caps | abilities::restrict_combat | abilities::fidget);
    EXPECT_EQ(p->hp, c.hp);
    EXPECT_EQ(p->mhp, c.hp);
    EXPECT_EQ(p->base_mhp, c.hp);
    EXPECT_EQ(p->state, qstring(c.state));
    EXPECT_EQ(p->z, 25);
    EXPECT_EQ(p->sprites.front().sprite_id, qstring("ravo"));
    EXPECT_EQ(p->alignment, qstring("friendly"));
    EXPECT_TRUE(dynamic_cast<player_controller*>(p->controller.get()));
    // The cast gives the same base-class pointer type that object_pointer() returns, so the
    // comparison is one of identity. Creation itself must have stored the variable, as the test
    // doesn't.
    EXPECT_EQ(game::get_game_var(qstring("player")).object_pointer(), static_cast<quillon::object*>(p.get()));
    // The only child is the head of the pony tail; the other eight links hang below it.
    ASSERT_EQ(p->children.size(), 1u);
    EXPECT_EQ(links_of(dynamic_pointer_cast<pony_tail_piece>(p->children[0])).size(), 9u);
  }
}

TEST_F(player, the_sprite_set_comes_from_player_char_id_and_a_bad_chapter_fails_before_anything_is_made) {
  game::get_game_var(qstring("player_char_id")) = quillon::value(qstring("hero"));
  EXPECT_EQ(make("e0", 1, 2)->sprites.front().sprite_id, qstring("hero"));
  // The call above stored a player in this variable. Overwriting it with a number makes the last
  // check meaningful: a failed creation must not have put an object there.
  game::get_game_var(qstring("player")) = quillon::value(0);
  game::get_game_var(qstring("chapter")) = quillon::value(qstring("one"));
  // Called directly because make would first overwrite the bad chapter with a number.
  EXPECT_THROW(player_character::create_for_game({200, 255}, 0, 7, qstring("e0")), std::exception);
  EXPECT_EQ(game::get_game_var(qstring("player")).object_pointer(), nullptr);
}

TEST_F(player, a_later_entry_carries_the_previous_player_over) {
  const gc_ptr<player_character> first = make("e0", 2, 3);
  // Lower than the maximum of 8 for chapter 2, so that keeping the hit points and healing fully
  // give different results below.
  first->hp = 3;
  first->xp = 4;
  first->heart_pieces = 2;
  first->inventory[qstring("sword")] = 1;
  first->shirt = qstring("black_shirt");
  game::player = first;
  const gc_ptr<player_character> second = make("e0", 2, 3);
  EXPECT_EQ(second->hp, 3);  // above difficulty 2 the hit points stay
  EXPECT_EQ(second->mhp, 8);
  EXPECT_EQ(second->xp, 4);
  EXPECT_EQ(second->heart_pieces, 2);
  EXPECT_EQ(second->item_count(qstring("sword")), 1);
  EXPECT_EQ(second->shirt, qstring("black_shirt"));
  EXPECT_EQ(second->bp, 2048);
  // The second player, still at 3 hit points, is now the one carried over, so a result of 8 can
  // only come from the heal.
  game::player = second;
  game::difficulty = 2;
  EXPECT_EQ(make("e0", 2, 2)->hp, 8);  // at 2 and below a full heal
}

TEST_F(player, falling_without_hit_points_ends_the_game_by_difficulty) {
  // The two sides of the boundary: at 5 the slot is given up and no snapshot is restored, at 4 the
  // slot stays active and the snapshot is to be restored.
  for (const int difficulty : {5, 4}) {
    SCOPED_TRACE(difficulty);
    overlay_data data;
    // The flags start out opposite to what the fall must change: in_play has to drop in both
    // passes, save_slot_active at 5 and the restore flag to rise at 4.
    game::in_play = true;
    game::save_slot_active = true;
    game::restore_snapshot_on_game_over = false;
    const gc_ptr<player_character> p = make("e0", 1, difficulty);
    adopt(p);
    p->hp = 0;
    // Entering the state ends the game at once; no update runs between this call and the checks.
    p->set_state(qstring("fallen"));
    EXPECT_FALSE(game::in_play);
    EXPECT_EQ(game::save_slot_active, difficulty == 4);
    EXPECT_EQ(game::restore_snapshot_on_game_over, difficulty == 4);
    // The count is one in the second pass as well, so the overlay of the first must be gone by
    // then.
    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_EQ(overlays().back()->scale, boost::rational<int>(1, 2));
    EXPECT_EQ(overlays().back()->lifetime, 131072);
    // The fallen player leaves the level before the next pass brings in its own.
    p->remove_from_world();
  }
}

TEST_F(player, the_world_tint_follows_sleep_hits_and_the_curse) {
  EXPECT_TRUE(player_character::world_tint().is_identity());  // no player
  const gc_ptr<player_character> p = make("e0", 1, 2);
  adopt(p);
  const auto diagonal = [](int r, int g, int b) { return glasswing::color_matrix::diagonal(r, g, b); };
  p->set_state(qstring("prone"));
  // The frame drives the brightness in both sleeping states, in opposite directions: prone shows
  // the frame itself, 64, while bed shows 255 - 64 = 191.
  p->frame = 64;
  EXPECT_EQ(player_character::world_tint(), diagonal(64, 64, 64));
  p->set_state(qstring("bed"));
  p->frame = 64;
  EXPECT_EQ(player_character::world_tint(), diagonal(191, 191, 191));
  // The bed's tint depends on the ability as well as the state, so dropping the ability while
  // still in bed must bring the plain colors back.
  p->caps &= ~abilities::sleep;
  EXPECT_TRUE(player_character::world_tint().is_identity());
  p->set_state(qstring("idle"));
  p->status_effects[qstring("cursed")] = 10;
  EXPECT_EQ(player_character::world_tint(), diagonal(128, 32, 255));
  // The curse is still set here, so the red tint shows that a hit takes precedence over it.
  p->set_state(qstring("hit"));
  EXPECT_EQ(player_character::world_tint(), diagonal(255, 128, 128));
  // Installed, the level view draws through it.
  install_player_character();
  EXPECT_EQ(world_tint(), diagonal(255, 128, 128));
  // The hooks are global and would outlast this test, so both are taken out again.
  set_world_tint(nullptr);
  set_player_creator(nullptr);
}

// The names of the layers of "ravo" the player shows, in the sprite's order.
std::vector<std::string> shown_layers(const player_character& p) {
  std::vector<std::string> shown;
  // Bit i of the first sprite's mask stands for name i. A mask of 0x1E0, for example, has bits 5
  // to 8 set and gives "mid_sword", "sheath", "shield" and "crown". The shifted one is 64 bits
  // wide, like the mask.
  for (std::size_t i = 0; i < ravo_layers().size(); ++i)
    if (p.sprites.front().layers & (std::uint64_t{1} << i)) shown.push_back(ravo_layers()[i]);
  return shown;
}

TEST_F(player, a_new_player_shows_no_shirt_and_later_only_the_one_it_wears) {
  for (const char* entry : {"e0", "hospital"}) {
    SCOPED_TRACE(entry);
    the_game->game_vars.clear();
    game::player = nullptr;
    const gc_ptr<player_character> p = make(entry, 1, 2);
    // The equipment stays as the sprite has it until the first update.
    std::vector<std::string> expected{"mid_sword", "sheath", "shield", "crown"};
    // Appended last because shown_layers keeps the sprite's order and the bandages are its last
    // layer. The std::string makes this a comparison of text and not of pointers.
    if (entry == std::string("hospital")) expected.push_back("bandages");
    EXPECT_EQ(shown_layers(*p), expected);
  }
  // The type may already be registered, for instance by the shirt-swapping test below, so it is
  // added only when absent.
  if (!is_item_type_registered(qstring("black_shirt"))) {
    item_type t;
    t.name = qstring("black_shirt");
    register_item_type(t);
  }
  const gc_ptr<player_character> p = make("e0", 1, 2);
  p->inventory[qstring("black_shirt")] = 1;
  p->command(qstring("wear_shirt"), quillon::argument_list(quillon::value(qstring("black_shirt"))), nullptr);
  adopt(p);
  p->update();  // the equipment follows the inventory: nothing owned, nothing shown
  EXPECT_EQ(shown_layers(*p), std::vector<std::string>{"black_shirt"});
  p->remove_from_world();
}

// Counts the "crouch" events it handles that name the player.
class crouch_counter : public action {
public:
  gc_ptr<action> execute() override {
    const gc_ptr<event> e = tallow::get_game_var(qstring("event")).to_ptr<event>();  // as the chain sees it
    // An event about some other entity, or none at all, isn't counted, so a run proves both that
    // the chain was reached and that the event names the player.
    if (e && e->get_attribute(qstring("entity")).object_pointer() == game::player.get()) ++runs;
    return nullptr;
  }
  // What is appended is dropped: the counter is the whole chain.
  void append(const gc_ptr<action>&) override {}
  int runs = 0;
};

TEST_F(player, ducking_raises_crouch_once_into_each_tag_of_the_players_cell_up_to_an_empty_one) {
  map_cell cell;
  // Four entries to walk through: "grate:x" counts as the tag "grate", "vent" is plain, and ":gap"
  // has nothing before its colon, which ends the walk, so "hidden" gets no event.
  cell.tag_string = qstring("grate:x,vent,:gap,hidden");
  cell.tags = parse_cell_tags(cell.tag_string);
  level->set_cell({7, 7}, 0, cell);
  game::set_current_level(level->level);
  // Ducking raises its events in the cell recorded here and not in one worked out from the
  // position, so this must name the cell set above.
  game::last_player_cell = {7, 7};
  game::last_player_layer = 0;
  std::map<std::string, gc_ptr<crouch_counter>> seen;
  for (const char* tag : {"grate", "vent", "hidden"}) {
    // One counter a tag, so the checks can tell which tags were reached and how often.
    seen[tag] = gc_new<crouch_counter>();
    level->level->tag_event_tables[qstring(tag)].handlers[qstring("crouch")].chain = seen[tag];  // as "code" blocks do
  }
  const gc_ptr<player_character> p = make("e0", 1, 2);
  adopt(p);
  p->set_state(qstring("duck"));
  p->set_state(qstring("duck"));  // already ducking: no second event
  EXPECT_EQ(seen["grate"]->runs, 1);
  EXPECT_EQ(seen["vent"]->runs, 1);
  EXPECT_EQ(seen["hidden"]->runs, 0);
  p->remove_from_world();
  // The level and the cell are globals, put back so that later tests don't duck into this one's
  // tags.
  game::current_level = nullptr;
  game::current_tile_map.reset();
  game::last_player_cell = {0, 0};
}

TEST_F(player, wearing_a_shirt_swaps_it_with_the_inventory) {
  for (const char* shirt : {"orange_shirt", "black_shirt"}) {
    if (is_item_type_registered(qstring(shirt))) continue;
    item_type t;
    t.name = qstring(shirt);
    register_item_type(t);
  }
  const gc_ptr<player_character> p = make("e0", 1, 2);
  // Set directly and not through the inventory, so the one orange shirt counted after the swap
  // must be the one taken off. The black one goes from 1 to 0 in exchange.
  p->shirt = qstring("orange_shirt");
  p->inventory[qstring("black_shirt")] = 1;
  log_capture log;
  EXPECT_TRUE(p->command(qstring("wear_shirt"), quillon::argument_list(quillon::value(qstring("black_shirt"))), nullptr));
  EXPECT_EQ(p->shirt, qstring("black_shirt"));
  EXPECT_EQ(p->item_count(qstring("orange_shirt")), 1);
  EXPECT_EQ(p->item_count(qstring("black_shirt")), 0);
  EXPECT_EQ(p->get_attribute(qstring("shirt")).to_qstring(), qstring("black_shirt"));
  EXPECT_THROW(p->command(qstring("wear_shirt"), quillon::argument_list(quillon::value(3)), nullptr), std::exception);
  EXPECT_EQ(test::failure_of([&] { p->command(qstring("wear_shirt"), quillon::argument_list(), nullptr); }),
            "vector::at out of range");
  // Both failed commands, the number and the missing argument, must throw before the swap touches
  // anything.
  EXPECT_EQ(p->shirt, qstring("black_shirt"));
  EXPECT_TRUE(p->command(qstring("wear_shirt"), quillon::argument_list(quillon::value(qstring())), nullptr));
  EXPECT_EQ(p->item_count(qstring("black_shirt")), 1);
  // Taken away first, so the controller found afterwards must be one the command made.
  p->controller = nullptr;
  EXPECT_TRUE(p->command(qstring("enable_player_control"), quillon::argument_list(), nullptr));
  EXPECT_TRUE(dynamic_cast<player_controller*>(p->controller.get()));
}

TEST_F(player, the_saved_form_keeps_the_shirt_and_the_controller) {
  const gc_ptr<player_character> p = make("e0", 2, 2);
  p->shirt = qstring("white_shirt");
  p->xp = 3;
  const std::string saved = write_stream(p, serializer::binary_mode);
  const auto back = dynamic_pointer_cast<player_character>(read_stream(saved));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->shirt, qstring("white_shirt"));
  EXPECT_EQ(back->xp, 3);
  // The maximum for chapter 2 at difficulty 2, kept through the saved form.
  EXPECT_EQ(back->hp, 8);
  const auto* c = dynamic_cast<player_controller*>(back->controller.get());
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->jump_armed);
}

// ---------------------------------------------------------------------------------------------
// the controller

class controller : public player {
protected:
  void SetUp() override {
    player::SetUp();
    // The input state is global, so it is emptied before the player and its controller exist;
    // TearDown empties it again for the tests that follow.
    input_sys::reset_for_testing();
    input_sys::clear_action_states();
    p = make("e0", 1, 2);
    adopt(p);
    // Borrowed from the player, which keeps the controller alive. The unchecked cast relies on
    // creation having installed a player_controller.
    c = static_cast<player_controller*>(p->controller.get());
  }
  void TearDown() override {
    input_sys::reset_for_testing();
    game::current_inventory_item = -1;
    player::TearDown();
  }
  // One tick of input: held actions with their hold counts, pressed ones flagged this tick.
  static void hold(int a, bool on) { hold_action(a, on); }
  static void next_tick() { next_input_tick(); }
  // One complete press: the update sees the action as pressed in this very tick, and the release
  // comes after the tick has moved on. Judging by the tests below, actions 0 to 3 are left, right,
  // up and down, 4 is jump, 5 defend, 6 attack and 7 inventory.
  void press(int a) {
    hold(a, true);
    c->update(p);
    next_tick();
    hold(a, false);
  }
  gc_ptr<player_character> p;
  player_controller* c = nullptr;
};

TEST_F(controller, a_held_jump_sends_jump_every_frame_and_a_press_while_idle_arms_nothing) {
  // The controller is pointed at a recording character instead of the player, so its signals and
  // input can be read directly.
  const gc_ptr<test_character> t = gc_new<test_character>(vector<int, 2>{100, 100});
  hold(4, true);
  for (int i = 0; i < 20; ++i) {
    c->update(t);
    next_tick();
  }
  EXPECT_EQ(std::count(t->signals.begin(), t->signals.end(), "jump"), 20);
  hold(4, false);
  c->update(t);
  EXPECT_FALSE(c->jump_armed);

  // Pressed while a cutscene holds the controls: nothing, even when they come back with it held.
  t->signals.clear();
  game::cutscene_depth = 1;
  hold(4, true);
  c->update(t);
  EXPECT_EQ(t->input_vector, (vector<int, 2>{0, 0}));
  next_tick();
  // The action was never released, so it is held but no longer newly pressed; the update below
  // must not take it for a fresh jump.
  game::cutscene_depth = 0;
  c->update(t);
  EXPECT_TRUE(t->signals.empty());
}

// Keys that go down and up again between two polls (real SDL events through the input step): a
// jump or an attack tap acts once, and an up tap gives up for its one tick, which gets the player
// up from the floor or starts a talk.
TEST_F(controller, a_quick_tap_jumps_attacks_or_points_up_once) {
  ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
  // Events left over from earlier would count as presses in the first poll.
  input_sys::testing::drop_pending_events();
  input_sys::devices[-1] = make_keyboard();
  const gc_ptr<test_character> t = gc_new<test_character>(vector<int, 2>{100, 100});
  struct row {
    SDL_Scancode key;
    const char* signal;  // sent once, or none
    int vertical;        // the input's y in the tap's tick
  };
  const row rows[] = {{SDL_SCANCODE_Z, "jump", 0}, {SDL_SCANCODE_C, "attack", 0}, {SDL_SCANCODE_UP, nullptr, -1}};
  for (const row& r : rows) {
    SCOPED_TRACE(SDL_GetScancodeName(r.key));
    t->signals.clear();
    input_sys::testing::press(r.key);
    // Both events are queued before any poll, so the key is already up when the input step first
    // looks at it.
    input_sys::testing::release(r.key);
    std::vector<int> vertical;
    for (int tick = 0; tick < 3; ++tick) {
      // The order matters: events are polled first, then the old action states are cleared and new
      // ones collected, and only then does the controller read them.
      input_sys::poll(nullptr);
      input_sys::clear_action_states();
      input_sys::collect_action_states();
      c->update(t);
      vertical.push_back(t->input_vector.y);
    }
    // The first tick carries the tap and the other two must be empty, which shows that the tap
    // isn't repeated.
    EXPECT_EQ(vertical, (std::vector<int>{r.vertical, 0, 0}));
    if (r.signal) {
      EXPECT_EQ(std::count(t->signals.begin(), t->signals.end(), r.signal), 1);
    }
    EXPECT_FALSE(c->jump_armed);
  }
  input_sys::testing::drop_pending_events();
}

// In slow mode the record of presses spans the skipped tick too: a direction tapped there (down
// and up before the update's tick) still points the player for that update.
TEST_F(controller, a_direction_tap_in_a_skipped_tick_points_once) {
  const gc_ptr<test_character> t = gc_new<test_character>(vector<int, 2>{100, 100});
  // Each action number goes with the unit vector it must give; y grows downward, so up is -1.
  for (const auto& [a, expected] : {std::pair{0, vector<int, 2>{-1, 0}}, std::pair{1, vector<int, 2>{1, 0}},
                                    std::pair{2, vector<int, 2>{0, -1}}, std::pair{3, vector<int, 2>{0, 1}}}) {
    SCOPED_TRACE(a);
    hold(a, true);   // pressed in the skipped tick: in the record
    hold(a, false);  // and released before the update's tick, which keeps the record
    c->update(t);
    EXPECT_EQ(t->input_vector, expected);
    next_tick();
    c->update(t);
    EXPECT_EQ(t->input_vector, (vector<int, 2>{0, 0}));
  }
}

TEST_F(controller, directions_defend_tap_walk_and_attack) {
  const gc_ptr<test_character> t = gc_new<test_character>(vector<int, 2>{100, 100});
  hold(1, true);
  hold(2, true);
  hold(5, true);
  hold(6, true);
  c->update(t);
  EXPECT_EQ(t->input_vector, (vector<int, 2>{1, -1}));
  EXPECT_EQ(t->input_flags, 1);
  EXPECT_EQ(std::count(t->signals.begin(), t->signals.end(), "attack"), 1);
  hold(5, false);
  next_tick();
  c->update(t);
  EXPECT_EQ(t->input_flags, 0);
  input_sys::tap_walk = true;
  // Right, up and attack are still held from above and defend is not, so the flag's change from 0
  // to 1 comes from tap_walk alone.
  c->update(t);
  EXPECT_EQ(t->input_flags, 1);  // right at level 1, left at 0
  // A global setting, put back for the tests that follow.
  input_sys::tap_walk = false;
}

TEST_F(controller, inventory_drops_then_sheathes_then_opens_the_bar) {
  p->inventory[qstring("gem")] = 1;
  const gc_ptr<props::portable> lantern = add_portable({200, 255});
  p->pick_up(lantern);
  ASSERT_TRUE(p->carried_object);
  // The same action does one thing a press, in order of priority: with something in the hands it
  // drops that and leaves the bar closed at -1.
  press(7);
  EXPECT_FALSE(p->carried_object);
  EXPECT_EQ(game::current_inventory_item, -1);

  // A drawn weapon comes next, so this press must not open the bar either.
  p->set_state(qstring("draw"));
  press(7);
  EXPECT_EQ(game::current_inventory_item, -1);

  p->set_state(qstring("idle"));
  p->variant = 0;
  press(7);
  // The bar opens at index 0 whether or not that item is owned; finding an owned one is left to
  // the next update.
  EXPECT_EQ(game::current_inventory_item, 0);
  c->update(p);  // the bar step moves the selection onto the one owned item
  EXPECT_EQ(item_type_order()[static_cast<std::size_t>(game::current_inventory_item)], qstring("gem"));
  EXPECT_EQ(p->input_vector, (vector<int, 2>{0, 0}));

  // The bar is open at this point, so the variable must close one already showing and not just
  // keep it from opening.
  game::get_game_var(qstring("inventory_forbidden")) = quillon::value(1);
  c->update(p);
  EXPECT_EQ(game::current_inventory_item, -1);
}

TEST_F(controller, the_bar_wraps_to_the_only_owned_item_and_gives_up_without_one) {
  // Only the last registered item type is owned.
  const std::vector<qstring>& order = item_type_order();
  const auto last = static_cast<std::int32_t>(order.size()) - 1;
  p->inventory.clear();
  p->inventory[order.back()] = 1;
  // A value of 0 or more means the bar is open, so the update runs the bar step. Index 0 isn't
  // owned, and the selection has to move on to the last entry.
  game::current_inventory_item = 0;
  c->update(p);
  EXPECT_EQ(game::current_inventory_item, last);
  // A step right from the last entry wraps to the start and passes the unowned types until it
  // reaches the same item again.
  hold(1, true);
  c->update(p);
  EXPECT_EQ(game::current_inventory_item, last);
  next_tick();
  hold(1, false);
  // Holding only item types that are not in the order: one pass, then the bar closes.
  p->inventory.clear();
  // The inventory isn't empty, so a check for emptiness wouldn't end the search; it has to stop
  // after finding nothing in the order.
  p->inventory[qstring("no_such_item")] = 1;
  c->update(p);
  EXPECT_EQ(game::current_inventory_item, -1);
}

TEST_F(controller, the_bar_scrolls_by_a_slot_at_most_and_never_leaves_a_gap) {
  glasswing::bitmap screen(vector<int, 2>{320, 240});
  // The scroll limits depend on the width drawn to, here 320. The context is pushed for the
  // updates below and must be popped at the end.
  glasswing::push_draw_context(glasswing::draw_context(screen));
  std::vector<qstring> names;
  for (int i = 0; i < 20; ++i) {
    const qstring n("bar_item_" + std::to_string(i));
    if (!is_item_type_registered(n)) {
      item_type t;
      t.name = n;
      register_item_type(t);
    }
    p->inventory[n] = 1;
  }
  std::int32_t owned = 0;
  // Counted over the registered order and not assumed to be 20, since the player may own other
  // items too, and those take up slots.
  for (const qstring& n : item_type_order()) owned += p->item_count(n) != 0 ? 1 : 0;
  game::current_inventory_item = 0;
  c->update(p);
  std::int32_t previous = game::inventory_scroll;
  EXPECT_LE(previous, 0);
  for (int i = 0; i + 1 < owned; ++i) {  // to the last item, without wrapping back to the first
    press(1);
    const std::int32_t s = game::inventory_scroll;
    // A slot is 32 wide, so one press may shift the bar by at most one slot.
    EXPECT_LE(std::abs(s - previous), 32);
    EXPECT_LE(s, 0);                 // no gap on the left
    // The scroll that puts the last slot's right edge at the screen's. With 20 items owned that is
    // 320 - 640 = -320; anything lower would leave empty space on the right.
    EXPECT_GE(s, 320 - 32 * owned);  // none on the right
    previous = s;
  }
  glasswing::pop_draw_context();
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
