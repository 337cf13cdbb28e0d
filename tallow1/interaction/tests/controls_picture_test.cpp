#include "tallow1/interaction/controls_picture.hpp"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/make_shared.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/input_channel.hpp"
#include "tallow1/interaction/input_labels.hpp"
#include "tallow1/interaction/key_cap.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/test_helpers.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "tallow1/interaction/ui_sprites.hpp"
#include "util/error.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::input_sys {
namespace {

// What the game-pad picture was asked to draw.
struct pad_drawing {
  int calls = 0;
  std::uint64_t layers = 0;
  vector<float, 2> translation{};
};
pad_drawing pad_drawn;

void record_pad(const qstring& sprite, const qstring&, int, vector<int, 2>, std::uint64_t layers) {
  EXPECT_EQ(sprite.text(), "xbox_controller");
  ++pad_drawn.calls;
  pad_drawn.layers = layers;
  pad_drawn.translation = glasswing::current_draw_context().translation;
}

using tallow::testing::pixel_at;

// The middle of a key of the demo layout.
vector<int, 2> key_centre(SDL_Scancode key) {
  const box<int, 2>& r = keyboard_layout().at(key);
  return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
}

int labels_width(const controls_plan& plan) {
  int w = 0;
  for (const control_label& l : plan.labels) w += l.render().width();
  return w;
}

control_label cap(const std::string& text, std::uint32_t color = requested_key_color) {
  control_label l;
  l.text = text;
  l.color = color;
  return l;
}

control_label frame(const char* sprite, const char* animation, int direction) {
  control_label l;
  l.kind = control_label::kind_t::sprite;
  l.sprite = qstring(sprite);
  l.animation = qstring(animation);
  l.direction = direction;
  return l;
}

void expect_at_layout_file(const parse_error& e) {
  const std::string* file = boost::get_error_info<file_name_info>(e);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "keyboard_layout.txt");
}

constexpr std::int32_t bit(int a) { return std::int32_t{1} << a; }

class controls_picture_test : public ::testing::Test {
protected:
  void SetUp() override {
    clear_keyboard_layout_for_testing();
    set_sprite_cache(&sprites_);
    previous_drawer_ = ui_sprite_drawer;
    ui_sprite_drawer = &record_pad;
    pad_drawn = {};
    log_.clear();
  }
  void TearDown() override {
    ui_sprite_drawer = previous_drawer_;
    set_sprite_cache(nullptr);
    sprites_.clear();
    clear_keyboard_layout_for_testing();
  }

  // A pad under id 3, made the player's device, whose mapping sends joystick button 0 to the south
  // button, hat 0 up to the d-pad and axes 0 and 1 to the left stick; it has no rows for defend,
  // attack, inventory, menu or help, so the keyboard answers for those.
  void use_pad() {
    testing::add_test_pad();
    player_devices = {3};
  }

  // Binds an action of the keyboard (or of the pad) to a channel, as the configuration would.
  static void bind(const char* device, int a, raw_input_channel c) { configured_bindings[qstring(device)][a] = c; }

  // Points the project path at a folder holding only this keyboard layout (none when null).
  void use_layout_file(const char* text) {
    const std::filesystem::path file = layout_folder_.path() / "keyboard_layout.txt";
    if (text)
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    else
      std::filesystem::remove(file);
    fs::set_project_path(fs::native_path(layout_folder_.path()));
  }

  std::vector<std::string> errors() const { return testing::error_lines(log_); }

  tallow::testing::ui_data data_;
  // The demo data has no pad sprites: their labels come out empty.
  resource_cache sprites_{fs::project_path()};
  fs::testing::temp_folder layout_folder_;
  fenmoor::testing::recording_logger log_;
  ui_sprite_draw_function previous_drawer_ = nullptr;
};

TEST_F(controls_picture_test, KeyboardPlayerWithJumpRequested) {
  const controls_plan plan = plan_controls_picture(bit(jump));
  EXPECT_TRUE(plan.keyboard_shown);
  EXPECT_FALSE(plan.gamepad_shown);
  EXPECT_EQ(plan.labels, std::vector<control_label>{cap("Z")});
  // The ten keys in force: jump's white, the other nine grey.
  const std::unordered_map<std::int32_t, std::uint32_t> expected{
      {SDL_SCANCODE_LEFT, bound_key_color},   {SDL_SCANCODE_RIGHT, bound_key_color},
      {SDL_SCANCODE_UP, bound_key_color},     {SDL_SCANCODE_DOWN, bound_key_color},
      {SDL_SCANCODE_Z, requested_key_color},  {SDL_SCANCODE_X, bound_key_color},
      {SDL_SCANCODE_C, bound_key_color},      {SDL_SCANCODE_V, bound_key_color},
      {SDL_SCANCODE_ESCAPE, bound_key_color}, {SDL_SCANCODE_F1, bound_key_color}};
  EXPECT_EQ(plan.key_colors, expected);

  const glasswing::bitmap picture = controls_picture(bit(jump));
  const glasswing::bitmap z_cap = key_cap_bitmap("Z", requested_key_color);
  ASSERT_EQ(picture.width(), std::max(keyboard_area_width, z_cap.width()));
  ASSERT_EQ(picture.height(), keyboard_area_height + z_cap.height());
  const int shift = (picture.width() - keyboard_area_width) / 2;
  const auto key = [&](SDL_Scancode k) {
    const vector<int, 2> c = key_centre(k);
    return pixel_at(picture, c.x + shift, c.y);
  };
  EXPECT_EQ(key(SDL_SCANCODE_Z), requested_key_color);
  for (const SDL_Scancode k : {SDL_SCANCODE_LEFT, SDL_SCANCODE_X, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_F1})
    EXPECT_EQ(key(k), bound_key_color) << k;
  for (const SDL_Scancode k : {SDL_SCANCODE_Q, SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN})
    EXPECT_EQ(key(k), unbound_key_color) << k;
  // The gap between keys stays clear, and the key cap is centred under the map.
  EXPECT_EQ(glasswing::alpha_of(pixel_at(picture, 0, 0)), 0);
  const int cap_left = (picture.width() - z_cap.width()) / 2;
  EXPECT_EQ(pixel_at(picture, cap_left + 1, keyboard_area_height + 1), 0xFFFFFFu) << "the cap's ring";
  EXPECT_EQ(pixel_at(picture, cap_left, keyboard_area_height), 0u) << "the cap's black edge";
  EXPECT_EQ(pad_drawn.calls, 0);
  EXPECT_TRUE(errors().empty());

  // For a person to look at: jump and attack on the demo keyboard.
  const glasswing::bitmap shown = controls_picture(bit(jump) | bit(attack));
  EXPECT_TRUE(tallow::testing::write_png(shown, "controls_picture.png"));
  std::cout << "picture: " << (std::filesystem::current_path() / "controls_picture.png").string() << "\n";
}

TEST_F(controls_picture_test, YesAndNoFollowTheCancelAction) {
  struct row {
    std::int32_t cancel, mask;
    SDL_Scancode white;
  };
  for (const row& r : {row{defend, bit(yes), SDL_SCANCODE_Z}, row{defend, bit(no), SDL_SCANCODE_X},
                       row{jump, bit(yes), SDL_SCANCODE_X}, row{jump, bit(no), SDL_SCANCODE_Z},
                       row{attack, bit(yes), SDL_SCANCODE_Z}, row{attack, bit(no), SDL_SCANCODE_C}}) {
    SCOPED_TRACE(std::to_string(r.cancel) + " " + std::to_string(r.mask));
    cancel_action = r.cancel;
    const controls_plan plan = plan_controls_picture(r.mask);
    ASSERT_EQ(plan.labels.size(), 1u);
    EXPECT_EQ(plan.labels[0].text, key_cap_text(r.white));
    int white = 0;
    for (const auto& [scancode, color] : plan.key_colors)
      if (color == requested_key_color) {
        EXPECT_EQ(scancode, r.white);
        ++white;
      }
    EXPECT_EQ(white, 1);
  }
  cancel_action = defend;
  EXPECT_EQ(expand_action_mask(bit(yes) | bit(no)), bit(yes) | bit(no) | bit(jump) | bit(defend));
}

TEST_F(controls_picture_test, SharedKeysTakeTheLastActionsColourButKeepTheirCaps) {
  // Help on Z too: the later, unrequested help turns jump's key grey, and jump's cap stays.
  bind("keyboard", help, {raw_key, 0, SDL_SCANCODE_Z, 0});
  controls_plan plan = plan_controls_picture(bit(jump));
  EXPECT_EQ(plan.key_colors.at(SDL_SCANCODE_Z), bound_key_color);
  EXPECT_EQ(plan.labels, std::vector<control_label>{cap("Z")});
  EXPECT_TRUE(plan.keyboard_shown);
  const glasswing::bitmap picture = controls_picture(bit(jump));
  const vector<int, 2> z = key_centre(SDL_SCANCODE_Z);
  EXPECT_EQ(pixel_at(picture, z.x + (picture.width() - keyboard_area_width) / 2, z.y), bound_key_color);

  // Both requested: white, and one cap for each action.
  plan = plan_controls_picture(bit(jump) | bit(help));
  EXPECT_EQ(plan.key_colors.at(SDL_SCANCODE_Z), requested_key_color);
  EXPECT_EQ(plan.labels, (std::vector<control_label>{cap("Z"), cap("Z")}));

  // A key-code binding is drawn as the key that produces the code; arrows show as arrows.
  bind("keyboard", attack, {key_code, 0, static_cast<std::int32_t>(SDLK_B), 0});
  plan = plan_controls_picture(bit(left) | bit(attack));
  EXPECT_EQ(plan.key_colors.at(SDL_SCANCODE_B), requested_key_color);
  EXPECT_FALSE(plan.key_colors.count(SDL_SCANCODE_C));
  EXPECT_EQ(plan.labels, (std::vector<control_label>{cap("\u2190"), cap("B")}));
}

TEST_F(controls_picture_test, NothingDrawableGivesTheEmptyPicture) {
  // None of these reads the layout: the project path holds none.
  use_layout_file(nullptr);
  for (const std::int32_t mask : {0, bit(unknown), bit(any), bit(20), std::int32_t(0x80000000u) | bit(13)}) {
    const glasswing::bitmap picture = controls_picture(mask);
    EXPECT_EQ(picture.width(), 0) << mask;
    EXPECT_EQ(picture.height(), 0) << mask;
    EXPECT_TRUE(plan_controls_picture(mask).labels.empty());
  }

  // Jump on a mouse button, attack on a joystick button that no pad mapping names.
  bind("keyboard", jump, {mouse_button, 0, 1, 0});
  auto stick = boost::make_shared<game_controller>();
  stick->id = 5;
  stick->name = qstring("stick");
  devices[5] = stick;
  player_devices = {5};
  bind("stick", attack, {joy_button, 0, 2, 0});
  const controls_plan plan = plan_controls_picture(bit(jump) | bit(attack));
  EXPECT_FALSE(plan.keyboard_shown);
  EXPECT_FALSE(plan.gamepad_shown);
  EXPECT_TRUE(plan.labels.empty());
  EXPECT_TRUE(controls_picture(bit(jump) | bit(attack)).empty());

  // No device at all: every lookup reports the missing binding and nothing is drawn.
  devices.clear();
  player_devices.clear();
  log_.clear();
  EXPECT_TRUE(controls_picture(bit(menu)).empty());
  const std::vector<std::string> logged = errors();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "No input mapping found for 'menu'"), 1);
  EXPECT_EQ(pad_drawn.calls, 0);
}

TEST_F(controls_picture_test, PadPlayerSeesTheControllerWithItsControlsLit) {
  use_pad();
  controls_plan plan = plan_controls_picture(bit(left) | bit(jump));
  EXPECT_FALSE(plan.keyboard_shown);
  EXPECT_TRUE(plan.gamepad_shown);
  EXPECT_EQ(plan.buttons, std::set<int>{SDL_GAMEPAD_BUTTON_SOUTH});
  EXPECT_EQ(plan.axes, (std::set<std::pair<int, int>>{{SDL_GAMEPAD_AXIS_LEFTX, -1}}));
  const input_label_t south = input_label(mapped_channel(jump));
  EXPECT_EQ(south.color, gamepad_label_color);
  EXPECT_EQ(plan.labels, (std::vector<control_label>{frame("joystick", "left", 1), cap(south.text, south.color)}));

  glasswing::bitmap picture = controls_picture(bit(left) | bit(jump));
  ASSERT_EQ(pad_drawn.calls, 1);
  EXPECT_EQ(pad_drawn.layers, 1u | (1u << 1) | (1u << 27));
  const int width = std::max(gamepad_area_width, labels_width(plan));
  EXPECT_EQ(picture.width(), width);
  EXPECT_EQ(pad_drawn.translation.x, static_cast<float>(width / 2));
  EXPECT_EQ(pad_drawn.translation.y, 0.0f);
  EXPECT_EQ(picture.height(), gamepad_area_height + key_cap_bitmap(south.text, south.color).height());

  // Other stick directions and the d-pad take their own pictures.
  struct row {
    int a;
    raw_input_channel bound;
    control_label label;
  };
  for (const row& r :
       {row{up, {}, frame("joystick", "up", 1)}, row{down, {joy_axis_step, 0, 1, 1}, frame("joystick", "down", 1)},
        row{right, {joy_axis_step, 0, 0, 1}, frame("joystick", "right", 1)},
        row{up, {joy_hat, 0, 0, 1}, frame("dpad", "up", 0)}}) {
    SCOPED_TRACE(r.label.animation.text());
    bind("pad", r.a, r.bound);
    plan = plan_controls_picture(bit(r.a));
    EXPECT_EQ(plan.labels, std::vector<control_label>{r.label});
    bind("pad", r.a, {});
  }

  // Attack is not on this pad: the keyboard answers for it and both parts are shown, the pad
  // beside the keyboard.
  pad_drawn = {};
  plan = plan_controls_picture(bit(jump) | bit(attack));
  EXPECT_TRUE(plan.keyboard_shown && plan.gamepad_shown);
  EXPECT_EQ(plan.key_colors.at(SDL_SCANCODE_C), requested_key_color);
  picture = controls_picture(bit(jump) | bit(attack));
  const int both = std::max(keyboard_area_width + gamepad_area_width, labels_width(plan));
  EXPECT_EQ(picture.width(), both);
  EXPECT_EQ(picture.height() - gamepad_area_height, key_cap_bitmap(south.text, south.color).height());
  EXPECT_EQ(pad_drawn.translation.x, static_cast<float>(both / 2 + gamepad_offset_beside_keyboard));
  const vector<int, 2> c = key_centre(SDL_SCANCODE_C);
  EXPECT_EQ(pixel_at(picture, c.x + (both - keyboard_area_width - gamepad_area_width) / 2, c.y), requested_key_color);

  // Unrequested pad controls are neither lit nor shown.
  pad_drawn = {};
  plan = plan_controls_picture(bit(attack));
  EXPECT_FALSE(plan.gamepad_shown);
  EXPECT_TRUE(plan.buttons.empty() && plan.axes.empty());
  controls_picture(bit(attack));
  EXPECT_EQ(pad_drawn.calls, 0);
}

// A hint shown again (or prepared at level entry) gets the picture drawn before, not drawn again;
// what changes the picture draws it anew: another plan (a rebinding), another keyboard layout.
TEST_F(controls_picture_test, TheSamePlanGivesThePictureDrawnBefore) {
  use_pad();
  const glasswing::bitmap first = controls_picture(bit(left) | bit(jump) | bit(attack));
  ASSERT_EQ(pad_drawn.calls, 1);
  const glasswing::bitmap again = controls_picture(bit(left) | bit(jump) | bit(attack));
  EXPECT_EQ(pad_drawn.calls, 1) << "not drawn again";
  EXPECT_EQ(again.data()->pixels, first.data()->pixels);

  bind("keyboard", attack, {raw_key, 0, SDL_SCANCODE_Q, 0});
  const glasswing::bitmap rebound = controls_picture(bit(left) | bit(jump) | bit(attack));
  EXPECT_EQ(pad_drawn.calls, 2);
  const int shift = (rebound.width() - keyboard_area_width - gamepad_area_width) / 2;
  const vector<int, 2> q = key_centre(SDL_SCANCODE_Q);
  EXPECT_EQ(pixel_at(rebound, q.x + shift, q.y), requested_key_color);

  clear_keyboard_layout_for_testing();
  const glasswing::bitmap relaid = controls_picture(bit(left) | bit(jump) | bit(attack));
  EXPECT_EQ(pad_drawn.calls, 3) << "drawn on the layout read again";
  EXPECT_EQ(relaid.data()->pixels, rebound.data()->pixels);
}

TEST_F(controls_picture_test, WideLabelRowCentresTheKeyboardOverIt) {
  const std::int32_t all = 0x3FF;
  const controls_plan plan = plan_controls_picture(all);
  ASSERT_EQ(plan.labels.size(), 10u);
  const int row = labels_width(plan);
  ASSERT_GT(row, keyboard_area_width) << "ten caps should be wider than the keyboard";
  const glasswing::bitmap picture = controls_picture(all);
  EXPECT_EQ(picture.width(), row);
  const int shift = (row - keyboard_area_width) / 2;
  for (const SDL_Scancode k : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_RIGHT}) {
    const box<int, 2>& r = keyboard_layout().at(k);
    EXPECT_EQ(pixel_at(picture, r.min.x + shift, r.min.y), requested_key_color) << k;
    EXPECT_EQ(pixel_at(picture, r.max.x - 1 + shift, r.max.y - 1), requested_key_color) << k;
  }
  // Left of the shifted map nothing is drawn in the top part.
  for (int x = 0; x < shift; ++x) EXPECT_EQ(glasswing::alpha_of(pixel_at(picture, x, 30)), 0) << x;
}

TEST_F(controls_picture_test, LayoutFileEntriesAndTheirFaults) {
  // Comments of every kind, a numbered name, a replaced entry, an unknown name and empty rectangles.
  const std::string text =
      "# keys\n"
      "Z 0 0 10 10 // first\n"
      "/* X 0 0 5 5 */\n"
      "_" +
      std::to_string(SDL_SCANCODE_Z) +
      " 20 0 30 -10\n"
      "NOPE 1 2 3 4\n"
      "X 40 0 40 10\n"
      "C -5 -5 50 70\n";
  use_layout_file(text.c_str());
  log_.clear();
  const keyboard_layout_map& layout = keyboard_layout();
  const keyboard_layout_map expected{{SDL_SCANCODE_Z, {{20, 0}, {30, -10}}},
                                     {SDL_SCANCODE_X, {{40, 0}, {40, 10}}},
                                     {SDL_SCANCODE_C, {{-5, -5}, {50, 70}}}};
  EXPECT_EQ(layout, expected);
  EXPECT_EQ(errors(), std::vector<std::string>{"Unrecognized scancode: 'NOPE'."});
  // Z and X have empty rectangles and draw nothing; C covers the whole area and is clipped to it.
  const glasswing::bitmap picture = controls_picture(bit(jump) | bit(defend));
  EXPECT_EQ(pixel_at(picture, 25, 5), bound_key_color) << "only C draws, grey (attack is not requested)";
  EXPECT_EQ(pixel_at(picture, 0, 0), bound_key_color);
}

TEST_F(controls_picture_test, MissingOrDamagedLayoutRaisesAndKeepsWhatWasRead) {
  use_layout_file(nullptr);
  EXPECT_THROW(controls_picture(bit(jump)), file_not_found);

  struct row {
    const char* text;
    std::size_t kept;
    int line;
  };
  for (const row& r :
       {row{"Z 0 0 10 10\nX 1 2 three 4\n", 1, 2}, row{"Z 0 0 10\n", 0, 1}, row{"Z 0 0 10 10\n\"X\" 0 0 1 1\n", 1, 2},
        row{"Z 0 0 10 4294967296\n", 0, 1}, row{"Z 0 0 10 10 X 1 2 3 -\n", 1, 1}}) {
    SCOPED_TRACE(r.text);
    clear_keyboard_layout_for_testing();
    use_layout_file(r.text);
    try {
      controls_picture(bit(jump));
      ADD_FAILURE() << "no error";
    } catch (const parse_error& e) {
      expect_at_layout_file(e);
      const int* line = boost::get_error_info<line_info>(e);
      ASSERT_TRUE(line);
      EXPECT_EQ(*line, r.line);
    }
    // What was read before the fault stays, and a layout that has entries is not read again.
    if (r.kept == 0)
      EXPECT_THROW(keyboard_layout(), parse_error);
    else
      EXPECT_EQ(keyboard_layout().size(), r.kept);
  }

  // An empty (or wholly unusable) file is read again on every call, so a fixed file is picked up.
  clear_keyboard_layout_for_testing();
  use_layout_file("# nothing yet\nNOPE 1 1 2 2\n");
  const glasswing::bitmap empty_map = controls_picture(bit(jump));
  EXPECT_EQ(empty_map.width(), keyboard_area_width);
  EXPECT_TRUE(keyboard_layout().empty());
  use_layout_file("Z 0 0 10 10\n");
  const glasswing::bitmap fixed = controls_picture(bit(jump));
  EXPECT_EQ(pixel_at(fixed, 5 + (fixed.width() - keyboard_area_width) / 2, 5), requested_key_color);
}

// Random damage to the demo layout either reads or fails with a parse error at the file; nothing
// else escapes, nothing crashes, and unknown names never enter the layout.
TEST_F(controls_picture_test, DamagedDemoLayoutsFailCleanly) {
  const std::string demo = fs::read_text(fs::project_path(), "keyboard_layout.txt");
  const std::string noise = "0123456789-+_/#*xZ \n\t\"'.{}";
  std::mt19937 random(1234);
  int failed = 0, read = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = demo;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text.erase(at, 1 + random() % 6);
          break;
        case 1:
          text.insert(at, 1, noise[random() % noise.size()]);
          break;
        case 2:
          text[at] = noise[random() % noise.size()];
          break;
        default:
          text.resize(at);
          break;
      }
    }
    keyboard_layout_map layout;
    try {
      parse_keyboard_layout(text, qstring("keyboard_layout.txt"), layout);
      ++read;
    } catch (const parse_error& e) {
      ++failed;
      expect_at_layout_file(e);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << ": " << e.what() << "\n" << text;
    }
    EXPECT_FALSE(layout.count(0)) << "a name that names no key is skipped";
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace fenmoor::tallow::input_sys
