#pragma once
// The settings menu: "Configure Input", toggles for the display and interface settings, sliders for
// brightness and the two volumes, and toggles for force feedback and the achievement
// announcements. Every change takes effect and is stored at once; only a change of the display
// driver asks for confirmation (display_confirmation.hpp). A value that differs from the settings
// in effect is shown as "value (reference)" in orange.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "tallow1/interaction/menu.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/i18n/istring.hpp"

namespace fenmoor::tallow {

// A settings text, drawn on every frame in the normal UI format. It is laid out again whenever what
// it shows changed (the text, its colour, or the font the "dyslexic-font" setting picks), and drawn
// from the same block otherwise: a window that stands still then presents the same picture again,
// and the loop lets it rest instead of drawing it on every tick.
class settings_text {
public:
  // With its top left at (x, y) of the current draw context.
  void draw(const istring& text, std::uint32_t color, int x, int y);

private:
  kept_text_block block_;
};

// A row "label  value": the label at the left, the value 224 units to the right, both evaluated on
// every draw so that a change of value or font shows at once. Choosing it runs the action.
class config_menu_item : public simple_menu_item {
public:
  using text_callback = std::function<istring()>;

  config_menu_item(const istring& label, text_callback value, text_callback reference_value,
                   std::function<void()> action, std::function<bool()> is_enabled);

  void draw(int x, int y, int distance) override;
  int width() const override;   // 512
  int height() const override;  // 24
  bool enabled() const override;

  // The text colour: by whether the item can be used, whether its value differs from the
  // reference, and whether it is selected (distance 0).
  static std::uint32_t value_color(bool enabled, bool differs, int distance);

  istring label;
  // The value in effect now, and the one to compare it with.
  text_callback value;
  text_callback reference_value;
  std::function<bool()> is_enabled;

private:
  settings_text label_text_;
  settings_text value_text_;
};

// A row "label  slider": a rail from 224 to 504 units right of the item's left edge with a knob at
// 224 + value * 280. Left and right move the value by 0.01 per tick, 'yes' restores the default,
// and a press or a drag with the first button sets it from the pointer's x.
class config_menu_slider : public menu_item {
public:
  config_menu_slider(const istring& label, std::function<float()> get_value, std::function<void(float)> set_value,
                     std::function<bool()> is_enabled, float default_value);

  void draw(int x, int y, int distance) override;
  int width() const override;   // 512
  int height() const override;  // 24
  // Always false: a slider never closes the menu.
  bool handle_input() override;
  bool enabled() const override;
  bool mouse_pressed(vector<int, 2> position, int button) override;
  bool mouse_dragged(vector<int, 2> position, std::uint32_t held_buttons) override;

  istring label;
  float default_value;
  // 0 to 1.
  std::function<float()> get_value;
  // Applies and stores the value.
  std::function<void(float)> set_value;
  std::function<bool()> is_enabled;

private:
  void set_from_pointer(int x);

  settings_text label_text_;
};

// Builds the settings menu and runs it as a pull-down menu until the player closes it.
void config_menu();

}  // namespace fenmoor::tallow
