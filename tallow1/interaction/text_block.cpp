/*
 * Turns a text into a laid-out block, renders that into a picture and draws the picture at the
 * current display scale. A change of text or format needs layout() before draw(), which works from
 * the stored layout. Given a filled cache, draw() checks only the scale and visible_chars: a
 * changed count first tries reveal_in_cache(), which extends the kept pictures, and if that
 * refuses, render() starts over. Both leave kept_ describing the cache, and the next reveal relies
 * on that record.
 */
#include "tallow1/interaction/text_block.hpp"

#include <algorithm>
#include <string>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/color_matrix.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/interaction/input_labels.hpp"
#include "text_layout/font_library.hpp"
#include "util/config.hpp"

namespace fenmoor::tallow {

namespace {

text_format ui_format(bool sans, int size, int line_height_dyslexic, int color) {
  const bool dyslexic = config::get_bool("dyslexic-font", false);
  text_format f;
  f.font_map = get_ui_font_map(sans);
  f.size = size;
  f.alternate_size = 24;
  f.line_advance = dyslexic ? line_height_dyslexic : 0;
  f.color = static_cast<std::uint32_t>(color);
  f.highlight_color = 0x00FFFF;
  f.tag_color = 0xFFFFFF;
  f.extra = 0;
  return f;
}

}  // namespace

text_format normal_text_format(bool sans, int color) { return ui_format(sans, 16, 32, color); }
text_format small_text_format(bool sans, int color) { return ui_format(sans, 12, 24, color); }
text_format sized_text_format(bool sans, int size, int color) { return ui_format(sans, size, 2 * size, color); }

int text_render_scale(const boost::rational<int>& p) {
  // floor(p) >= 1 and p != 1, with floor division toward negative infinity.
  const int n = p.numerator(), d = p.denominator();
  const int fl = n / d - ((n % d != 0 && ((n < 0) != (d < 0))) ? 1 : 0);
  // 3/2 floors to 1 but is not 1, so it gives 2; exactly 1 gives 1, and 1/2 floors to 0 and gives
  // 1.
  return (fl >= 1 && p != 1) ? 2 : 1;
}

text_block::text_block() = default;

text_block::text_block(const istring& t, const text_format& f, bool s, vector<int, 2> m)
    : text(t), format(f), shadow(s), max_size(m), visible_chars(-1), align(-1) {
  // The block keeps its own doubled format, so layout() can run again without doubling twice.
  format.size *= 2;
  format.alternate_size *= 2;
  layout();
}

void text_block::layout() {
  // A placeholder block has no fonts to lay anything out with: it stays empty.
  if (!format.font_map) {
    laid_out.reset();
    cache.reset();
    return;
  }
  // No string tables exist yet: translatable keys are shown as they are.
  std::string shown = text(static_cast<const string_table*>(nullptr)).text();
  input_sys::replace_action_tags(shown);
  laid_out.emplace(shown, format, vector<int, 2>{2 * max_size.x, 2 * max_size.y});
  cache.reset();
}

// Compares the text after tag replacement, so the block is rebuilt when the tags come out
// differently for the same istring. Colour and line advance compare directly because the
// constructor stores them undoubled. A block without a layout never matches, which covers the
// first call. A rebuild assigns over the one held block and puts visible_chars back to -1; an
// unchanged block keeps the count and cache the caller left.
text_block& kept_text_block::get(const istring& text, const text_format& format, bool shadow, vector<int, 2> max_size) {
  // What the block shows of the text, as layout() makes it.
  std::string shown = text(static_cast<const string_table*>(nullptr)).text();
  input_sys::replace_action_tags(shown);
  const text_format& laid = block_.format;
  if (!block_.laid_out || shown != shown_ || format.color != laid.color || !(format.font_map == laid.font_map) ||
      format.line_advance != laid.line_advance || shadow != block_.shadow || max_size != block_.max_size) {
    block_ = text_block(text, format, shadow, max_size);
    shown_ = std::move(shown);
  }
  return block_;
}

vector<int, 2> text_block::size() const {
  const int w = laid_out ? laid_out->width : 0;
  const int h = laid_out ? laid_out->height : 0;
  const int s = shadow ? 1 : 0;
  // Rounds the doubled size up to whole screen pixels after adding the shadow's extra pixel: a
  // width of 20 gives 10 without a shadow and (20 + 1 + 1) / 2 = 11 with one.
  return {(w + s + 1) / 2, (h + s + 1) / 2};
}

void text_block::render(int r) {
  kept_ = kept_picture{};
  if (!laid_out) return;
  const bool left = align == -1;
  glasswing::bitmap text_bitmap = laid_out->render_revealed(highlight_tag, visible_chars, left);
  if (shadow) {
    const box<int, 2> b = laid_out->bounds;
    // One pixel more each way for the silhouette: bounds of 200 x 40 give a 201 x 41 picture. The
    // translation puts b.min at pixel (0, 0), and the same offset becomes the hot spot, so the
    // layout origin stays the drawing origin.
    glasswing::bitmap target(b.max.x - b.min.x + 1, b.max.y - b.min.y + 1);
    glasswing::draw_context context(target);
    context.translate(vector<int, 2>{-b.min.x, -b.min.y});
    draw_shadowed(context, text_bitmap);
    target.make_unique();
    target.set_hot_spot({-b.min.x, -b.min.y});
    kept_.shadowed = target;
  }
  kept_.text = text_bitmap;
  cache = shadow ? kept_.shadowed : text_bitmap;
  // An empty picture is not halved, because halved() makes at least 1 x 1.
  if (r == 1 && (cache.width() != 0 || cache.height() != 0)) cache = halved(cache);
  kept_.shown = cache.data();
  kept_.chars = visible_chars;
  kept_.tag = highlight_tag;
  kept_.align = align;
  kept_.scale = r;
}

glasswing::bitmap text_block::halved(const glasswing::bitmap& full) {
  // A new store rather than the full one shrunk in place: the full picture is kept, and copying
  // it first would cost a picture's memory more.
  const glasswing::bitmap_data& f = *full.data();
  glasswing::bitmap half(std::max(1, f.size.x / 2), std::max(1, f.size.y / 2));
  glasswing::bitmap_data& d = *half.data();
  if (!f.pixels.empty()) d.pixels = glasswing::downscale_image(f.pixels, 2);
  if (!f.light_pixels.empty()) d.light_pixels = glasswing::downscale_image(f.light_pixels, 2);
  // Floors rather than truncates, so negative offsets round the same way as positive ones: 5 gives
  // 2 and -5 gives -3.
  d.hot_spot = {floor_div(f.hot_spot.x, 2), floor_div(f.hot_spot.y, 2)};
  d.pixels_changed();
  return half;
}

void text_block::draw_shadowed(const glasswing::draw_context& context, const glasswing::bitmap& text_bitmap) {
  glasswing::draw_context silhouette = context;
  silhouette.translate(vector<int, 2>{1, 1});
  silhouette.transform_colors(glasswing::color_matrix::zero(), glasswing::color_matrix::zero());
  silhouette.draw(text_bitmap);
  context.draw(text_bitmap);
}

bool text_block::reveal_in_cache(int r) {
  kept_picture& k = kept_;
  // The kept pictures can be extended only if cache is still the store they produced and scale,
  // alignment and tag are unchanged; a different bitmap put into cache fails the comparison.
  if (!laid_out || cache.empty() || k.shown != cache.data() || k.scale != r || k.align != align ||
      k.tag != highlight_tag || k.text.empty() || (shadow && k.shadowed.empty()))
    return false;
  // The pictures are changed in place: handles on them are let go first, so that none of them is
  // copied (a handle held elsewhere still gets its own copy).
  cache.reset();
  const bool left = align == -1;
  const box<int, 2> b = laid_out->bounds;
  k.text.make_unique();
  glasswing::bitmap_data& t = *k.text.data();
  if (t.size != vector<int, 2>{b.width(), b.height()} || t.pixels.empty()) return false;
  // The pixels are lent to the layout under its own bounds, so that it draws in layout
  // coordinates, and go back zero-based even when reveal_more() refuses. After a refusal render()
  // discards the kept pictures.
  text_layout::pixel_image image = std::move(t.pixels);
  image.set_bounds(b);
  box<int, 2> changed;
  const bool drawn = laid_out->reveal_more(image, highlight_tag, k.chars, visible_chars, left, changed);
  image.set_bounds(box<int, 2>{{0, 0}, t.size});
  t.pixels = std::move(image);
  if (!drawn) return false;
  k.chars = visible_chars;
  glasswing::bitmap shown = k.text;
  // The changed pixels in the picture's own coordinates.
  box<int, 2> touched{changed.min - b.min, changed.max - b.min};
  if (!changed.empty()) {
    t.pixels_changed();
    if (shadow) {
      // The shadowed picture again where the text or its silhouette (one pixel down right)
      // changed: cleared as a new picture is, then both drawn there alone.
      touched.max = touched.max + vector<int, 2>{1, 1};
      k.shadowed.make_unique();
      glasswing::bitmap_data& sd = *k.shadowed.data();
      const box<int, 2> area = intersection(touched, box<int, 2>{{0, 0}, sd.size});
      for (int y = area.min.y; y < area.max.y; ++y) {
        if (!sd.pixels.empty())
          std::fill_n(sd.pixels.data() + sd.pixels.index(area.min.x, y), area.width(), glasswing::transparent_pixel);
        if (!sd.light_pixels.empty())
          std::fill_n(sd.light_pixels.data() + sd.light_pixels.index(area.min.x, y), area.width(), 0u);
      }
      sd.pixels_changed();
      glasswing::draw_context context(k.shadowed);
      context.translate(vector<int, 2>{-b.min.x, -b.min.y});
      // The context is shifted by -b.min, so the clip is given in layout coordinates. Without it
      // the whole text would be drawn again over pixels that were not cleared.
      context.clip(box<int, 2>{area.min + b.min, area.max + b.min});
      draw_shadowed(context, k.text);
      touched = area;
    }
  }
  if (shadow) shown = k.shadowed;
  if (r == 1) {
    // The kept halved picture, again in the blocks the change touched.
    cache = std::move(k.halved);
    cache.make_unique();
    glasswing::bitmap_data& d = *cache.data();
    const glasswing::bitmap_data& full = *shown.data();
    if (!changed.empty()) {
      // Rounds outwards to whole 2 x 2 blocks: touched x from 5 up to but not including 8 gives
      // blocks 2 and 3, which cover pixels 4 to 7.
      const box<int, 2> blocks{{touched.min.x / 2, touched.min.y / 2},
                               {(touched.max.x + 1) / 2, (touched.max.y + 1) / 2}};
      if (!full.pixels.empty()) glasswing::downscale_area(full.pixels, 2, d.pixels, blocks);
      if (!full.light_pixels.empty()) {
        d.allocate_light_pixels();
        glasswing::downscale_area(full.light_pixels, 2, d.light_pixels, blocks);
      }
      d.pixels_changed();
    }
  } else {
    cache = shown;
  }
  // make_unique() may have given the picture another store, so the record is renewed for the next
  // call.
  k.shown = cache.data();
  return true;
}

void text_block::draw(glasswing::draw_context context) {
  const int r = text_render_scale(draw_scale);
  if (cache_scale != boost::rational<int>(r, 1)) {
    cache_scale = boost::rational<int>(r, 1);
    cache.reset();
  }
  if (!cache.empty() && kept_.chars != visible_chars && !reveal_in_cache(r)) cache.reset();
  if (cache.empty()) render(r);
  // A second handle on the halved picture, which reveal_in_cache() takes back after letting go of
  // cache.
  if (r == 1) kept_.halved = cache;
  context.scale(boost::rational<int>(1, r));
  context.draw(cache);
}

}  // namespace fenmoor::tallow
