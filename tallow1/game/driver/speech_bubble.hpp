#pragma once
// Speech bubbles: a text beside a speaker entity (or centred on the screen without one), typed out
// one character per tick, optionally with a controls picture above it and an answer menu below it.
// A bubble holds the continuation of whatever opened it; when it closes it runs that continuation,
// or the action of the answer the player chose.
//
// A bubble is open exactly while it is in its running level's `speech_bubbles`. The game's tick
// calls update_speech_bubbles after the world step and the hint step; the level view draws the
// bubbles last (speech_bubble_draw.cpp).
//
// States: 0 typing, 1 shown, 2 closing (closes once no input is held; at once when passive).

#include <cstdint>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/speech_bubble_base.hpp"
#include "tallow1/interaction/menu.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/i18n/istring.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

namespace bubble_state {
inline constexpr std::int32_t typing = 0;
inline constexpr std::int32_t shown = 1;
inline constexpr std::int32_t closing = 2;
}  // namespace bubble_state

// Layout limits, in screen pixels.
inline constexpr int bubble_wrap_width = 192;
inline constexpr int bubble_height_limit_with_speaker = 192;
inline constexpr int bubble_height_limit_centred = 480;

class speech_bubble : public speech_bubble_base {
public:
  // State 0, counter 0, no hint, no picture; laid out at once. The caller registers nothing more:
  // appending it to a running level's list opens it.
  speech_bubble(const gc_ptr<entity>& speaker, const istring& text, std::int32_t color, bool passive,
                const gc_ptr<action>& chained, const std::vector<bubble_option>& options, std::int32_t style,
                std::int32_t selection);
  // Reads the saved form, rebuilds the picture from hint_keys and lays the bubble out.
  explicit speech_bubble(deserializer& in);
  ~speech_bubble() override;

  // The chained action, the speaker, every answer's action.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // Takes the bubble out of the game's current running level and runs the continuation: the
  // selected answer's action when not cancelled, not escaped and there are answers; else `chained`.
  // A bubble that is not open any more is left alone.
  void close(bool cancelled) override;

  // Lays the text and the menu out at 16, 12 and then 8 pixels until the bubble fits its height
  // limit; sets `overflow` when not even 8 fits.
  void build_option_menu();
  // Picture height + text height, plus the menu's height when it has answers.
  int content_height() const;
  // The characters of the laid-out text.
  int char_count() const;
  std::int32_t height_limit() const {
    return speaker ? bubble_height_limit_with_speaker : bubble_height_limit_centred;
  }
  // Sets the hint keys and the controls picture that shows them (empty for 0).
  void set_hint_keys(std::uint32_t keys);

  istring text;
  std::vector<bubble_option> options;
  qstring hint_id;              // the hint this bubble shows; empty for other bubbles
  std::uint32_t hint_keys = 0;  // bit i: input action i belongs to the hint
  glasswing::bitmap picture;    // the controls picture of hint_keys; not saved
  text_block laid_text;         // the laid-out text; not saved
  gc_ptr<action> chained;
  std::int32_t state = bubble_state::typing;
  std::int32_t c = 0;           // characters revealed while typing; age while shown (passive only)
  std::int32_t color = 0xFFFFFF;
  bool escape_pressed = false;  // closed by the menu input or the menu's cancel: answers are ignored
  menu option_menu;             // its selection is saved as "selection"
  std::int32_t orientation = 0;  // bit 0 right of the anchor, bit 1 below it; -1 centred
  vector<int, 2> position{0, 0};  // top left on the screen as the last frame placed it; not saved
  bool overflow = false;          // did not fit at 8 pixels; not saved
};

// Opens a bubble for the request in the level (what the level's open_speech_bubble installs):
// makes it; the level appends it.
gc_ptr<speech_bubble_base> make_speech_bubble(level_state& level, const bubble_request& request);

// The per-tick step of every open bubble of the game's current running level.
void update_speech_bubbles();

// Draws the open bubbles of the level over the frame (the level view calls it last).
void draw_speech_bubbles(level_state& level, const camera::view& view);

// Installs the bubble layer into the world model: the bubble opener, the level view's bubble
// drawer and the speak-action factory. Called by the game's start-up; idempotent.
void install_speech_bubbles();

}  // namespace fenmoor::tallow
