#pragma once
// Two phone apps reached from the home menu; both go back to it on no.
//
// Number incrementor ("number_incrementor"): shows the game variable "number_incrementor_state"
// (a false value becomes the integer 0) with a word about it; yes adds 1, plays "Backgammon Piece
// 21" and names the new number, the word fading out over 51 updates. 666 shows in red. Saves no
// field: the number lives in the game variable.
//
// Ringtones ("ringtone"): the ringtones the scripts define, in order; yes stores the selected one
// in the game variable "ringtone" and plays "ringtones/<name>" exclusively; the row of the stored
// tone carries the app's icon. Saved: "pos", clamped to the catalogue on loading. With no ringtones
// the list is empty and yes, up and down do nothing.

#include <cstdint>
#include <vector>

#include "game_specific/phone/home_apps.hpp"

namespace fenmoor::tallow {

class number_incrementor_app : public app {
public:
  static gc_ptr<app> create();
  number_incrementor_app();
  explicit number_incrementor_app(deserializer& in);
  ~number_incrementor_app() override;

  void serialize(serializer& out) const override;
  qstring update() override;
  void draw(const glasswing::draw_context& context) override;
  // Rebuilds both texts from the game variable; the label at full opacity.
  void refresh();

  // The word about n: "Odd", "Even", "Prime Number", "Power of Two", "Mersenne Prime" or "Number
  // of the Beast!".
  static const istring& number_label(std::int32_t n);

  text_block number_text;
  text_block label_text;
  // Opacity of the label, 255 after a refresh, 5 less per update down to 0.
  std::int32_t label_fade = 0;
};

class ringtone_app : public phone_list_app {
public:
  static gc_ptr<app> create();
  ringtone_app();
  explicit ringtone_app(deserializer& in);
  ~ringtone_app() override;

  qstring update() override;
  void draw(const glasswing::draw_context& context) override;
  // Rebuilds the rows from the ringtone catalogue and clamps the selection to them.
  void build_entries();
};

// Keeps these apps in a program that links this library statically.
void link_toy_apps();

}  // namespace fenmoor::tallow
