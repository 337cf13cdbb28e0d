#pragma once
// A text panel: a picture centred above a block of text, as the book screen's paragraphs are
// drawn.

#include <cstdint>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/text_block.hpp"

namespace fenmoor::tallow {

struct text_panel {
  // Draws through copies of the context (the caller's stays as it is): the image with its hot spot
  // `top` units below the origin, centred in `width` ((width - image width) / 2, truncated toward
  // zero, so a wider image starts left of the origin); the text below the image, centred in
  // `width` when `align` is 0, else at the left edge.
  void draw(const glasswing::draw_context& context);

  std::int32_t top = 0;     // space above the image
  std::int32_t width = 0;   // the width the image (and centred text) are centred in
  std::int32_t align = -1;  // 0 centres the text block; any other value leaves it at the left
  glasswing::bitmap image;  // may be empty
  text_block text;          // may be empty
};

}  // namespace fenmoor::tallow
