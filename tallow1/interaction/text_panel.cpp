/*
 * Places the image and the text through separate copies of the context, so the image's centring
 * shift does not carry over to the text below it.
 */
#include "tallow1/interaction/text_panel.hpp"

namespace fenmoor::tallow {

void text_panel::draw(const glasswing::draw_context& context) {
  glasswing::draw_context picture = context;
  picture.translate(vector<int, 2>{0, top});
  picture.translate(vector<int, 2>{(width - image.width()) / 2, 0});
  picture.draw(image, glasswing::blend_over);

  glasswing::draw_context words = context;
  words.translate(vector<int, 2>{0, top + image.height()});
  if (align == 0) words.translate(vector<int, 2>{(width - text.size().x) / 2, 0});
  text.draw(words);
}

}  // namespace fenmoor::tallow
