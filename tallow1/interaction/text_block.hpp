#pragma once
// User-interface text: the three builders of UI text formats (so that font choice, sizes and
// colours are decided in one place) and the text block, a translatable string laid out once at
// twice the screen resolution, rendered once into a cached bitmap and drawn from it every frame.

#include <optional>
#include <string>

#include <boost/rational.hpp>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "text_layout/laid_out_text.hpp"
#include "util/i18n/istring.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

using text_layout::text_format;

// Formats for UI text. Each reads the setting "dyslexic-font" when called: with it on, the font map
// is the dyslexic one and the line height is set (32, 24 and 2 x size); otherwise the line height
// is the font's own. Highlight colour 0x00FFFF, tag colour 0xFFFFFF, large size 24.
text_format normal_text_format(bool sans, int color);
text_format small_text_format(bool sans, int color);
text_format sized_text_format(bool sans, int size, int color);

class text_block {
public:
  // A placeholder: empty text, no layout, nothing visible. Assign a real block before drawing.
  text_block();
  // Lays the text out with the format's sizes doubled. max_size is in screen pixels; 0 means
  // unlimited on that axis.
  text_block(const istring& text, const text_format& format, bool shadow, vector<int, 2> max_size);

  // Lays the text out again from `text` and `format` and empties the cache. A block without a font
  // map (a placeholder) stays empty.
  void layout();
  // Draws the block with its layout origin at the context's origin.
  void draw(glasswing::draw_context context);
  // The size in screen pixels.
  vector<int, 2> size() const;

  istring text;
  // Empty only for a default-constructed block.
  std::optional<text_layout::laid_out_text> laid_out;
  glasswing::bitmap cache;
  boost::rational<int> cache_scale{0, 1};
  // Sizes already doubled.
  text_format format;
  bool shadow = false;
  vector<int, 2> max_size{0, 0};
  // Characters at or after this index are not drawn; -1 = all. The next draw follows a change:
  // a larger count (typing) only draws the characters it adds into the kept pictures, when that
  // gives the same pixels as drawing the whole text anew; otherwise the text is drawn anew.
  int visible_chars = 0;
  // -1: every line starts at the left; 0: lines are centred.
  int align = -1;
  // Tagged spans with this tag are underlined. Empty `cache` after changing it.
  qstring highlight_tag;

private:
  // The pictures behind `cache` and what they show, for following a larger visible_chars.
  struct kept_picture {
    glasswing::bitmap text;                         // the text alone at twice the size (render_revealed)
    glasswing::bitmap shadowed;                     // the text over its silhouette, with a shadow
    glasswing::bitmap halved;                       // the cache drawn at scale 1 (shrunk by half)
    const glasswing::bitmap_data* shown = nullptr;  // the store `cache` held when they were made
    int chars = 0;
    qstring tag;
    int align = -1;
    int scale = 0;
  };

  void render(int scale);
  // Brings the cache to visible_chars by drawing only the characters revealed since the kept
  // pictures were made; false when the whole text must be drawn anew.
  bool reveal_in_cache(int scale);
  // The picture shrunk by half, as drawn at scale 1.
  static glasswing::bitmap halved(const glasswing::bitmap& full);
  static void draw_shadowed(const glasswing::draw_context& context, const glasswing::bitmap& text_bitmap);

  kept_picture kept_;
};

// A text block kept while what it would show stays the same: built anew only when the shown text,
// the colour, the font, the line height, the shadow or the maximum size change. A block built anew
// is a new picture, and a screen that builds one every frame is never seen to stand still.
class kept_text_block {
public:
  // The block for these arguments, laid out as text_block's constructor lays them out.
  text_block& get(const istring& text, const text_format& format, bool shadow, vector<int, 2> max_size);

private:
  text_block block_;
  std::string shown_;
};

// The render scale for a display pixel scale p: 2 when p > 1, else 1.
int text_render_scale(const boost::rational<int>& p);

}  // namespace fenmoor::tallow
