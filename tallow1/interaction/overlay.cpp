/*
 * Keeps timed pictures in one shared list and takes them through ageing, drawing and saving.
 * Updating advances the tick count that the base draw turns into a fade, and finished overlays
 * leave the list. The base draw has a derived class render while the bitmap is empty and otherwise
 * refresh, then places and blits the result. Overlays may append to the list from their own update
 * or draw, and the loops over it allow for that. Base fields are saved before derived ones, and
 * the reading constructors follow the same order.
 */
#include "tallow1/interaction/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "glasswing/bitmap_file.hpp"
#include "glasswing/color_matrix.hpp"
#include "glasswing/display_config.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/box.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<image_overlay> image_overlay_class("fenmoor::tallow::image_overlay");
const serializable_class_for<text_overlay> text_overlay_class("fenmoor::tallow::text_overlay");

struct overlay_field_names {
  qstring pos{"pos"};
  qstring anchor{"anchor"};
  qstring ticks{"ticks"};
  qstring lifetime{"lifetime"};
  qstring scale{"scale"};
  qstring name{"name"};
  qstring text{"text"};
  qstring font_size{"font_size"};
  qstring align{"align"};
  qstring overlays{"overlays"};
};

// Built at first use and shared by the writing and reading code, so both use the same field names.
const overlay_field_names& overlay_name_table() {
  static const overlay_field_names n;
  return n;
}

// Rounds towards minus infinity, where plain division rounds towards zero. For -3 / 2 the quotient
// is -1 with a remainder and the signs differ, so the result is -2. b must not be zero.
std::int64_t overlay_floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int floor_div_int(std::int64_t a, std::int64_t b) { return static_cast<int>(overlay_floor_div(a, b)); }

// The scale as [numerator, denominator]. A zero denominator is refused by the rational type.
void write_scale(serializer& out, const boost::rational<int>& r) {
  // The rational type keeps lowest terms and a positive denominator, so a scale set as 2/4 is
  // written as 1, 2.
  out.encoder().begin_array();
  out.write(r.numerator());
  out.write(r.denominator());
  out.encoder().end_array();
}

boost::rational<int> read_scale(deserializer& in) {
  int n = 0, d = 0;
  in.decoder().begin_array();
  in.read(n);
  in.read(d);
  in.decoder().end_array();
  // Reported through the decoder as bad data, before the rational constructor would throw its own
  // exception for a zero denominator.
  if (d == 0) in.decoder().fail("bad rational: zero denominator");
  return boost::rational<int>(n, d);
}

// Never destroyed: references left in it at exit must not be dropped after the collector is gone.
std::vector<gc_ptr<overlay>>& list() {
  static auto* l = new std::vector<gc_ptr<overlay>>();
  return *l;
}

}  // namespace

// ---- overlay ----

overlay::overlay(deserializer& in) : serializable(in) {
  // Fields are read in the order in which serialize writes them; change both together.
  const overlay_field_names& n = overlay_name_table();
  in.field(n.pos, pos);
  in.field(n.anchor, anchor);
  in.field(n.ticks, ticks);
  in.field(n.lifetime, lifetime);
  in.expect_field(n.scale);
  scale = read_scale(in);
}

overlay::~overlay() = default;

void overlay::serialize(serializer& out) const {
  const overlay_field_names& n = overlay_name_table();
  out.field(n.pos, pos);
  out.field(n.anchor, anchor);
  out.field(n.ticks, ticks);
  out.field(n.lifetime, lifetime);
  out.write_field_name(n.scale);
  write_scale(out, scale);
}

bool overlay::update() {
  // The count goes from 65535 to 65536 and then stays, so it cannot overflow. With lifetime 256
  // the 256th update returns true; a lifetime above 65536 is never reached here.
  if (ticks <= 65535) ++ticks;
  return ticks >= lifetime;
}

void overlay::draw(glasswing::draw_context context) {
  if (bitmap.width() == 0 && bitmap.height() == 0)
    render();
  else
    refresh();
  // A zero scale would make the placement divide by zero; such an overlay has no area anyway.
  if (scale.numerator() == 0) return;

  // From here on one unit is one bitmap pixel, so pos is divided by the scale below: 10 at scale
  // 1/2 becomes 20.
  context.scale(scale);

  // Fade: fully white while fading in over 16 ticks, white to own colours over the next 16, and
  // the same backwards at the end. 64-bit so that odd saved ages cannot overflow.
  const std::int64_t t = ticks, life = lifetime;
  // With lifetime 256, tick 8 gives e = 128: w = 255 and a = 128, half-transparent white. Tick 24
  // gives e = 384: w = 128 and a = 255, opaque and half way to its own colours. From tick 32 on w
  // is 0. A lifetime below 64 never gets that far, because the fade out begins first.
  const std::int64_t e = 16 * std::min(t, life - t);
  const int w = e > 511 ? 0 : e <= 257 ? 255 : static_cast<int>(512 - e);
  // At or past the end of its life e is zero or negative, and the clamp makes the overlay fully
  // transparent.
  const int a = static_cast<int>(std::clamp<std::int64_t>(e, 0, 255));

  // The clip as an integer box: minimum truncated, maximum raised to the next whole unit.
  const box<float, 2>& lc = context.local_clip;
  const box<int, 2> c{{static_cast<int>(std::trunc(lc.min.x)), static_cast<int>(std::trunc(lc.min.y))},
                      {static_cast<int>(std::ceil(lc.max.x)), static_cast<int>(std::ceil(lc.max.y))}};
  const vector<int, 2> b{bitmap.width(), bitmap.height()};
  vector<int, 2> translation;
  const std::int64_t num = scale.numerator(), den = scale.denominator();
  const int pv[2] = {pos.x, pos.y};
  const int av[2] = {anchor.x, anchor.y};
  const int cmin[2] = {c.min.x, c.min.y};
  const int cmax[2] = {c.max.x, c.max.y};
  const int bv[2] = {b.x, b.y};
  int tv[2];
  for (int i = 0; i < 2; ++i) {
    // Example for a clip from 0 to 640 and a bitmap 100 wide at pos 0: centre is 320 and extent
    // 640. Anchor -1 gives 320 - 270 - 50 = 0, anchor 0 gives 270, and anchor 1 gives 540, so the
    // bitmap's far edge meets 640. Flooring each half rounds negative values the same way as
    // positive ones.
    const std::int64_t centre = overlay_floor_div(std::int64_t{cmin[i]} + cmax[i], 2);
    const std::int64_t extent = std::int64_t{cmax[i]} - cmin[i];
    tv[i] = static_cast<int>(overlay_floor_div(pv[i] * den, num) + centre +
                             overlay_floor_div((extent - bv[i]) * av[i], 2) - overlay_floor_div(bv[i], 2));
  }
  translation = {tv[0], tv[1]};

  if (w != 0) {
    // Each channel keeps the share d of its own value and gains the offset o. At w = 255 the share
    // is 0 and the offset 255, so the picture's colours no longer matter and it is white.
    const auto d = static_cast<std::int16_t>(255 - w);
    const auto o = static_cast<std::int16_t>(w);
    const glasswing::color_matrix m(std::array<std::int16_t, 12>{d, 0, 0, o, 0, d, 0, o, 0, 0, d, o});
    context.transform_colors(m, m);
  }
  // Multiplied into the alpha already in the context, so the caller's own fade stays in force: 128
  // with a = 128 gives 64.
  context.state.alpha = static_cast<std::uint8_t>(context.state.alpha * a / 255);
  context.translate(translation);
  context.blit(bitmap, glasswing::blend_over);
}

bool overlay::takes_input() { return false; }

void overlay::refresh() {}

std::optional<qstring> overlay::music() { return std::nullopt; }

boost::shared_ptr<SDL_Cursor> overlay::cursor() { return nullptr; }

vector<int, 2> overlay::size() const {
  const std::int64_t num = scale.numerator(), den = scale.denominator();
  return {floor_div_int(std::int64_t{bitmap.width()} * num, den),
          floor_div_int(std::int64_t{bitmap.height()} * num, den)};
}

// ---- image_overlay ----

image_overlay::image_overlay(deserializer& in) : overlay(in) { in.field(overlay_name_table().name, name); }

image_overlay::~image_overlay() = default;

gc_ptr<image_overlay> image_overlay::create(const char* name, const vector<int, 2>& anchor, const vector<int, 2>& pos,
                                            int lifetime) {
  // The new overlay is neither rendered nor listed; that is left to add_overlay or show_overlay.
  gc_ptr<image_overlay> o = gc_new<image_overlay>();
  o->name = qstring(name);
  o->anchor = anchor;
  o->pos = pos;
  o->lifetime = lifetime;
  return o;
}

void image_overlay::serialize(serializer& out) const {
  overlay::serialize(out);
  out.field(overlay_name_table().name, name);
}

void image_overlay::render() {
  fs::path folder = fs::project_path();
  folder /= "bitmaps";
  bitmap = glasswing::bitmap::from_image(glasswing::load_bitmap_or_nothing(std::string(name.c_str()), folder));
}

// ---- text_overlay ----

text_overlay::text_overlay(deserializer& in) : overlay(in) {
  const overlay_field_names& n = overlay_name_table();
  in.field(n.text, text);
  in.field(n.font_size, font_size);
  // Read as optional although serialize writes it every time, so saved data without the field is
  // still accepted.
  in.optional_field(n.align, align);
}

text_overlay::~text_overlay() = default;

void text_overlay::serialize(serializer& out) const {
  const overlay_field_names& n = overlay_name_table();
  overlay::serialize(out);
  out.field(n.text, text);
  out.field(n.font_size, font_size);
  out.field(n.align, align);
}

void text_overlay::render() {
  // Noted for refresh, which compares it with draw_scale at later draws.
  rendered_scale = draw_scale;
  text_block block(text, sized_text_format(false, font_size, static_cast<int>(color)), true, {512, 0});
  block.visible_chars = -1;
  // The block centres on 0 and starts lines at the left on -1; every other overlay value means left.
  block.align = align == 0 ? 0 : -1;
  // Drops any layout the block may already hold, so that size and draw below work with the fields
  // just set.
  block.cache.reset();
  const vector<int, 2> s = block.size();
  // The doubled bitmap matches the scale2 context below, and the overlay's scale of 1/2 takes it
  // back: a block of 200 by 20 makes a bitmap of 400 by 40 that shows as 200 by 20.
  bitmap = glasswing::bitmap(2 * s.x, 2 * s.y);
  // With no area there is nothing to draw into. The bitmap stays empty.
  if (bitmap.empty()) return;
  glasswing::draw_context context(bitmap);
  context.scale2();
  block.draw(context);
}

void text_overlay::refresh() {
  // Rationals are kept in lowest terms, so comparing both parts compares the values. The initial
  // 0/1 differs from any usable display scale.
  const boost::rational<int>& p = draw_scale;
  if (p.numerator() != rendered_scale.numerator() || p.denominator() != rendered_scale.denominator()) render();
}

gc_ptr<text_overlay> make_text_overlay(istring&& text, const vector<int, 2>& anchor, const vector<int, 2>& pos,
                                       const int& lifetime) {
  gc_ptr<text_overlay> o = gc_new<text_overlay>();
  o->text = std::move(text);
  o->anchor = anchor;
  o->pos = pos;
  o->lifetime = lifetime;
  // Undoes the doubling in render. Changing one without the other changes the text's size on
  // screen.
  o->scale = boost::rational<int>(1, 2);
  return o;
}

// ---- The overlay list ----

std::vector<gc_ptr<overlay>>& overlays() { return list(); }

void add_overlay(gc_ptr<overlay> o) {
  if (o) list().push_back(std::move(o));
}

void show_overlay(gc_ptr<overlay> o) {
  if (!o) return;
  // Finds the lowest bottom edge among overlays with the same anchor, or 0 if there are none. With
  // one at y 0 and one at y 20, both 20 high, the new one goes to y 40. An overlay that has not
  // rendered yet counts with height 0.
  int c = 0;
  for (const gc_ptr<overlay>& other : list())
    if (other && other->anchor == o->anchor) c = std::max(c, other->pos.y + other->size().y);
  o->pos = {0, c};
  // Rendered now rather than at the first draw, so that the next show_overlay can already measure
  // it. If rendering throws, the overlay has not joined the list.
  o->render();
  list().push_back(std::move(o));
}

void show_text_overlay(istring text) { show_overlay(make_text_overlay(std::move(text), {0, 0}, {0, 0}, 256)); }

bool overlay_takes_input() {
  for (const gc_ptr<overlay>& o : list())
    if (o && o->takes_input()) return true;
  return false;
}

boost::shared_ptr<SDL_Cursor> overlay_cursor() {
  boost::shared_ptr<SDL_Cursor> result;
  for (const gc_ptr<overlay>& o : list())
    if (o)
      if (auto c = o->cursor()) result = std::move(c);
  return result;
}

std::optional<qstring> overlay_music() {
  std::optional<qstring> chosen;
  for (const gc_ptr<overlay>& o : list())
    if (o)
      if (auto m = o->music()) chosen = std::move(m);
  return chosen;
}

void update_overlays() {
  // Indexed: an update may append to the list (a finished overlay starting the next one).
  std::vector<gc_ptr<overlay>>& l = list();
  // The size is read again on each pass, so an overlay appended during the loop gets its first
  // update in the same step.
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (!l[i]) continue;
    // Holds its own reference, because an append inside update may reallocate the vector while the
    // overlay is still running.
    gc_ptr<overlay> o = l[i];
    // The slot is only emptied here, which keeps the indices valid; the erase after the loop
    // closes the gaps in order.
    if (o->update()) l[i] = nullptr;
  }
  l.erase(std::remove_if(l.begin(), l.end(), [](const gc_ptr<overlay>& o) { return !o; }), l.end());
}

void draw_overlays(const glasswing::draw_context& context) {
  // A copy: an overlay's draw may append to the list.
  const std::vector<gc_ptr<overlay>> snapshot = list();
  for (const gc_ptr<overlay>& o : snapshot)
    if (o) o->draw(context);
}

void clear_overlays() {
  // Released after the list is empty, so that finalizers see a consistent list.
  std::vector<gc_ptr<overlay>> old;
  old.swap(list());
}

void write_overlays(serializer& out) {
  out.write_field_name(overlay_name_table().overlays);
  out.encoder().begin_array();
  for (const gc_ptr<overlay>& o : list()) out.write_object(o);
  out.encoder().end_array();
}

void read_overlays(deserializer& in) {
  // Read completely before replacing, so that a damaged save leaves the running list alone.
  std::vector<gc_ptr<overlay>> loaded;
  in.expect_field(overlay_name_table().overlays);
  in.decoder().begin_array();
  while (!in.decoder().next_is_end()) {
    gc_ptr<overlay> o = in.read_object_as<overlay>();
    // A null entry in the saved array is skipped, so the loaded list holds only real overlays.
    if (o) loaded.push_back(std::move(o));
  }
  in.decoder().end_array();
  // Holds the previous overlays until the function returns, so they are released only after the
  // loaded list is in place.
  std::vector<gc_ptr<overlay>> old;
  old.swap(list());
  list() = std::move(loaded);
}

}  // namespace fenmoor::tallow
