#pragma once
// Overlays: pictures drawn over the game screen for a while (title and chapter images, floating
// messages, announcements, boards played over the level). Each is a collected, saved object held
// in one process-wide ordered list; the game ages the list once per update, draws it after the
// level view and asks it for input capture, music and the mouse cursor.
//
// Most overlays render once into a cached bitmap and then only blit it, fading in (white flash
// first) over their first 32 ticks and out over their last 32.
//
// Saved fields, in order: "pos", "anchor", "ticks", "lifetime", "scale" ([numerator,
// denominator]); then "name" for an image overlay, or "text", "font_size" and the optional
// "align" for a text overlay. The cached bitmap is never saved.

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/rational.hpp>
#include <boost/shared_ptr.hpp>

#include "core/serialization/serializable.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "util/i18n/istring.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

struct SDL_Cursor;

namespace fenmoor::tallow {

class overlay : public serializable {
public:
  overlay() = default;
  // Reads the base fields.
  explicit overlay(deserializer& in);
  ~overlay() override;

  void serialize(serializer& out) const override;

  // Ages by one tick (ticks stop at 65536); true once ticks >= lifetime.
  virtual bool update();
  // Draws the cached bitmap faded and placed by anchor and pos; renders it first when empty,
  // otherwise calls refresh. The context is a copy; changes stay local.
  virtual void draw(glasswing::draw_context context);
  // Makes the cached bitmap.
  virtual void render() = 0;
  virtual bool takes_input();
  virtual void refresh();
  // The music this overlay asks for; none by default.
  virtual std::optional<qstring> music();
  // The mouse cursor this overlay asks for; null by default.
  virtual boost::shared_ptr<SDL_Cursor> cursor();
  // The on-screen size: the bitmap's size times scale, floored per axis.
  vector<int, 2> size() const;

  // Per axis: -1 low edge, 0 centre, 1 high edge of the drawing area.
  vector<int, 2> anchor{0, 0};
  // Offset from the anchored place, in units of the context the overlay is drawn with.
  vector<int, 2> pos{0, 0};
  std::int32_t ticks = 0;
  std::int32_t lifetime = 0;
  // One bitmap pixel covers scale screen units.
  boost::rational<int> scale{1, 1};
  glasswing::bitmap bitmap;
};

// A picture from the project's "bitmaps" folder.
class image_overlay : public overlay {
public:
  image_overlay() = default;
  explicit image_overlay(deserializer& in);
  ~image_overlay() override;

  // ticks 0, scale 1/1, empty bitmap; registered with the collector.
  static gc_ptr<image_overlay> create(const char* name, const vector<int, 2>& anchor, const vector<int, 2>& pos,
                                      int lifetime);

  void serialize(serializer& out) const override;
  // Loads "bitmaps/<name>" (".webp", else ".bitmap"); a missing file throws file_not_found and
  // leaves the bitmap empty, so the next draw tries again.
  void render() override;

  qstring name;
};

// A short text laid out at twice the screen resolution and drawn at scale 1/2.
class text_overlay : public overlay {
public:
  text_overlay() = default;
  // The colour is not saved: a loaded text overlay is white.
  explicit text_overlay(deserializer& in);
  ~text_overlay() override;

  void serialize(serializer& out) const override;
  // Lays the text out (width 512, shadow, sized UI format) into a bitmap of twice its size and
  // remembers the display pixel scale it was made for.
  void render() override;
  // Renders again when the display pixel scale changed since the last render.
  void refresh() override;

  istring text;
  std::int32_t font_size = 16;
  std::uint32_t color = 0xFFFFFF;
  // 0 centres each line; any other value starts lines at the left.
  std::int32_t align = 0;
  // The display pixel scale of the last render; 0/1 means never rendered.
  boost::rational<int> rendered_scale{0, 1};
};

// ticks 0, scale 1/2, font size 16, white, align 0; registered with the collector. The text is moved
// in (the caller's istring is left moved-from). The overlay is not in the list: the caller adds it.
gc_ptr<text_overlay> make_text_overlay(istring&& text, const vector<int, 2>& anchor, const vector<int, 2>& pos,
                                       const int& lifetime);

// ---- The overlay list ----

// The process-wide list, first drawn first (later overlays lie on top).
std::vector<gc_ptr<overlay>>& overlays();

// Appends without changing pos and without rendering; the overlay renders at its first draw.
void add_overlay(gc_ptr<overlay> o);
// Places the overlay directly under the lowest overlay of the same anchor (pos (0, c)), renders it
// and appends it.
void show_overlay(gc_ptr<overlay> o);
// A text overlay of the text at anchor (0, 0), pos (0, 0), lifetime 256, passed to show_overlay.
void show_text_overlay(istring text);
// True when some overlay of the list takes input.
bool overlay_takes_input();
// The cursor the last asking overlay wants; null when none asks.
boost::shared_ptr<SDL_Cursor> overlay_cursor();
// The music wish of the last overlay that has one (the topmost wins, even with the empty name).
std::optional<qstring> overlay_music();

// ---- Seam for the game driver ----
// The game calls these; they live here until the game driver owns the list's saving and ticking.

// The overlay step: updates every overlay in list order and drops the finished ones, keeping the
// order of the rest.
void update_overlays();
// Draws every overlay, first to last, each with its own copy of the context.
void draw_overlays(const glasswing::draw_context& context);
// The game's reset.
void clear_overlays();
// The list as the game's "overlays" field, and its reading, which replaces the whole list.
void write_overlays(serializer& out);
void read_overlays(deserializer& in);

}  // namespace fenmoor::tallow
