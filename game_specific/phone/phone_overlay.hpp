#pragma once
// The phone: an overlay that shows the picture of a mobile phone over the game, twelve keys under a
// 640 x 480 screen, and on that screen the current app (app.hpp).
//
// Everything is placed in phone coordinates, the pixels of the picture "phone.2" with the origin at
// its top-left corner; the picture is drawn at scale 1/2 centred on the screen. Key i sits in column
// i mod 3 and row i div 3; its hit rectangle is x in [32 + 224c, 224 + 224c), y in [528 + 128r,
// 624 + 128r). The app screen's top-left corner is at (32, 32).
//
// Each tick the phone turns the left mouse button into a key press (a key is pressed only by a
// click that starts on it; sliding off releases it, sliding back presses it again), writes the
// keypad masks into the app, runs the app once and switches apps or closes as the app answers.
// While open it takes the input and its music is the current app's.
//
// Saved fields: the image overlay's, then "current_app" and "apps" ([name, app] pairs). The key
// state is not saved.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "game_specific/phone/app.hpp"
#include "util/box.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/text_block.hpp"

namespace fenmoor::tallow {

class phone_overlay : public image_overlay {
public:
  // The picture "phone.2" centred at full opacity, scale 1/2, showing a new home menu ("menu").
  phone_overlay();
  // Fails through the deserializer when the fields are out of order or the current app is null.
  explicit phone_overlay(deserializer& in);
  ~phone_overlay() override;

  void serialize(serializer& out) const override;
  void visit_references(reference_visitor visitor) override;

  // One tick (see above); true when the phone closes.
  bool update() override;
  void draw(glasswing::draw_context context) override;
  bool takes_input() override;
  // Always engaged: the current app's music (empty for silence).
  std::optional<qstring> music() override;

  // One key of the keypad, lit while its action is held by a device or the mouse holds it.
  void draw_key(const glasswing::draw_context& phone, int column, int row, int action, const istring& label);
  // The laid-out label of key i, made again only when its text or the UI text format changed
  // (laying the twelve labels out anew made up most of a frame).
  text_block& key_label(int key, const istring& label);
  // The mouse position in phone coordinates.
  vector<int, 2> mouse_in_phone() const;
  // The current app's hint, in a hint box right of the phone's screen; the screen's context.
  void draw_app_hint(const glasswing::draw_context& screen);

  gc_ptr<app> current_app;
  // Apps by name, consulted first when switching; filled only by loading.
  std::unordered_map<qstring, gc_ptr<app>> apps;
  // The key on which the left button went down and is still held; -1 for none.
  std::int32_t pressed_key = -1;
  // The pointer is on pressed_key with the button held in this tick.
  bool key_down = false;
  // key_down became true in this tick.
  bool key_pressed = false;

private:
  struct cached_label {
    qstring text;
    text_format format;
    text_block block;
  };
  std::array<std::optional<cached_label>, 12> labels_;
  std::optional<cached_label> hint_;
};

// The key geometry and actions (the action 14 stands for none).
inline constexpr int phone_key_count = 12;
inline constexpr int phone_no_action = 14;
int phone_key_action(int key);
box<int, 2> phone_key_box(int key);

// ---- What the game's script commands call ----

// "open_phone": a new phone appended to the overlay list (a second call opens a second phone).
gc_ptr<phone_overlay> open_phone();
// "play_ringtone": plays "ringtones/" + the game variable "ringtone" (a string; anything else fails
// with the script type error), not exclusive.
void play_ringtone();

}  // namespace fenmoor::tallow
