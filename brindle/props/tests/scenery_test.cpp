/*
 * Checks props that mostly decorate a level, from turning cameras to readable books, by placing
 * them in a fixture level, advancing them and comparing position, animation and state with fixed
 * numbers. Some tests step the whole world, while others call update or interact on one prop
 * directly so that nothing else moves. Positions are in units of 8 to the pixel, whereas spawn
 * points are given in pixels. The book tests add a persistent store in a temporary folder, because
 * reading a book leaves a lasting unlock mark besides opening its text. That store and the viewed
 * text are shared by the books of a test, so the order of readings matters.
 */
#include "brindle/props/reading.hpp"
#include "brindle/props/scenery.hpp"
#include "brindle/props/tests/props_fixture.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/entity/event.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::book;
using props::camera;
using props::ghost_coffin;
using props::hot_air_balloon;
using props::music_note_source;
using props::sign;
using props::water_wheel;

class scenery_test : public props_fixture {};

TEST_F(scenery_test, a_camera_turns_to_the_player_and_looks_down_when_it_is_steeply_below) {
  const gc_ptr<fighter> player = add_player({400, 200});
  const gc_ptr<camera> c = gc_new<camera>(camera::make_class());
  c->init_from_arguments(nullptr, quillon::argument_list());
  EXPECT_EQ(c->sprites.front().sprite_id.text(), "camera");
  EXPECT_EQ(c->flags & (entity_flags::pushable | entity_flags::blocks_missile), 0u);
  c->layer = 0;
  c->update_bounds();
  struct look_case {
    vector<int, 2> d;
    const char* animation;
  };
  // The offset runs from camera to player, with y growing downward. The table pins the limit for
  // "down": the drop must exceed twice the sideways distance. At {10, 20} twice 10 equals 20, so
  // the camera still looks right; at {9, 20} 18 is less than 20 and it looks down. With no
  // sideways offset and the player above, it faces right.
  for (const look_case& l : {look_case{{0, -40}, "right"}, look_case{{0, 40}, "down"}, look_case{{10, 20}, "right"},
                             look_case{{9, 20}, "down"}, look_case{{-10, 20}, "left"}, look_case{{-300, -5}, "left"}}) {
    c->pos = player->pos - l.d;
    c->update();
    EXPECT_EQ(c->animation.text(), l.animation) << l.d.x << ", " << l.d.y;
    EXPECT_EQ(c->state.text(), "idle") << "the state stays";
  }
  // Values that differ from the expected ones, so the checks below prove that entering "idle"
  // again restarts the animation even though the state doesn't change.
  c->frame = 9;
  c->inv_animation_speed = 2;
  c->set_state(qstring("idle"));
  EXPECT_EQ(c->frame, 0);
  EXPECT_EQ(c->inv_animation_speed, 4);
}

TEST_F(scenery_test, a_balloon_drifts_every_fourth_tick_and_slides_along_a_ceiling) {
  const gc_ptr<hot_air_balloon> b = spawn<hot_air_balloon>({"pballoon"}, {300, 200});
  ASSERT_TRUE(b);
  const vector<int, 2> start = b->pos;
  step(3);
  EXPECT_EQ(b->pos, start);
  // The fourth tick makes the first move: one unit, an eighth of a pixel, right and up.
  step();
  EXPECT_EQ(b->pos, (start + vector<int, 2>{1, -1}));
  step(4);
  EXPECT_EQ(b->pos, (start + vector<int, 2>{2, -2}));
  // Under the ledge's block (cells 10, 11 of row 5, bottom at pixel 192): blocked upward, still right.
  const gc_ptr<hot_air_balloon> under = spawn<hot_air_balloon>({"pballoon"}, {336, 207});
  const vector<int, 2> below = under->pos;
  step(4);
  EXPECT_EQ(under->pos, (below + vector<int, 2>{1, 0}));
}

TEST_F(scenery_test, coffins_and_wheels_show_their_sprites) {
  const gc_ptr<ghost_coffin> c = spawn<ghost_coffin>({"pgcoffin", "phantom"}, {300, 255});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->sprites.front().sprite_id.text(), "phantom");
  EXPECT_EQ(c->animation.text(), "coffin");
  EXPECT_EQ(c->state.text(), "coffin");
  const gc_ptr<water_wheel> w = spawn<water_wheel>({"pwwheel"}, {400, 255});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->sprites.front().sprite_id.text(), "waterwheel");
  EXPECT_EQ(w->inv_animation_speed, 8);
}

TEST_F(scenery_test, a_music_note_source_releases_each_note_of_the_tick_unless_the_player_plays) {
  const gc_ptr<fighter> player = add_player({100, 255});
  struct drift_case {
    const char* word;
    int dir;
    vector<int, 2> offset;
    vector<int, 2> velocity;
  };
  // Offsets are in pixels and velocities in units. The start height follows the drift as -8 - 15 *
  // dir: -23 for "e", 7 for "w" and -8 without drift. A word such as "n" gives no drift, so its
  // notes rise straight up.
  for (const drift_case& c : {drift_case{"e", 1, {0, -23}, {16, -16}}, drift_case{"w", -1, {0, 7}, {-16, -16}},
                              drift_case{"", 0, {0, -8}, {0, -16}}, drift_case{"n", 0, {0, -8}, {0, -16}}}) {
    SCOPED_TRACE(c.word);
    const gc_ptr<music_note_source> m = spawn<music_note_source>({"pmusic", c.word}, {300, 200});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->drift, c.dir);
    EXPECT_EQ(m->flags & entity_flags::pushable, 0u);
    // The list still holds the three events of the previous round, which would make the first
    // update release notes.
    frame_music_events().clear();
    m->update();
    EXPECT_TRUE(all<particle>().empty());
    frame_music_events() = {qstring("note_a"), qstring("dance_wave_3"), qstring("note_b")};
    m->update();
    const std::vector<gc_ptr<particle>> notes = all<particle>();
    ASSERT_EQ(notes.size(), 2u) << "one per note kind; other music events are no notes";
    for (const gc_ptr<particle>& p : notes) {
      EXPECT_EQ(p->pos, (vector<int, 2>{300, 200} + c.offset) * 8);
      EXPECT_EQ(p->velocity, c.velocity);
      // Old notes must be gone before the flute check, which expects no particles at all.
      p->remove_from_world();
    }
    EXPECT_EQ(m->frame, 0) << "no prop update of its own";
    player->state = qstring("play_flute");
    m->update();
    EXPECT_TRUE(all<particle>().empty()) << "silent while the player plays the flute";
    player->state = qstring("idle");
    m->remove_from_world();
  }
  frame_music_events().clear();
}

// A book whose script answers "read" as the test says, recording the events.
class scripted_book : public book {
public:
  using book::book;
  // Records the event whatever the answer is, so a test can tell a book that was never asked from
  // one that was refused.
  bool handle_event(const gc_ptr<event>& e) override {
    sent.push_back(e->type.text());
    return handles;
  }
  bool handles = false;
  std::vector<std::string> sent;
};

class books_test : public props_fixture {
protected:
  // The base fixture comes up first and goes down last, with the store reset at both ends so that
  // no unlock carries over between tests. The temporary folder is a member, so it outlives
  // TearDown and still exists during the final reset.
  void SetUp() override {
    props_fixture::SetUp();
    persistent_data::reset_for_testing();
    config::set(persistent_data::key_setting, std::string(64, 'a'));
    persistent_data::set_folder(fs::native_path(store.path()));
  }
  void TearDown() override {
    close_book();
    persistent_data::reset_for_testing();
    props_fixture::TearDown();
  }
  // Builds the book by hand, since spawning by name would not create the recording subclass. The
  // text serves as the script id, which is also the name that the text and its unlock mark go by.
  gc_ptr<scripted_book> add_book(const char* text) {
    const gc_ptr<scripted_book> b = gc_new<scripted_book>(vector<int, 2>{300, 255}, 0, -1);
    b->script_id = qstring(text);
    b->sprites.front().sprite_id = qstring("book");
    b->update_bounds();
    b->enter_level(level);
    entities.push_back(b);
    return b;
  }
  // A name without a stored entry reads as false, so a book never opened counts as locked.
  static bool unlocked(const char* name) {
    return persistent_data::get(qstring(std::string("library_unlock_") + name), quillon::value(false)).to_bool();
  }
  overlay_data data;
  fs::testing::temp_folder store;
};

TEST_F(books_test, a_book_opens_its_text_unless_its_script_reads_it) {
  // The handled book has to come first: both books share the name "demo", and reading the plain
  // one would already have set the mark and the viewed text that must be absent here.
  const gc_ptr<scripted_book> handled = add_book("demo");
  handled->handles = true;
  EXPECT_TRUE(handled->interact(nullptr));
  EXPECT_EQ(handled->sent, std::vector<std::string>{"read"});
  EXPECT_FALSE(unlocked("demo"));
  EXPECT_TRUE(get_viewed_text().text_id.empty());

  const gc_ptr<scripted_book> plain = add_book("demo");
  // A second reading asks the script again and leaves the text open, so interacting does not
  // toggle it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(plain->interact(nullptr));
    EXPECT_TRUE(unlocked("demo"));
    EXPECT_EQ(get_viewed_text().text_id.text(), "demo");
  }
  EXPECT_EQ(plain->sent, (std::vector<std::string>{"read", "read"}));
}

TEST_F(books_test, books_and_signs_spawn_under_their_names) {
  const gc_ptr<book> b = spawn<book>({"pb", "demo"}, {300, 255});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->script_id.text(), "demo");
  EXPECT_EQ(b->state.text(), "idle");
  // Compares pointers: the variable must lead to this very entity, not to another of the same
  // name.
  EXPECT_EQ(game::get_var_entity(qstring("demo")).get(), b.get());
  const gc_ptr<sign> s = spawn<sign>({"psign", "old_sign"}, {400, 255});
  ASSERT_TRUE(s);
  EXPECT_EQ(game::get_var_entity(qstring("old_sign")).get(), s.get());
  EXPECT_TRUE(s->interact(nullptr)) << "handled without a script";
  EXPECT_TRUE(get_viewed_text().text_id.empty());
  const gc_ptr<book> nameless = spawn<book>({"pbook"}, {500, 255});
  ASSERT_TRUE(nameless);
  EXPECT_TRUE(nameless->script_id.empty());
  // A book without a name must not register itself under an empty key.
  EXPECT_FALSE(the_game->game_vars.contains(qstring()));
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
