// The camera: zoom levels and factors, focus entries and their blending, secondary points, zone
// clamping, effects, retargeting and the saved record.

#include "tallow1/game/world/camera.hpp"

#include <limits>
#include <utility>

#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "glasswing/display_config.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

class test_camera_host : public camera_host {
public:
  test_camera_host() { set_camera_host(this); }
  ~test_camera_host() override { set_camera_host(nullptr); }
  gc_ptr<entity> player_character() const override { return player; }
  bool combat_flag() const override { return combat; }
  std::int32_t cutscene_depth() const override { return cutscene; }
  std::int32_t frame_counter() const override { return 321; }
  std::int32_t zone_int_property(const qstring&, const qstring& property, std::int32_t d) const override {
    return property == qstring("combat_zoom") && combat_zoom ? *combat_zoom : d;
  }
  bool instant_zoom() const override { return instant; }
  gc_ptr<entity> player;
  bool instant = true;
  bool combat = false;
  std::int32_t cutscene = 0;
  std::optional<std::int32_t> combat_zoom;
};

// A 64 x 32 tile level whose zone "a" covers it all; a 320 x 240 display. At zoom factor 1024 the
// view is 2560 x 1920 world units and the zone keeps its centre within [1536, 14848] x [1216, 6720].
class camera_test : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    level = test::make_level({64, 32}, 2);
    level->add_zone(qstring("a"), box<int, 2>{{0, 0}, {64, 32}}, 0, 2);
    host.level = level;
    host.zone = qstring("a");
  }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) cam.update(display);
  }

  test::test_host host;
  test_camera_host camera_game;
  gc_ptr<test::test_level> level;
  camera cam;
  vector<int, 2> display{320, 240};
};

TEST_F(camera_test, ZoomLevelPicksTheFactor) {
  tick();
  EXPECT_EQ(cam.zoom_level, 0);
  EXPECT_EQ(cam.zoom_factor, 1024);
  EXPECT_EQ(cam.world_box, (box<int, 2>{{256, 256}, {63 * 256, 30 * 256}}));
  EXPECT_EQ(cam.bounds, cam.world_box);

  cam.set_override_zoom(1);
  tick();
  EXPECT_EQ(cam.zoom_factor, 2048);
  cam.set_override_zoom(std::nullopt);

  // An active bubble with a speaker asks for level 2; a passive one does not.
  auto speaker = test::make_entity({100, 100});
  test::add_bubble(level, speaker, bubble_style::speech, true);
  tick();
  EXPECT_EQ(cam.zoom_factor, 1024);
  test::add_bubble(level, speaker, bubble_style::speech, false);
  tick();
  EXPECT_EQ(cam.zoom_level, 2);
  EXPECT_EQ(cam.zoom_factor, 4096);
  level->speech_bubbles.clear();

  // Combat: the zone's "combat_zoom", 1 by default.
  camera_game.combat = true;
  tick();
  EXPECT_EQ(cam.zoom_factor, 2048);
  camera_game.combat_zoom = 0;
  tick();
  EXPECT_EQ(cam.zoom_factor, 1024);
  cam.min_zoom_level = 1;
  tick();
  EXPECT_EQ(cam.zoom_level, 1);

  // A bounds box without area ends the search at the largest factor instead of running forever.
  host.level = nullptr;
  tick();
  EXPECT_EQ(cam.zoom_factor, camera::max_zoom_factor);
  // So do absurd levels.
  cam.set_override_zoom(1000);
  host.level = level;
  tick();
  EXPECT_GT(cam.zoom_factor, 0);
}

TEST_F(camera_test, ZoomChangesInstantlyOrStepByStep) {
  tick();
  cam.scroll_to(vector<int, 2>{2048, 4096}, 0);
  cam.scroll_to(vector<int, 2>{6144, 4096}, -1);
  ASSERT_EQ(cam.focus_points.size(), 2u);
  // Instant: a change of zoom collapses the list to its newest entry, fully in.
  cam.set_override_zoom(1);
  tick();
  EXPECT_EQ(cam.zoom_factor, 2048);
  ASSERT_EQ(cam.focus_points.size(), 1u);
  EXPECT_EQ(cam.focus_position(0).x, 6144);

  // Gradual: at most 1/16 of the smaller factor per tick.
  camera_game.instant = false;
  cam.set_override_zoom(0);
  tick();
  EXPECT_EQ(cam.zoom_factor, 2048 - 64);
  EXPECT_EQ(cam.prev_zoom_factor, 2048);
  EXPECT_EQ(cam.get_view().zoom_factor, 2048);  // drawing uses the previous factor
  tick(40);
  EXPECT_EQ(cam.zoom_factor, 1024);
}

TEST_F(camera_test, ScrollBlendsBySmoothstepOverTheDistance) {
  tick();  // sizes and zoom
  cam.scroll_to(vector<int, 2>{2048, 4096}, 0);
  ASSERT_EQ(cam.focus_points.size(), 1u);
  EXPECT_EQ(cam.focus_points[0].zone_id, qstring("a"));
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{2048, 4096}));

  cam.scroll_to(vector<int, 2>{2048 + 4096, 4096}, -1);  // 16 tiles
  ASSERT_EQ(cam.focus_points.size(), 2u);
  EXPECT_EQ(cam.focus_points[1].max_weight, 64);
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{2048, 4096}));
  tick(16);  // f = 1/4: s = 5/32
  EXPECT_EQ(cam.focus_position(0).x, 2048 + 640);
  tick(16);  // half way
  EXPECT_EQ(cam.focus_position(0).x, 4096);
  tick(32);
  EXPECT_EQ(cam.focus_position(0).x, 6144);
  EXPECT_EQ(cam.focus_points.size(), 2u);
  tick();  // the newest is fully in: the older one goes
  EXPECT_EQ(cam.focus_points.size(), 1u);

  // Interpolation 0 replaces everything at once.
  cam.scroll_to(vector<int, 2>{3000, 3000}, -1);
  cam.scroll_to(vector<int, 2>{3000, 2000}, 0);
  ASSERT_EQ(cam.focus_points.size(), 1u);
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{3000, 2000}));
}

TEST_F(camera_test, SameFocusTwiceAndReplacingAFreshEntry) {
  tick();
  auto e = test::make_entity({300, 500});
  e->enter_level(level);
  cam.scroll_to(vector<int, 2>{2048, 4096}, 0);
  cam.scroll_to(e, -1);
  ASSERT_EQ(cam.focus_points.size(), 2u);
  const camera::focus first = cam.focus_points.back();
  cam.scroll_to(e, -1);  // the same entity, zone and secondaries: nothing changes
  ASSERT_EQ(cam.focus_points.size(), 2u);
  EXPECT_EQ(cam.focus_points.back().max_weight, first.max_weight);

  // A new focus while the newest has not started blending replaces it.
  cam.scroll_to(vector<int, 2>{8000, 4096}, -1);
  ASSERT_EQ(cam.focus_points.size(), 2u);
  EXPECT_FALSE(cam.focus_points.back().focus_entity);
  EXPECT_EQ(cam.focus_points.back().focus_point, (vector<int, 2>{8000, 4096}));
  // Once it has started, the next one is appended.
  tick();
  cam.scroll_to(vector<int, 2>{9000, 4096}, -1);
  EXPECT_EQ(cam.focus_points.size(), 3u);
}

TEST_F(camera_test, SecondaryPointsPullTheViewUpOnly) {
  tick();
  cam.scroll_to(vector<int, 2>{4096, 4096}, 0);
  auto below = test::make_entity({512, 512 + 125});  // 1000 world units below
  below->enter_level(level);
  cam.add_secondary_focus(below);
  cam.focus_points.back().weight = cam.focus_points.back().max_weight;
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{4096, 4096}));

  camera::focus& f = cam.focus_points.back();
  f.secondary_focus_points.back().focus_point = f.secondary_focus_points.back().prev_focus_point = {4096, 4096 - 1000};
  // The view's middle third is 640 high: the view rises by at most half of it.
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{4096, 4096 - 320}));
  f.secondary_focus_points.back().focus_point = f.secondary_focus_points.back().prev_focus_point = {4096, 4096 - 400};
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{4096, 4096}));  // close enough: no move
}

TEST_F(camera_test, ZoneClampAndEffects) {
  tick();
  cam.scroll_to(vector<int, 2>{300, 300}, 0);
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{1536, 1216}));
  // A zone narrower than the view (1024 x 1024 world units): the centre may only move by the
  // excess around the zone's centre (3072 +- 768 across, +- 448 down).
  level->add_zone(qstring("slot"), box<int, 2>{{10, 10}, {14, 14}}, 0, 2);
  cam.focus_points.back().zone_id = qstring("slot");
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{3072 - 768, 3072 - 448}));
  cam.focus_points.back().focus_point = cam.focus_points.back().prev_focus_point = {3072, 3000};
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{3072, 3000}));

  cam.scroll_to(vector<int, 2>{4096, 4096}, 0);
  cam.add_snap_effect({0, 64}, 8);
  tick();
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{4096, 4096 - 64}));
  tick(23);
  EXPECT_TRUE(cam.effects.empty());
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{4096, 4096}));

  const camera::view v = cam.get_view();
  EXPECT_EQ(v.view_min, (vector<int, 2>{(4096 - 1280) * 32, (4096 - 960) * 32}));
  EXPECT_EQ(v.view_max, (vector<int, 2>{(4096 + 1280) * 32, (4096 + 960) * 32}));
  EXPECT_EQ(v.visible, (box<int, 2>{v.view_min, v.view_max}));
  EXPECT_EQ(v.zoom_factor, 1024);
  EXPECT_EQ(v.frame, 321);
}

TEST_F(camera_test, FullScreenAndWindowAgreeAndAZoneNarrowerThanTheViewStaysWholeInSight) {
  // The first level's shape: 24 x 12 tiles, the open air "outside" on the west 16 tiles, the cave
  // on the east 8. A 1280 x 800 full screen and the 1280 x 640 window both get a draw scale of 1,
  // and less the status bar a game area of 1280 x 784 or 1280 x 624 pixels. The zone "outside"
  // is 3840 x 2304 world units inside the level's 5632 x 2304: both pick zoom factor 2048, a view
  // of 5120 x 3136 or 5120 x 2496 world units, larger than the zone.
  EXPECT_EQ(draw_scale_for({1280, 800}), 1);
  EXPECT_EQ(draw_scale_for({1280, 640}), 1);
  auto meadow = test::make_level({24, 12}, 2);
  meadow->add_zone(qstring("outside"), box<int, 2>{{0, 0}, {16, 12}}, 0, 2);
  meadow->add_zone(qstring("cave"), box<int, 2>{{16, 0}, {24, 12}}, 0, 2);
  host.level = meadow;
  const box<int, 2> level_box{{256, 256}, {5888, 2560}};
  struct zone_case {
    const char* name;
    box<int, 2> seen;  // the zone cut to the level, world units
  };
  for (const vector<int, 2> area : {vector<int, 2>{1280, 784}, vector<int, 2>{1280, 624}}) {
    display = area;
    for (const zone_case& zone : {zone_case{"outside", {{256, 256}, {4096, 2560}}},
                                  zone_case{"cave", {{4096, 256}, {5888, 2560}}}}) {
      host.zone = qstring(zone.name);
      int last_min = std::numeric_limits<int>::min();
      for (int x = 0; x <= 6144; x += 512) {
        cam.scroll_to(vector<int, 2>{x, 1400}, 0);
        cam.focus_points.back().zone_id = qstring(zone.name);
        tick();
        ASSERT_EQ(cam.world_box, level_box);
        EXPECT_EQ(cam.zoom_factor, 2048) << area.y << " " << zone.name;
        const camera::view v = cam.get_view();
        // The zone is narrower and lower than the view: it stays whole in sight, and only it is
        // drawn, whatever the focus.
        EXPECT_EQ(v.view_max.x - v.view_min.x, 5120 * 32);
        EXPECT_LE(v.view_min.x, zone.seen.min.x * 32) << area.y << " " << zone.name << " " << x;
        EXPECT_GE(v.view_max.x, zone.seen.max.x * 32) << area.y << " " << zone.name << " " << x;
        EXPECT_LE(v.view_min.y, zone.seen.min.y * 32);
        EXPECT_GE(v.view_max.y, zone.seen.max.y * 32);
        EXPECT_EQ(v.visible, zone.seen * 32) << area.y << " " << zone.name << " " << x;
        // Within that, the view follows the focus, never back.
        EXPECT_GE(v.view_min.x, last_min);
        last_min = v.view_min.x;
      }
    }
  }
  // At either end of the meadow the view stays inside the level, which is wider than the view:
  // nothing past the map's west edge is shown.
  host.zone = qstring("outside");
  for (const auto& [x, view_min_x] : {std::pair{0, 256}, std::pair{4096, 256}}) {
    cam.scroll_to(vector<int, 2>{x, 1400}, 0);
    cam.focus_points.back().zone_id = qstring("outside");
    tick();
    EXPECT_EQ(cam.get_view().view_min.x, view_min_x * 32) << x;
  }
}

TEST_F(camera_test, AViewCentredOnANarrowZoneStaysInsideALevelWideEnough) {
  // A long level (200 x 20 tiles) with a zone of 12 columns at its west end, narrower than the
  // view of a 1280 x 784 game area at zoom factor 2048 (5120 world units): centred on the zone the
  // view would reach past the map's west edge; it stays inside the level instead, the zone still
  // whole in sight. Across, the level is lower than the view and the view holds it whole.
  auto meadow = test::make_level({200, 20}, 2);
  meadow->add_zone(qstring("field"), box<int, 2>{{0, 0}, {200, 20}}, 0, 2);
  meadow->add_zone(qstring("post"), box<int, 2>{{0, 0}, {12, 20}}, 0, 2);
  host.level = meadow;
  host.zone = qstring("field");
  display = {1280, 784};
  for (const int x : {0, 3 * 256, 11 * 256}) {
    cam.scroll_to(vector<int, 2>{x, 2000}, 0);
    cam.focus_points.back().zone_id = qstring("post");
    tick();
    ASSERT_EQ(cam.zoom_factor, 2048);
    const camera::view v = cam.get_view();
    EXPECT_EQ(v.view_min.x, cam.world_box.min.x * 32) << x;
    EXPECT_GE(v.view_max.x, 12 * 256 * 32) << x;
  }
  // A level narrower than the view is still held whole, as the zone clamp holds a narrow zone.
  auto narrow = test::make_level({12, 20}, 2);
  narrow->add_zone(qstring("post"), box<int, 2>{{0, 0}, {12, 20}}, 0, 2);
  host.level = narrow;
  host.zone = qstring("post");
  cam.scroll_to(vector<int, 2>{3 * 256, 2000}, 0);
  cam.focus_points.back().zone_id = qstring("post");
  tick();
  const camera::view v = cam.get_view();
  EXPECT_LE(v.view_min.x, cam.world_box.min.x * 32);
  EXPECT_GE(v.view_max.x, cam.world_box.max.x * 32);
}

// Two zones side by side, each wider than the view (2560 x 1920 world units). The view passing
// from the west one into the east one (the player walked across) shows both zones all the way,
// where cutting it to the zone entered left the screen black at first. A jolt moves the view in
// the middle of the level, but not past its edge, nor past the top of the zone.
TEST_F(camera_test, TheViewPassingIntoTheNextZoneShowsBothAndAJoltStopsAtTheEdge) {
  level->add_zone(qstring("west"), box<int, 2>{{0, 0}, {32, 32}}, 0, 2);
  level->add_zone(qstring("east"), box<int, 2>{{32, 0}, {64, 32}}, 0, 2);
  host.zone = qstring("west");
  tick();
  cam.scroll_to(vector<int, 2>{31 * 256, 4096}, 0);
  tick();
  EXPECT_EQ(cam.get_view().view_max.x, 32 * 256 * 32);
  host.zone = qstring("east");
  cam.scroll_to(vector<int, 2>{33 * 256, 4096}, -1);
  ASSERT_EQ(cam.focus_points.size(), 2u);
  int last_min = std::numeric_limits<int>::min();
  for (int i = 0; i < 100 && cam.focus_points.size() > 1; ++i) {
    tick();
    const camera::view v = cam.get_view();
    EXPECT_EQ(v.visible, (box<int, 2>{v.view_min, v.view_max})) << "tick " << i;
    EXPECT_GE(v.view_min.x, last_min);
    last_min = v.view_min.x;
  }
  ASSERT_EQ(cam.focus_points.size(), 1u);
  EXPECT_EQ(cam.get_view().view_min.x, 32 * 256 * 32);
  EXPECT_EQ(cam.get_view().visible.min.x, 32 * 256 * 32);

  // Jolts in the west zone: a hit's sideways snap and a landing's upward one.
  host.zone = qstring("west");
  struct jolt_case {
    vector<int, 2> focus, offset, seen;  // seen: the point looked at while the jolt holds
  };
  for (const jolt_case& c : {jolt_case{{4096, 4096}, {256, 0}, {4096 - 256, 4096}},
                             jolt_case{{300, 4096}, {256, 0}, {1536, 4096}},
                             jolt_case{{4096, 4096}, {0, 64}, {4096, 4096 - 64}},
                             jolt_case{{4096, 300}, {0, 64}, {4096, 1216}}}) {
    cam.scroll_to(c.focus, 0);
    cam.add_snap_effect(c.offset, 8);
    tick();
    EXPECT_EQ(cam.focus_position(0), c.seen) << c.focus.x << " " << c.focus.y;
    const camera::view v = cam.get_view();
    EXPECT_EQ(v.visible, (box<int, 2>{v.view_min, v.view_max})) << c.focus.x << " " << c.focus.y;
    tick(40);
    ASSERT_TRUE(cam.effects.empty());
  }
}

TEST_F(camera_test, FollowsThePlayerAndTheSpeaker) {
  auto player = test::make_entity({400, 500});
  player->enter_level(level);
  camera_game.player = player;
  tick();
  ASSERT_EQ(cam.focus_points.size(), 1u);
  EXPECT_EQ(cam.focus_points.back().focus_entity, player);
  player->pos += vector<int, 2>{80, 0};
  tick();
  EXPECT_EQ(cam.focus_position(0), (vector<int, 2>{3200, 4000}));    // the previous tick's point
  EXPECT_EQ(cam.focus_position(256), (vector<int, 2>{3280, 4000}));  // this tick's

  // Outside cutscenes a script's focus goes back to the player at once.
  cam.scroll_to(vector<int, 2>{8000, 4000}, -1);
  tick();
  EXPECT_EQ(cam.focus_points.back().focus_entity, player);

  // In a cutscene the speaker draws the camera; scripted points stay.
  camera_game.cutscene = 1;
  auto speaker = test::make_entity({900, 500});
  speaker->enter_level(level);
  test::add_bubble(level, speaker, bubble_style::speech, false);
  tick();
  EXPECT_EQ(cam.focus_points.back().focus_entity, speaker);
  level->speech_bubbles.clear();
  cam.scroll_to(vector<int, 2>{8000, 4000}, -1);
  tick();
  EXPECT_FALSE(cam.focus_points.back().focus_entity);

  // A focus entity that leaves the world is dropped; its point stays.
  cam.scroll_to(speaker, 0);
  tick();
  const vector<int, 2> last = cam.focus_points.back().focus_point;
  speaker->remove_from_world();
  test::log_capture log;
  tick();
  EXPECT_EQ(log.count(log_level::err, "Camera focus point has left the world."), 1);
  EXPECT_FALSE(cam.focus_points.back().focus_entity);
  EXPECT_EQ(cam.focus_points.back().focus_point, last);

  // "camera_release": back to the player.
  cam.set_override_zoom(3);
  cam.reset_to_player();
  EXPECT_FALSE(cam.override_zoom);
  EXPECT_EQ(cam.focus_points.back().focus_entity, player);
}

TEST_F(camera_test, ShiftMovesEveryPoint) {
  tick();
  cam.scroll_to(vector<int, 2>{2048, 2048}, 0);
  level->add_zone(qstring("east"), box<int, 2>{{40, 0}, {64, 32}}, 0, 2);
  cam.shift({8192, 0});
  EXPECT_EQ(cam.focus_points.back().focus_point, (vector<int, 2>{10240, 2048}));
  EXPECT_EQ(cam.focus_points.back().prev_focus_point, (vector<int, 2>{10240, 2048}));
  EXPECT_EQ(cam.focus_points.back().zone_id, qstring("east"));
}

std::string write_camera(const camera& c) {
  std::string out;
  serializer s(out, "test", serializer::text_mode);
  c.serialize(s);
  s.finish();
  return out;
}

void read_camera(camera& c, const std::string& stream) {
  deserializer d(stream, qstring("test"), "test stream");
  c.deserialize(d);
  d.finish();
}

TEST_F(camera_test, SavedRecordRoundTrip) {
  auto e = test::make_entity({300, 300});
  e->enter_level(level);
  tick();
  cam.scroll_to(vector<int, 2>{2048, 2048}, 0);
  cam.scroll_to(e, -1);
  cam.add_secondary_focus(e);
  cam.set_override_zoom(2);
  cam.min_zoom_level = 1;
  cam.add_snap_effect({5, 6}, 3);

  camera copy;
  read_camera(copy, write_camera(cam));
  EXPECT_EQ(copy.zoom_factor, cam.zoom_factor);
  EXPECT_EQ(copy.override_zoom, std::optional<std::int32_t>(2));
  EXPECT_EQ(copy.min_zoom_level, 1);
  ASSERT_EQ(copy.effects.size(), 1u);
  ASSERT_EQ(copy.focus_points.size(), cam.focus_points.size());
  const camera::focus& f = copy.focus_points.back();
  ASSERT_TRUE(f.focus_entity);
  EXPECT_EQ(f.focus_entity->pos, e->pos);
  ASSERT_EQ(f.secondary_focus_points.size(), 1u);
  EXPECT_EQ(f.secondary_focus_points[0].focus_entity, f.focus_entity);  // one object, read once
  EXPECT_EQ(f.zone_id, qstring("a"));
  EXPECT_EQ(f.max_weight, cam.focus_points.back().max_weight);

  cam.set_override_zoom(std::nullopt);
  read_camera(copy, write_camera(cam));
  EXPECT_FALSE(copy.override_zoom);
}

TEST_F(camera_test, ReadsAnOlderRecord) {
  // An old record: no "min_zoom_level", old viewport and focus fields, no "prev_focus_point".
  std::string stream;
  {
    serializer s(stream, "test", serializer::binary_mode);
    auto& enc = s.encoder();
    enc.begin_array();
    s.field(qstring("zoom_factor"), 2048);
    s.field(qstring("prev_zoom_factor"), 1024);
    s.field(qstring("zoom_level"), 1);
    s.field(qstring("viewport"), box<int, 2>{{0, 0}, {5, 5}});
    s.write_field_name(qstring("override_zoom"));
    enc.write_null();
    s.field(qstring("velocity"), vector<int, 2>{1, 1});
    s.field(qstring("camera_interpolation"), 7);
    s.write_field_name(qstring("focus_points"));
    enc.begin_array();
    enc.begin_array();
    s.field(qstring("focus_entity"), gc_ptr<entity>());
    s.field(qstring("focus_point"), vector<int, 2>{40, 48});
    s.field(qstring("zone_id"), qstring("a"));
    s.field(qstring("weight"), 3);
    s.field(qstring("max_weight"), 9);
    enc.end_array();
    enc.end_array();
    enc.end_array();
    s.finish();
  }
  camera c;
  c.min_zoom_level = 5;
  c.add_snap_effect({1, 1}, 1);
  read_camera(c, stream);
  EXPECT_EQ(c.zoom_factor, 2048);
  EXPECT_EQ(c.min_zoom_level, 0);
  EXPECT_FALSE(c.override_zoom);
  EXPECT_EQ(c.effects.size(), 1u);  // no "effects": the list stays
  ASSERT_EQ(c.focus_points.size(), 1u);
  EXPECT_EQ(c.focus_points[0].focus_point, (vector<int, 2>{40, 48}));
  EXPECT_EQ(c.focus_points[0].prev_focus_point, (vector<int, 2>{0, 0}));
  EXPECT_EQ(c.focus_points[0].weight, 3);

  // A damaged record fails cleanly.
  camera d;
  EXPECT_NE(test::failure_of([&] { read_camera(d, stream.substr(0, stream.size() / 2)); }), "");
}

// Saved games are outside input: damaged records (bytes changed, cut short) fail with an error or
// read into some camera, and the camera then updates and draws without crashing.
TEST_F(camera_test, DamagedRecordsNeverCrash) {
  auto e = test::make_entity({300, 300});
  e->enter_level(level);
  tick();
  cam.scroll_to(vector<int, 2>{2048, 2048}, 0);
  cam.scroll_to(e, -1);
  cam.add_secondary_focus(e);
  cam.add_snap_effect({5, 6}, 3);
  std::string good;
  {
    serializer s(good, "test", serializer::binary_mode);
    cam.serialize(s);
    s.finish();
  }
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int read_ok = 0;
  for (int round = 0; round < 600; ++round) {
    std::string bad = good;
    const int changes = 1 + static_cast<int>(next() % 4);
    for (int k = 0; k < changes; ++k) bad[next() % bad.size()] = static_cast<char>(next() & 0xFF);
    if (round % 5 == 0) bad.resize(next() % bad.size());
    camera c;
    bool ok = true;
    try {
      read_camera(c, bad);
    } catch (const std::exception&) {
      ok = false;
    } catch (const boost::exception&) {
      ok = false;
    }
    if (!ok) continue;
    ++read_ok;
    camera_game.instant = (round % 2) == 0;
    c.update(display);
    c.get_view();
    c.focus_position(128);
  }
  EXPECT_GT(read_ok, 0);
}

}  // namespace
}  // namespace fenmoor::tallow
