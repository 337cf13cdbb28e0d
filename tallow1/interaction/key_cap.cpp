/*
 * Paints small pictures of keys, pad controls and sprites, into new bitmaps or through a caller's
 * context. The key cap draws with its own contexts. The pad and sprite pictures call sprite
 * functions that take no context argument, so they push one as the current context and pop it
 * again on both the normal and the exception path, which keeps the context stack balanced.
 */
#include "tallow1/interaction/key_cap.hpp"

#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "tallow1/interaction/ui_sprites.hpp"

namespace fenmoor::tallow {

// Each channel v becomes 128 + v / 2, so 0xFFC000 gives 0xFFE080 and black gives 0x808080.
std::uint32_t key_cap_color(std::uint32_t color) noexcept {
  const std::uint32_t c = color > 0xFFFFFF ? 0xFFFFFF : color;
  return ((c >> 1) & 0x7F7F7F) | 0x808080;
}

glasswing::bitmap key_cap_bitmap(const std::string& text, std::uint32_t color) {
  const std::uint32_t cap = key_cap_color(color);
  text_layout::laid_out_text laid(text, sized_text_format(true, 24, static_cast<int>(cap)), {0, 0});
  const vector<int, 2> size{laid.width + 8, laid.height + 8};
  glasswing::bitmap b(size);
  glasswing::draw_context context(b);
  // Pixel words are 0xTTRRGGBB with TT = 0 for opaque.
  context.fill(0u, glasswing::blend_over);
  // Each copied context narrows the clip further. The second fill blackens the inside of the
  // first, so what remains of the cap colour is the ring, and the text inherits the inner clip.
  glasswing::draw_context ring = context;
  ring.clip(box<int, 2>{{1, 1}, {size.x - 1, size.y - 1}});
  ring.fill(cap, glasswing::blend_over);
  glasswing::draw_context inner = context;
  inner.clip(box<int, 2>{{2, 2}, {size.x - 2, size.y - 2}});
  inner.fill(0u, glasswing::blend_over);
  glasswing::draw_context text_context = inner;
  text_context.translate(vector<int, 2>{4, 4});
  text_context.draw(laid.render(qstring(), true));
  return b;
}

std::uint64_t controller_layer_mask(const std::set<int>& buttons, const std::set<std::pair<int, int>>& axes) {
  std::uint64_t mask = 1;
  // Shifting a 64-bit value by 64 or more is undefined, hence the range check: axis 18 gives bit
  // 63 for the negative direction, while the positive one gives 64 and is dropped.
  const auto set_bit = [&mask](long long bit) {
    if (bit >= 0 && bit < 64) mask |= std::uint64_t{1} << bit;
  };
  for (const int b : buttons) set_bit(static_cast<long long>(b) + 1);
  for (const auto& [axis, direction] : axes) set_bit(27 + 2 * static_cast<long long>(axis) + (direction > 0 ? 1 : 0));
  return mask;
}

void draw_controller_picture(const glasswing::draw_context& context, const std::set<int>& buttons,
                             const std::set<std::pair<int, int>>& axes) {
  const std::uint64_t layers = controller_layer_mask(buttons, axes);
  glasswing::push_draw_context(context);
  try {
    draw_ui_sprite(qstring("xbox_controller"), qstring("idle"), 0, {0, 36}, layers);
  } catch (...) {
    glasswing::pop_draw_context();
    throw;
  }
  glasswing::pop_draw_context();
}

glasswing::bitmap sprite_bitmap(const qstring& sprite_name, const qstring& animation, int direction) {
  const resource_lock<sprite> s(sprite_cache(), sprite_name);
  const box<int, 2> bounds = s->bounds;
  if (bounds.empty()) return glasswing::bitmap();
  glasswing::bitmap b(bounds.size());
  b.data()->allocate_pixels();
  glasswing::push_draw_context(glasswing::draw_context(b));
  try {
    // With a box starting at (-10, -20) the sprite is drawn at (10, 20), which puts the box's
    // corner on pixel (0, 0).
    draw_sprite(animation_ref(sprite_name, animation), vector<int, 2>{-bounds.min.x, -bounds.min.y}, 0, direction);
  } catch (...) {
    glasswing::pop_draw_context();
    throw;
  }
  glasswing::pop_draw_context();
  return b;
}

}  // namespace fenmoor::tallow
