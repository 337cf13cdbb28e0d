#pragma once
// The phone's home menu, the call app, the message reader and the list of received messages.
//
// Home menu ("menu"): rows "call", "ringtone", "number_incrementor", "pexil", each with the icon of
// that name from "bitmaps/app_icons" and the app's registered title; no leaves the phone, yes starts
// the selected app, up and down move the selection with wrap-around. Saved: "pos".
//
// Call ("call"): raises the current level's "phone_call" event in its first update and closes the
// phone. Saved: "pos" (always 0).
//
// Messaging (no app id: only a saved game restores it): a list of the senders; yes opens the
// selected message, no closes it or leaves the phone. Saved: "pos", "open". The selection is kept
// within the message list, which a saved game may pair with a shorter list.

#include <cstdint>
#include <vector>

#include "game_specific/phone/app.hpp"
#include "glasswing/bitmap.hpp"
#include "quillon/argument_list.hpp"
#include "tallow1/game/driver/text_messages.hpp"
#include "tallow1/interaction/text_block.hpp"

namespace fenmoor::tallow {

// A row of a phone list: the app or ringtone name, its title, icon and title text.
struct phone_list_entry {
  qstring name;
  istring title;
  glasswing::bitmap icon;
  text_block text;
};

// The icon of that name from the project's "bitmaps/app_icons" (the loader's errors pass through).
glasswing::bitmap load_app_icon(const char* name);
// The black screen with the yellow bar of the selected 64-high row and, for each row, the icon when
// `with_icon` says so and the title (black on the bar).
void draw_phone_list(const glasswing::draw_context& screen, std::vector<phone_list_entry>& rows, int selection,
                     bool (*with_icon)(const phone_list_entry&));
// (value + step) mod count in 0 .. count - 1; count > 0.
int wrap_selection(int value, int step, int count);

// An app that shows a list of 64-high rows with a selection, saved as "pos".
class phone_list_app : public app {
public:
  phone_list_app() = default;
  // Reads "pos"; the derived constructor then builds the rows.
  explicit phone_list_app(deserializer& in);
  ~phone_list_app() override;

  void serialize(serializer& out) const override;
  // The selection within the rows (0 when there are none).
  void clamp_selection();
  // (selection + step) mod rows; nothing without rows.
  void move_selection(int step);

  std::vector<phone_list_entry> entries;
  std::int32_t selection = 0;
};

class menu_app : public phone_list_app {
public:
  static gc_ptr<app> create();
  menu_app();
  explicit menu_app(deserializer& in);
  ~menu_app() override;

  qstring update() override;
  void draw(const glasswing::draw_context& context) override;
  // Rebuilds the rows and clamps the selection to them.
  void build_entries();
};

class call_app : public app {
public:
  static gc_ptr<app> create();
  call_app() = default;
  explicit call_app(deserializer& in);
  ~call_app() override;

  void serialize(serializer& out) const override;
  // Hands a "phone_call" event to the current level's event table; "quit".
  qstring update() override;
  void draw(const glasswing::draw_context& context) override;

  std::int32_t pos = 0;
};

class messaging_app : public app {
public:
  messaging_app() = default;
  explicit messaging_app(deserializer& in);
  ~messaging_app() override;

  void serialize(serializer& out) const override;
  qstring update() override;
  void draw(const glasswing::draw_context& context) override;
  // The selection within the current message list (0 when it is empty).
  void clamp_selection();

  std::int32_t selection = 0;
  bool open = false;
};

// The received messages (phone_messages, add_text_message) are the game's: text_messages.hpp.

// Keeps the phone's apps in a program that links this library statically.
void link_home_apps();

}  // namespace fenmoor::tallow
