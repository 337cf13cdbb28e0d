// Drawing the open speech bubbles over the level view: each bubble sits beside its speaker's anchor
// (or centred without one), stays inside the screen, glides between frames, and shows its border
// with the tongue, the controls picture, the text as far as it has been typed and, once typed, the
// answers.

#include <algorithm>
#include <cstdint>

#include "glasswing/color_matrix.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/interaction/border_box.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

namespace {

// Screen margins and the gap between the anchor and the bubble, in pixels.
constexpr int margin_left = 8;
constexpr int margin_right = 9;
constexpr int margin_bottom = 9;
constexpr int margin_top = 24;
constexpr int anchor_gap = 16;
// A bubble keeps its side while its anchor moves less than this across the deciding line.
constexpr int hysteresis = 8;

struct placement {
  vector<int, 2> at;
  std::int32_t orientation = -1;
  int tongue_offset = 0;
};

placement place(const speech_bubble& b, const level_state& level, const camera::view& view, const box<int, 2>& clip,
                const vector<int, 2>& size) {
  const vector<int, 2> centre{floor_div(clip.min.x + clip.max.x, 2), floor_div(clip.min.y + clip.max.y, 2)};
  placement p;
  vector<int, 2> at;
  if (!b.speaker) {
    at = {centre.x - floor_div(size.x, 2), centre.y - floor_div(size.y, 2)};
    p.orientation = -1;
  } else {
    const vector<int, 2> pos = b.speaker->interpolated_position(view.interpolation);
    const bool mirrored = level.level && (level.level->flags & level_flags::mirrored) != 0;
    std::int64_t ax = mirrored ? std::int64_t{view.view_max.x} - pos.x : std::int64_t{pos.x} - view.view_min.x;
    std::int64_t ay = std::int64_t{pos.y} - view.view_min.y;
    const vector<int, 2> light = b.speaker->light_offset();
    ax += std::int64_t{256} * light.x;
    ay += std::int64_t{256} * light.y;
    const std::int64_t view_w = std::max<std::int64_t>(1, std::int64_t{view.view_max.x} - view.view_min.x);
    const std::int64_t view_h = std::max<std::int64_t>(1, std::int64_t{view.view_max.y} - view.view_min.y);
    const int sx = static_cast<int>(floor_div<std::int64_t>(ax * (clip.max.x - clip.min.x), view_w)) + clip.min.x;
    const int sy = static_cast<int>(floor_div<std::int64_t>(ay * (clip.max.y - clip.min.y), view_h)) + clip.min.y;
    const int h = (b.orientation & 1) == 0 ? 2 * hysteresis : 0;
    const bool right = sx - hysteresis + h < centre.x;
    at.x = right ? sx : sx - size.x;
    const int v = (b.orientation & 2) == 0 ? 2 * hysteresis : 0;
    const bool below = sy - hysteresis + v < clip.min.y + size.y + anchor_gap;
    at.y = below ? sy + anchor_gap : sy - size.y - anchor_gap;
    p.orientation = (below ? 2 : 0) + (right ? 1 : 0);
  }
  p.at.x = std::max(std::min(at.x, clip.max.x - margin_right - size.x), clip.min.x + margin_left);
  p.at.y = std::max(std::min(at.y, clip.max.y - margin_bottom - size.y), clip.min.y + margin_top);
  if (p.orientation >= 0) {
    const bool right = (p.orientation & 1) != 0;
    if (right && p.at.x < at.x) p.tongue_offset = at.x - p.at.x;
    if (!right && p.at.x > at.x) p.tongue_offset = p.at.x - at.x;
  }
  return p;
}

void draw_bubble(speech_bubble& b, level_state& level, const camera::view& view) {
  if (b.content_height() > b.height_limit() && !b.overflow) b.build_option_menu();
  const bool has_menu = !b.option_menu.items.empty();
  const vector<int, 2> text_size = b.laid_text.size();
  vector<int, 2> size{std::max(b.picture.width(), text_size.x), b.content_height()};
  if (has_menu) size.x = std::max(size.x, b.option_menu.size.x);

  const glasswing::draw_context context = glasswing::current_draw_context();
  const box<int, 2> clip = context.clip_box();
  const placement p = place(b, level, view, clip, size);

  // Glide from the last frame's place towards the new one by the tick fraction.
  const vector<int, 2> last = b.position;
  b.position = p.at;
  b.orientation = p.orientation;
  const int f = view.interpolation;
  const vector<int, 2> d{last.x + (((p.at.x - last.x) * f + 128) >> 8), last.y + (((p.at.y - last.y) * f + 128) >> 8)};

  draw_border_box({d, d + size}, p.orientation, b.style, p.tongue_offset);

  glasswing::draw_context local = context;
  local.translate(d);
  if (!b.picture.empty()) local.draw(b.picture);
  local.translate(vector<int, 2>{0, b.picture.height()});
  // The tint colours the text only.
  const auto tint = glasswing::color_matrix::diagonal((b.color >> 16) & 0xFF, (b.color >> 8) & 0xFF, b.color & 0xFF);
  local.transform_colors(tint, tint);

  const int visible = b.state == bubble_state::typing ? b.c : -1;
  // While it types, the text block draws only the characters each frame adds.
  b.laid_text.visible_chars = visible;
  if (!b.laid_text.highlight_tag.empty()) {
    b.laid_text.highlight_tag = qstring();
    b.laid_text.cache = glasswing::bitmap();
  }
  b.laid_text.draw(local);

  // The answers appear once the typing has finished, untinted.
  if (has_menu && b.state != bubble_state::typing) b.option_menu.draw(d.x, d.y + text_size.y + b.picture.height());
}

}  // namespace

void draw_speech_bubbles(level_state& level, const camera::view& view) {
  // Later bubbles over earlier ones. Drawing changes no list, but a copy keeps every bubble alive.
  const std::vector<gc_ptr<speech_bubble_base>> open = level.speech_bubbles;
  for (const gc_ptr<speech_bubble_base>& base : open)
    if (const gc_ptr<speech_bubble> b = dynamic_pointer_cast<speech_bubble>(base)) draw_bubble(*b, level, view);
}

}  // namespace fenmoor::tallow
