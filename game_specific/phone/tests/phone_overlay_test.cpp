// The phone overlay: the keypad driven by synthetic SDL mouse and key events through the input
// system, app switching and closing, music, saving, and pictures of the phone for a person to look at.

#include <boost/container/throw_exception.hpp>
#include <gtest/gtest.h>

#include <boost/exception/all.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "core/serialization/serializer.hpp"
#include "game_specific/pexil/game.hpp"
#include "game_specific/phone/tests/phone_fixture.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/tests/counting_action.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/level/tests/demo_view_level.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow {
namespace {

using testing::tick_input;

// Records the keypad masks the phone hands it and answers what the test says.
class probe_app : public app {
public:
  qstring update() override {
    held.push_back(keypad_held);
    pressed.push_back(keypad_pressed);
    return answer;
  }
  void draw(const glasswing::draw_context&) override {}
  std::vector<std::uint32_t> held, pressed;
  qstring answer;
};

// Counts its runs; ends the chain.
using test::counting_action;

class phone_overlay_test : public testing::phone_test {
protected:
  gc_ptr<phone_overlay> phone_with_probe() {
    const gc_ptr<phone_overlay> phone = gc_new<phone_overlay>();
    probe = gc_new<probe_app>();
    phone->current_app = probe;
    return phone;
  }
  gc_ptr<probe_app> probe;
};

std::uint32_t pixel_at(const glasswing::bitmap& b, int x, int y) { return b.data()->pixels(x, y) & 0xffffff; }

std::string read_failure(const std::string& stream) {
  return test::failure_of([&] { testing::read_stream(stream); });
}

// ---------------------------------------------------------------------------------------------
// The keypad

TEST_F(phone_overlay_test, OpeningShowsTheMenuAtFullOpacityAndTakesTheInput) {
  const gc_ptr<phone_overlay> phone = open_phone();
  EXPECT_EQ(overlays().size(), 1u);
  EXPECT_TRUE(overlay_takes_input());
  EXPECT_EQ(phone->name, qstring("phone.2"));
  EXPECT_EQ(phone->ticks, 1024);
  EXPECT_EQ(phone->lifetime, 0xffffff);
  EXPECT_EQ(phone->scale, boost::rational<int>(1, 2));
  EXPECT_NE(dynamic_cast<menu_app*>(phone->current_app.get()), nullptr);
  EXPECT_EQ(phone->pressed_key, -1);
  // A second command opens a second phone.
  open_phone();
  EXPECT_EQ(overlays().size(), 2u);
  // The picture is big enough for the keypad.
  phone->render();
  EXPECT_GE(phone->bitmap.width(), 704);
  EXPECT_GE(phone->bitmap.height(), 1040);
}

TEST_F(phone_overlay_test, EachKeySendsItsActionBitAndTheClipCentreIsThePictureCentre) {
  const std::uint32_t bits[phone_key_count] = {0x800, 0x4, 0x1000, 0x1, 0, 0x2, 0, 0x8, 0, 0, 0, 0};
  for (int key = 0; key < phone_key_count; ++key) {
    const gc_ptr<phone_overlay> phone = phone_with_probe();
    EXPECT_FALSE(tick(*phone, {key_centre(key), true, true, {}}));
    EXPECT_EQ(probe->held.back(), bits[key]) << key;
    EXPECT_EQ(probe->pressed.back(), bits[key]) << key;
    // Keys without an action still light up under the mouse.
    EXPECT_TRUE(phone->key_down) << key;
    EXPECT_EQ(phone->pressed_key, key);
  }
  // The hit rectangles' edges: inclusive at the low end, exclusive at the high end.
  EXPECT_EQ(phone_key_box(4), (box<int, 2>{{256, 656}, {448, 752}}));

  const gc_ptr<phone_overlay> phone = phone_with_probe();
  phone->render();
  input_sys::mouse_position = canvas_size.floor_half();
  EXPECT_EQ(phone->mouse_in_phone(), (vector<int, 2>{352, 520}));
}

TEST_F(phone_overlay_test, HoldingSlidingAndReleasingTheButton) {
  const vector<int, 2> up = key_centre(1), off = {700, 300};
  const gc_ptr<phone_overlay> phone = phone_with_probe();
  // A click released within the tick sends nothing and lights nothing.
  tick(*phone, {up, true, false, {}});
  EXPECT_EQ(probe->held.back(), 0u);
  EXPECT_EQ(phone->pressed_key, -1);
  tick(*phone, {off, false, false, {}});

  // Held on "2": pressed in the first tick only, held in every tick.
  tick(*phone, {up, true, true, {}});
  tick(*phone, {up, false, true, {}});
  tick(*phone, {up, false, true, {}});
  EXPECT_EQ(probe->pressed, (std::vector<std::uint32_t>{0, 0, 0x4, 0, 0}));
  EXPECT_EQ(probe->held, (std::vector<std::uint32_t>{0, 0, 0x4, 0x4, 0x4}));
  // Sliding off goes dark; sliding back presses again.
  tick(*phone, {off, false, true, {}});
  EXPECT_FALSE(phone->key_down);
  tick(*phone, {up, false, true, {}});
  EXPECT_EQ(probe->pressed.back(), 0x4u);
  // Released: the key is free again.
  tick(*phone, {up, false, false, {}});
  EXPECT_EQ(phone->pressed_key, -1);

  // A press that starts outside the keys never presses one.
  tick(*phone, {off, true, true, {}});
  tick(*phone, {up, false, true, {}});
  EXPECT_EQ(probe->held.back(), 0u);
  EXPECT_FALSE(phone->key_down);
}

TEST_F(phone_overlay_test, KeyboardYesAndAClickOnOkInOneTickAreOnePress) {
  const gc_ptr<phone_overlay> phone = gc_new<phone_overlay>();
  phone->current_app = create_app(qstring("number_incrementor"));
  tick(*phone, {key_centre(0), true, true, {SDL_SCANCODE_Z}});
  EXPECT_EQ(get_game_var(qstring("number_incrementor_state")).to_int(), 1);
  // The press is not consumed: the input system still has it for other readers.
  EXPECT_TRUE(input_sys::yes_pressed());
}

TEST_F(phone_overlay_test, KeyboardAndPadLightTheKeyOfTheirAction) {
  const gc_ptr<phone_overlay> phone = phone_with_probe();
  // A point on the face of the up key, away from its label.
  const auto face = [&] {
    canvas_.data()->pixels.fill(0);
    phone->draw(glasswing::draw_context(canvas_));
    const vector<int, 2> p = screen_point(*phone, key_centre(1) + vector<int, 2>{60, 30});
    return pixel_at(canvas_, p.x, p.y);
  };
  constexpr std::uint32_t lit = 0x78beff, dark = 0x969ba5;
  tick(*phone, {{700, 300}, false, false, {SDL_SCANCODE_UP}});
  EXPECT_EQ(face(), lit);
  EXPECT_EQ(probe->held.back(), 0u);  // the app reads devices itself
  tick(*phone);
  EXPECT_EQ(face(), dark);

  input_sys::testing::add_test_pad();
  input_sys::testing::push(input_sys::testing::hat_event(3, 0, 1));  // the d-pad's up
  tick(*phone);
  EXPECT_EQ(face(), lit);
  input_sys::testing::push(input_sys::testing::hat_event(3, 0, 0));
  tick(*phone);
  EXPECT_EQ(face(), dark);
}

// ---------------------------------------------------------------------------------------------
// Apps

TEST_F(phone_overlay_test, SwitchingClosingAndMusic) {
  const gc_ptr<phone_overlay> phone = phone_with_probe();
  EXPECT_EQ(*phone->music(), qstring());
  // A registered name switches in the same tick; the new app first runs in the next.
  probe->answer = qstring("pexil");
  EXPECT_FALSE(tick(*phone));
  ASSERT_NE(dynamic_cast<pexil::pexil_app*>(phone->current_app.get()), nullptr);
  EXPECT_EQ(*phone->music(), qstring("pexil:default"));
  EXPECT_TRUE(phone->apps.empty());
  // A name in the table wins over the registry.
  const gc_ptr<probe_app> kept = gc_new<probe_app>();
  phone->apps.emplace(qstring("menu"), kept);
  phone->current_app = probe;
  probe->answer = qstring("menu");
  tick(*phone);
  EXPECT_EQ(phone->current_app, kept);
  // "quit" and a name without an app close the phone.
  kept->answer = qstring("quit");
  EXPECT_TRUE(tick(*phone));
  kept->answer = qstring("no_such_app");
  EXPECT_TRUE(tick(*phone));
  EXPECT_EQ(phone->current_app, nullptr);
}

TEST_F(phone_overlay_test, CallRunsTheLevelsHandlerOnceAndClosesTheNextTick) {
  const gc_ptr<level> current = gc_new<level>(qstring("phone_test_level"));
  const gc_ptr<counting_action> handler = gc_new<counting_action>();
  current->event_table.handlers[qstring("phone_call")].chain = handler;
  game::current_level = current;

  const gc_ptr<phone_overlay> phone = open_phone();
  EXPECT_FALSE(tick(*phone, {key_centre(0), true, true, {}}));  // OK on "Call"
  EXPECT_NE(dynamic_cast<call_app*>(phone->current_app.get()), nullptr);
  EXPECT_EQ(handler->runs, 0);
  EXPECT_TRUE(tick(*phone));
  EXPECT_EQ(handler->runs, 1);

  // A level without a handler: nothing runs and the phone still closes.
  game::current_level = gc_new<level>(qstring("phone_test_level_2"));
  const gc_ptr<phone_overlay> again = open_phone();
  tick(*again, {{0, 0}, false, false, {SDL_SCANCODE_Z}});
  EXPECT_TRUE(tick(*again));
  EXPECT_EQ(handler->runs, 1);
  level_registry().erase(qstring("phone_test_level"));
  level_registry().erase(qstring("phone_test_level_2"));
}

// The script commands reach the phone through the game's command table; the game's reset forgets
// the messages.
TEST_F(phone_overlay_test, ScriptCommandsReachThePhone) {
  const auto run = [](const char* name, const quillon::argument_list& args) {
    return game::execute_system_command(qstring(name), args, nullptr);
  };
  EXPECT_TRUE(run("open_phone", {}));
  EXPECT_EQ(overlays().size(), 1u);
  EXPECT_THROW(run("add_text_message", quillon::argument_list(quillon::value("only"))),
               boost::container::out_of_range);  // "vector::at out of range"
  quillon::argument_list message;
  message.push_back(quillon::value("Mum"));
  message.push_back(quillon::value("Supper is ready."));
  EXPECT_TRUE(run("add_text_message", message));
  ASSERT_EQ(phone_messages().size(), 1u);
  EXPECT_EQ(phone_messages()[0].text.key().text(), "Supper is ready.");
  game::reset();
  EXPECT_TRUE(phone_messages().empty());
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(phone_overlay_test, SavedPhonesRoundTripOnEachApp) {
  for (const char* name : {"menu", "call", "number_incrementor", "ringtone", "pexil", "messaging"}) {
    const gc_ptr<phone_overlay> phone = gc_new<phone_overlay>();
    phone->current_app = std::string(name) == "messaging" ? gc_new<messaging_app>() : create_app(qstring(name));
    phone->apps.emplace(qstring("ringtone"), create_app(qstring("ringtone")));
    if (auto* menu = dynamic_cast<menu_app*>(phone->current_app.get())) menu->selection = 2;
    if (auto* tones = dynamic_cast<ringtone_app*>(phone->current_app.get())) tones->selection = 1;
    phone->pos = {3, -4};
    for (int mode : {serializer::text_mode, serializer::binary_mode}) {
      const std::string stream = testing::write_stream(phone, mode);
      const gc_ptr<phone_overlay> back(testing::read_stream(stream));
      ASSERT_NE(back, nullptr) << name;
      EXPECT_EQ(testing::write_stream(back, mode), stream) << name;
      EXPECT_EQ(typeid(*back->current_app), typeid(*phone->current_app)) << name;
      EXPECT_EQ(back->apps.size(), 1u);
      EXPECT_EQ(back->pressed_key, -1);
      EXPECT_EQ(back->pos, (vector<int, 2>{3, -4}));
    }
  }
}

TEST_F(phone_overlay_test, TheOverlayListSavesTheOpenPhoneAndItsMusicWish) {
  const gc_ptr<phone_overlay> phone = open_phone();
  // Engaged with the empty name: the menu wants silence.
  EXPECT_EQ(overlay_music(), std::optional<qstring>(qstring()));
  phone->current_app = create_app(qstring("pexil"));
  std::string out;
  {
    serializer s(out, "test", serializer::binary_mode);
    write_overlays(s);
    s.finish();
  }
  clear_overlays();
  deserializer d(out, qstring("test"), "overlays");
  read_overlays(d);
  d.finish();
  ASSERT_EQ(overlays().size(), 1u);
  EXPECT_NE(dynamic_cast<phone_overlay*>(overlays()[0].get()), nullptr);
  EXPECT_EQ(overlay_music(), std::optional<qstring>(qstring("pexil:default")));
  EXPECT_TRUE(overlay_takes_input());
}

TEST_F(phone_overlay_test, DamagedSavedPhonesFailCleanly) {
  const gc_ptr<phone_overlay> phone = gc_new<phone_overlay>();
  phone->apps.emplace(qstring("menu"), create_app(qstring("menu")));
  const std::string text = testing::write_stream(phone, serializer::text_mode);
  ASSERT_NE(text.find(":apps "), std::string::npos) << text;

  // Fields out of order.
  std::string swapped = text;
  const std::size_t name_at = swapped.find(":name ");
  swapped.replace(name_at, 6, ":nome ");
  EXPECT_EQ(read_failure(swapped).find("unexpected field name: got nome; expected name") != std::string::npos, true)
      << read_failure(swapped);

  // Bounded mutation of both encodings: no crash, no sanitizer report.
  const test::mutated_reads r =
      test::read_mutated_streams({text, testing::write_stream(phone, serializer::binary_mode)}, 46, 800);
  EXPECT_GT(r.read, 0);
  EXPECT_GT(r.refused, 0);
}

// ---------------------------------------------------------------------------------------------
// Pictures

// The demo level as the game shows it behind the phone.
class demo_level_host : public world_host {
public:
  gc_ptr<level_state> current_level() const override { return level; }
  qstring active_zone() const override { return qstring("valley"); }
  bool is_playing() const override { return true; }
  box<int, 2> camera_view() const override { return {}; }
  std::vector<qstring> camera_focus_zones() const override { return {qstring("cave")}; }
  gc_ptr<level_state> level;
};

TEST_F(phone_overlay_test, PicturesOfTheMenuAndTheNumberToy) {
  demo_level_host host;
  host.level = demo_view::make_level(VELLORAN_SOURCE_DIR);
  set_world_host(&host);
  for (const auto& [name, v] : {std::pair{"brightness", 255}, {"base_ambient_light", 0}, {"water_level", 700 * 8}})
    get_game_var(qstring(name)) = quillon::value(v);
  camera::view view;
  view.visible = {{300 * 256, 200 * 256}, {1580 * 256, 920 * 256}};
  view.view_min = view.visible.min;
  view.view_max = view.visible.max;

  const gc_ptr<phone_overlay> phone = gc_new<phone_overlay>();
  const auto draw = [&] {
    draw_level_view(*host.level, view);
    phone->draw(glasswing::draw_context(canvas_));
  };
  // "2" held by the mouse: the key is lit (the pressed sprite's blue face), "5" beside it is not.
  tick(*phone, {key_centre(1), true, true, {}});
  draw();
  EXPECT_TRUE(testing::write_png(canvas_, "phone_menu.png"));
  const vector<int, 2> lit = screen_point(*phone, key_centre(1) + vector<int, 2>{60, 30});
  const vector<int, 2> dark = screen_point(*phone, key_centre(4) + vector<int, 2>{60, 30});
  EXPECT_EQ(pixel_at(canvas_, lit.x, lit.y), 0x78beffu);
  EXPECT_EQ(pixel_at(canvas_, dark.x, dark.y), 0x969ba5u);
  // Up moved the menu from its first row to its last, which is on the yellow bar.
  const vector<int, 2> bar = screen_point(*phone, {32 + 600, 32 + 64 * 3 + 32 + 4});
  EXPECT_EQ(pixel_at(canvas_, bar.x, bar.y), 0xffff00u);
  // The key labels kept from frame to frame draw the same picture as labels made afresh.
  const gc_ptr<phone_overlay> fresh = gc_new<phone_overlay>();
  fresh->pressed_key = phone->pressed_key;
  fresh->key_down = phone->key_down;
  fresh->current_app = phone->current_app;
  const auto picture = [&](phone_overlay& p) {
    canvas_.data()->pixels.fill(0);
    p.draw(glasswing::draw_context(canvas_));
    return canvas_.data()->pixels;
  };
  const glasswing::pixel_array kept = picture(*phone);
  EXPECT_TRUE(picture(*fresh) == kept);

  get_game_var(qstring("number_incrementor_state")) = quillon::value(665);
  phone->current_app = create_app(qstring("number_incrementor"));
  tick(*phone);  // the button goes up
  tick(*phone, {key_centre(0), true, true, {}});
  draw();
  EXPECT_TRUE(testing::write_png(canvas_, "phone_number.png"));
  // The screen is black with red text for 666.
  int red = 0;
  const vector<int, 2> from = screen_point(*phone, {32, 32}), to = screen_point(*phone, {672, 512});
  for (int y = from.y; y < to.y; ++y)
    for (int x = from.x; x < to.x; ++x)
      if (pixel_at(canvas_, x, y) == 0xff1b00u) ++red;
  EXPECT_GT(red, 50);
  set_world_host(nullptr);
}

// A game of the arcade standing paused (each of its levels starts so) names, beside the phone, the
// key that starts it: the arcade's own "Paused" box does not. In the attract demo and once the game
// runs, nothing shows there.
TEST_F(phone_overlay_test, APausedArcadeGameNamesTheKeyThatStartsItBesideThePhone) {
  // The game's achievements are the game's business, not this test's.
  pexil::set_services({[](const qstring&) {}, [](const qstring&, std::int32_t) {}});
  const gc_ptr<phone_overlay> phone = open_phone();
  const gc_ptr<pexil::pexil_app> game = gc_new<pexil::pexil_app>();
  phone->current_app = game;
  // Pixels drawn right of the phone's picture (1280 x 720, the phone 352 wide in the middle).
  const auto beside = [&](const char* picture) {
    glasswing::bitmap screen(1280, 720);
    screen.data()->allocate_pixels();
    phone->draw(glasswing::draw_context(screen));
    if (picture) {
      EXPECT_TRUE(testing::write_png(screen, picture));
    }
    int n = 0;
    for (int y = 0; y < 720; ++y)
      for (int x = 830; x < 1280; ++x) n += (screen.data()->pixels(x, y) & 0xffffff) != 0;
    return n;
  };
  constexpr std::uint32_t yes = 1u << 11;
  EXPECT_TRUE(game->hint().key().empty());
  EXPECT_EQ(beside(nullptr), 0) << "the attract demo";
  for (int i = 0; i < 3; ++i) game->update(0, yes);  // the title menu, "Play game", the first section
  ASSERT_EQ(game->window, pexil::screen_playing);
  ASSERT_TRUE(game->game_paused);
  EXPECT_NE(game->hint().key().text().find("<yes>"), std::string::npos);
  EXPECT_GT(beside("phone_pexil_paused.png"), 500);
  game->update(0, yes);
  ASSERT_FALSE(game->game_paused);
  EXPECT_TRUE(game->hint().key().empty());
  EXPECT_EQ(beside(nullptr), 0) << "the game running";
  pexil::set_services(pexil::default_services());
}

}  // namespace
}  // namespace fenmoor::tallow
