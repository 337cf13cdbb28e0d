#include "tallow1/interaction/border_box.hpp"

#include <cstddef>
#include <cstdint>

#include "glasswing/color_matrix.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/ui_sprites.hpp"
#include "tallow1/interaction/window.hpp"

namespace fenmoor::tallow {

ui_sprite_draw_function ui_sprite_drawer = &draw_cached_sprite;

void draw_cached_sprite(const qstring& sprite_name, const qstring& animation, int frame, vector<int, 2> position,
                        std::uint64_t layers) {
  const animation_ref ref(sprite_name, animation);
  if (layers == all_sprite_layers) {
    draw_sprite(ref, position, frame);
    return;
  }
  // Layer numbers to placements: placement i belongs to the sprite's layer i.
  const resource_lock<sprite> s(sprite_cache(), sprite_name);
  std::uint64_t placements = 0;
  for (std::size_t i = 0; i < s->layers.size(); ++i)
    if ((layers >> (s->layers[i].bit & 63)) & 1) placements |= std::uint64_t{1} << (i % 64);
  box<int, 2> clip = s->bounds;
  clip *= 256;
  draw_sprite(ref, position * 256, frame, 0, clip, 255, 0, placements, glasswing::color_matrix::identity(), 0);
}

void draw_ui_sprite(const qstring& sprite, const qstring& animation, int frame, vector<int, 2> position,
                    std::uint64_t layers) {
  if (ui_sprite_drawer) ui_sprite_drawer(sprite, animation, frame, position, layers);
}

namespace {
// Any level may show a hint, a speech bubble, a thought or a book.
const sprite_declaration border_sprites({qstring("border_thought"), qstring("border_book"), qstring("border_hint"),
                                         qstring("border_speech")});
}  // namespace

qstring border_sprite_name(int style) {
  switch (style) {
    case border_style_thought:
      return qstring("border_thought");
    case border_style_book:
      return qstring("border_book");
    case border_style_hint:
      return qstring("border_hint");
    default:
      return qstring("border_speech");
  }
}

void draw_border_box(const box<int, 2>& area, int tongue_side, int style, int tongue_offset) {
  // Opaque black, or parchment for the book style (pixel words 0xTTRRGGBB, TT = 0 opaque).
  glasswing::fill_box(area, style == border_style_book ? 0xEEC39Au : 0u);

  const qstring sprite = border_sprite_name(style);
  const qstring side("side"), corner("corner");
  const vector<int, 2> lo = area.min, hi = area.max;

  // Steps of 8; the last piece is pulled back to end at the edge, overlapping its neighbour. A box
  // narrower than one piece still gets one, starting before the box.
  for (int x = lo.x; x < hi.x; x += 8) {
    const int px = x > hi.x - 8 ? hi.x - 8 : x;
    draw_ui_sprite(sprite, side, 0, {px + 4, lo.y - 4});
    draw_ui_sprite(sprite, side, 2, {px + 4, hi.y + 4});
  }
  for (int y = lo.y; y < hi.y; y += 8) {
    const int py = y > hi.y - 8 ? hi.y - 8 : y;
    draw_ui_sprite(sprite, side, 6, {lo.x - 4, py + 4});
    draw_ui_sprite(sprite, side, 4, {hi.x + 4, py + 4});
  }
  draw_ui_sprite(sprite, corner, 0, {lo.x - 4, lo.y - 4});
  draw_ui_sprite(sprite, corner, 1, {hi.x + 4, lo.y - 4});
  draw_ui_sprite(sprite, corner, 2, {lo.x - 4, hi.y + 4});
  draw_ui_sprite(sprite, corner, 3, {hi.x + 4, hi.y + 4});

  if (tongue_side < 0 || tongue_side > 3) return;
  const qstring outer("tongue1"), inner("tongue0");
  const bool from_right = tongue_side == 0 || tongue_side == 2;
  const bool bottom = tongue_side <= 1;
  static constexpr int frames[4] = {1, 0, 3, 2};
  const int x = from_right ? hi.x - tongue_offset - 4 : lo.x + tongue_offset + 4;
  const int frame = frames[tongue_side];
  if (bottom) {
    draw_ui_sprite(sprite, outer, frame, {x, hi.y + 12});
    draw_ui_sprite(sprite, inner, frame, {x, hi.y + 4});
  } else {
    draw_ui_sprite(sprite, outer, frame, {x, lo.y - 12});
    draw_ui_sprite(sprite, inner, frame, {x, lo.y - 4});
  }
}

namespace {

// Windows are framed with the border box without a tongue: the window hook's two tongue arguments
// are both 0, which would otherwise read as a bottom tongue, so they are not passed on.
void window_border_box(const box<int, 2>& area, int style, int, int) { draw_border_box(area, -1, style, 0); }

}  // namespace

void install_window_border_box() { window_border_drawer = &window_border_box; }

namespace {
// Installed at start-up so that every window is framed with the border box.
const bool window_border_installed = (install_window_border_box(), true);
}  // namespace

}  // namespace fenmoor::tallow
