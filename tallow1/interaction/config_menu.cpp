/*
 * Builds the settings menu, defines how its text rows and slider rows draw and react, and holds
 * the setters behind them. A row keeps no copy of its value: callbacks read the setting again on
 * each draw, and choosing a row or moving a knob calls a setter that changes the setting and
 * stores it. The two display rows are also compared with remembered_display_settings(), which
 * config_menu fills before the menu runs and toggle_full_screen refreshes after a successful
 * change. The force feedback row refers to a local variable of config_menu, so the menu has to run
 * inside that call.
 */
#include "tallow1/interaction/config_menu.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "audio/sound.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/display_confirmation.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_haptic.hpp"
#include "tallow1/interaction/input_setup.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "tallow1/interaction/ui_sprites.hpp"
#include "util/config.hpp"
#include "util/i18n/string_table.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

namespace {

// A slider fills this width exactly: the right rail starts at 224 + 280 = 504 and one more step of
// 8 ends at 512. A change here has to be matched in value_x and slider_span.
constexpr int item_width = 512;
// Room for the three knob pieces, which are drawn at y, y + 8 and y + 16.
constexpr int item_height = 24;
// Where the value (or the slider) starts, right of the item's left edge.
constexpr int value_x = 224;
// The span of the knob, from value_x.
constexpr int slider_span = 280;

// An istring as text in the current language (untranslated without a catalogue).
std::string shown_text(const istring& s) { return s(string_table_or_none()).text(); }

istring on_off(bool on) { return on ? istring("on") : istring("off"); }

// ---- What the items change ----

void toggle_setting(const char* key) { config::set_bool(key, !config::get_bool(key, false)); }

// Flips the mode on the live configuration and applies it. Saving comes after a successful apply,
// so a mode that fails is not stored, and the exception still reaches the caller.
void toggle_full_screen() {
  display_config& c = display_config::instance();
  c.load();
  // Copied after load(), so that a failure goes back to the loaded settings and not to older
  // values in memory.
  const display_config before = c;
  c.full_screen = c.full_screen ? 0 : 1;
  try {
    c.apply(false);
  } catch (...) {
    // The display could not take the new mode: reopen it as it was before reporting, so that
    // the player keeps a working display.
    c = before;
    c.apply(false);
    throw;
  }
  display_config::save();
  // The snapshot is what a refused driver change returns to. Left as it was, a later refusal would
  // undo this full screen change as well.
  display_snapshot() = c;
  // Makes the new mode the reference value, so that the row does not show it as differing.
  remember_display_settings();
}

// Volumes keep whole 1/256 steps of the slider's position.
int volume_of(float v) { return static_cast<int>(v * 256); }

// Moving the slider also switches disabled effects back on, even when the new position is 0. The
// stream pointer is tested before each use because there may be no ambiance stream; the volume is
// stored either way.
void set_sound_effect_volume(float v) {
  // The effects stream here is the ambiance, the one effects stream that keeps playing.
  if (!sound_effects_enabled) {
    sound_effects_enabled = true;
    if (ambiance_stream) ambiance_stream->set_volume(sound_effect_volume);
    config::set_bool("audio.effects", true);
  }
  sound_effect_volume = volume_of(v);
  if (ambiance_stream) ambiance_stream->set_volume(sound_effect_volume);
  config::set_int("audio.sound_effect_volume", sound_effect_volume);
}

void set_music_volume(float v) {
  if (!music_enabled) {
    music_enabled = true;
    if (music_stream) music_stream->set_volume(music_stream_volume());
    config::set_bool("audio.music", true);
  }
  music_volume = volume_of(v);
  // The stream gets the result of music_stream_volume(), not music_volume itself, so it is asked
  // again after the assignment above.
  if (music_stream) music_stream->set_volume(music_stream_volume());
  config::set_int("audio.music_volume", music_volume);
}

// Maps the slider's 0 to 1 onto a brightness of 0 to 4, the inverse of the 0.25 factor in the
// row's getter. The default position 0.25 is therefore brightness 1.
void set_brightness(float v) {
  display_config::instance().brightness = v * 4;
  display_config::save();
}

bool always() { return true; }

}  // namespace

// ---- settings_text ----

void settings_text::draw(const istring& text, std::uint32_t color, int x, int y) {
  // A settings_text keeps a single block, so one object should draw one text per frame; two
  // alternating texts would force a new layout on each draw.
  text_block& block = block_.get(text, normal_text_format(false, static_cast<int>(color)), false, {item_width, 0});
  glasswing::draw_context context = glasswing::current_draw_context();
  context.translate(vector<int, 2>{x, y});
  block.draw(context);
}

// ---- config_menu_item ----

config_menu_item::config_menu_item(const istring& l, text_callback v, text_callback r, std::function<void()> a,
                                   std::function<bool()> e)
    : label(l), value(std::move(v)), reference_value(std::move(r)), is_enabled(std::move(e)) {
  // The action belongs to the base class, so it cannot be set in this constructor's initialiser
  // list.
  action = std::move(a);
}

// Being disabled takes precedence over differing: a disabled row is grey even when its value is
// not the reference.
std::uint32_t config_menu_item::value_color(bool enabled, bool differs, int distance) {
  const bool selected = distance == 0;
  if (!enabled) return selected ? 0xC0C0C0 : 0x808080;
  if (differs) return selected ? 0xFF8F8F : 0xFF8000;
  return selected ? 0xFFFFFF : 0xFFC000;
}

void config_menu_item::draw(int x, int y, int distance) {
  const istring now = value();
  const istring reference = reference_value();
  // Compares the translated texts and not the underlying settings, so two values that read the
  // same count as equal.
  const bool differs = shown_text(now) != shown_text(reference);
  const std::uint32_t color = value_color(enabled(), differs, distance);
  istring shown = now;
  if (differs) {
    // With the value "on" and the reference "off" the row reads "on (off)".
    shown = istring(qstring("%s (%s)"));
    shown.add_argument(now).add_argument(reference);
  }
  label_text_.draw(label, color, x, y);
  value_text_.draw(shown, color, x + value_x, y);
}

int config_menu_item::width() const { return item_width; }
int config_menu_item::height() const { return item_height; }
bool config_menu_item::enabled() const { return is_enabled(); }

// ---- config_menu_slider ----

config_menu_slider::config_menu_slider(const istring& l, std::function<float()> get, std::function<void(float)> set,
                                       std::function<bool()> e, float d)
    : label(l), default_value(d), get_value(std::move(get)), set_value(std::move(set)), is_enabled(std::move(e)) {}

void config_menu_slider::draw(int x, int y, int distance) {
  label_text_.draw(label, plain_text_menu_item::label_color(enabled(), distance), x, y);
  const float v = get_value();
  const qstring sprite("slider");
  draw_ui_sprite(sprite, qstring("left_rail"), 0, {x + value_x, y + 8});
  // The middle pieces run from x + 232 to x + 496 in steps of 8, which closes the gap between the
  // end pieces at x + 224 and x + 504.
  for (int rx = x + value_x + 8; rx <= x + value_x + slider_span - 8; rx += 8)
    draw_ui_sprite(sprite, qstring("center_rail"), 0, {rx, y + 8});
  draw_ui_sprite(sprite, qstring("right_rail"), 0, {x + value_x + slider_span, y + 8});
  // A value of 0.5 puts the knob at x + 224 + 140 = x + 364.
  const int k = x + value_x + static_cast<int>(v * slider_span);
  draw_ui_sprite(sprite, qstring("top_slider"), 0, {k, y});
  draw_ui_sprite(sprite, qstring("center_slider"), 0, {k, y + 8});
  draw_ui_sprite(sprite, qstring("bottom_slider"), 0, {k, y + 16});
}

int config_menu_slider::width() const { return item_width; }
int config_menu_slider::height() const { return item_height; }
bool config_menu_slider::enabled() const { return is_enabled(); }

// Works from the value read back, which for volumes is a whole number of 1/256 steps. From 74/256,
// a step right gives 76.56, kept as 76, and a step left gives 71.44, kept as 71. The limits stop
// the value at 0 and 1.
bool config_menu_slider::handle_input() {
  const int horizontal = input_sys::horizontal_direction();
  if (horizontal > 0) set_value(std::min(get_value() + 0.01f, 1.0f));
  if (horizontal < 0) set_value(std::max(get_value() - 0.01f, 0.0f));
  // Tested after the directions, so the default wins when both are pressed in the same tick.
  if (input_sys::yes_pressed()) set_value(default_value);
  return false;
}

// Takes x from the item's left edge. 364 gives (364 - 224) / 280 = 0.5; anything left of the rail,
// the label included, gives 0, and anything beyond 504 gives 1.
void config_menu_slider::set_from_pointer(int x) {
  set_value(std::clamp(static_cast<float>(x - value_x) / slider_span, 0.0f, 1.0f));
}

bool config_menu_slider::mouse_pressed(vector<int, 2> position, int button) {
  if (button == 1) set_from_pointer(position.x);
  return false;
}

bool config_menu_slider::mouse_dragged(vector<int, 2> position, std::uint32_t held_buttons) {
  // Here the buttons are a mask, with the first button in bit 0, whereas mouse_pressed gets a
  // button number.
  if (held_buttons & 1) set_from_pointer(position.x);
  return false;
}

// ---- The menu ----

void config_menu() {
  menu m(16, item_width);
  m.add_action_item(istring(qstring("Configure Input")), [] { input_sys::show_input_setup(); });

  display_config& display = display_config::instance();
  display.load();
  // Snapshot and reference are both taken after load(), so that they hold the loaded settings.
  display_snapshot() = display;
  remember_display_settings();
  // Through these hooks, display changes reported by the input system reach the same snapshot and
  // reference values.
  install_display_settings_hooks();

  // Force feedback is switched for the length of this menu from its own copy of the setting.
  bool haptic = config::get_bool("haptic", true);

  const auto item = [&m](const char* label, config_menu_item::text_callback value,
                         config_menu_item::text_callback reference, std::function<void()> action) {
    m.add_item(std::make_shared<config_menu_item>(istring(label), std::move(value), std::move(reference),
                                                  std::move(action), &always));
  };
  // The value serves as its own reference, so these rows never show a difference. The callbacks
  // keep the key pointer and not a copy, so the key must outlive the menu; string literals do.
  const auto setting_item = [&item](const char* label, const char* key) {
    const auto value = [key] { return on_off(config::get_bool(key, false)); };
    item(label, value, value, [key] { toggle_setting(key); });
  };
  const auto slider = [&m](const char* label, std::function<float()> get, std::function<void(float)> set,
                           float default_value) {
    m.add_item(
        std::make_shared<config_menu_slider>(istring(label), std::move(get), std::move(set), &always, default_value));
  };

  item(
      "Driver:", [] { return istring(qstring(display_config::instance().driver)); },
      [] { return istring(qstring(remembered_display_settings().driver)); }, &confirm_display_driver);
  item(
      "Full screen:", [] { return on_off(display_config::instance().full_screen != 0); },
      [] { return on_off(remembered_display_settings().full_screen != 0); }, &toggle_full_screen);
  setting_item("Show fps:", "display.show_fps");
  setting_item("Dyslexic-friendly font:", "dyslexic-font");
  slider(
      "Brightness:", [] { return display_config::instance().brightness * 0.25f; }, &set_brightness, 0.25f);
  // A volume of 256 is the full slider, so the default 1.0 stores 256, and the music default 0.5
  // below stores 128.
  slider(
      "Sound Effects:", [] { return static_cast<float>(sound_effect_volume) / 256; }, &set_sound_effect_volume, 1.0f);
  slider(
      "Music:", [] { return static_cast<float>(music_volume) / 256; }, &set_music_volume, 0.5f);
  const auto haptic_value = [&haptic] { return on_off(haptic); };
  // Captures the local by reference, which holds because run_menu is called before this function
  // returns. The running flag and the stored setting are updated together with it.
  item("Force feedback:", haptic_value, haptic_value, [&haptic] {
    haptic = !haptic;
    input_sys::haptics_enabled = haptic;
    config::set_bool("haptic", haptic);
  });
  const auto achievements_value = [] { return achievements_shown() ? istring("show") : istring("hide"); };
  item("Achievements:", achievements_value, achievements_value, [] {
    // Flips the stored setting, taken as true when absent, and copies the result into the running
    // flag, so the two agree afterwards.
    achievements_show_flag() = !config::get_bool("achievements.show", true);
    config::set_bool("achievements.show", achievements_show_flag());
  });

  run_menu(m);
}

}  // namespace fenmoor::tallow
