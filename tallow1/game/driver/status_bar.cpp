#include "tallow1/game/driver/status_bar.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_labels.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::game {

std::int32_t inventory_scroll = 0;

namespace {

constexpr std::uint32_t opaque_black = 0x00000000;
constexpr std::uint32_t white = 0xFFFFFF;
constexpr int unknown_action = 10;

struct status_names {
  qstring status_bar{"status_bar"};
  qstring left{"left"};
  qstring center{"center"};
  qstring right{"right"};
  qstring idle{"idle"};
  qstring item_select{"item_select"};
  qstring xp_sprite{"xp"};
  qstring half_heart{"half_heart12"};
  qstring red{"red"};
  qstring gold{"gold"};
  qstring gold_quarter{"gold_quarter"};
  qstring status{"status"};
  qstring cursed{"cursed"};
  qstring name{"name"};
  qstring base_mhp{"base_mhp"};
  qstring heart_pieces{"heart_pieces"};
  qstring xp{"xp"};
  std::array<qstring, 8> potions{qstring("potion_ghoul"),      qstring("potion_might"),
                                 qstring("potion_protection"), qstring("potion_fire_resistance"),
                                 qstring("potion_infravision"), qstring("potion_speed"),
                                 qstring("potion_breath"),     qstring("potion_fly_repellant")};
};
const status_names& status_bar_name_table() {
  static const status_names n;
  return n;
}

// What the status bar keeps for the whole run.
struct status_cache {
  std::array<glasswing::bitmap, 4> bars;  // one background per look
  text_block caption;
  std::string caption_shown;  // what the caption block laid out: its text with the action labels put in
  bool was_playing = false;
};
status_cache& cache() {
  static status_cache c;
  return c;
}

// An integer attribute of the player that the content class adds (0 when it has none).
std::int32_t int_attribute(const character& c, const qstring& name) {
  try {
    const quillon::value v = c.get_attribute(name);
    return v.is_int() ? v.to_int() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::int32_t effect(const character& c, const qstring& name) {
  const auto it = c.status_effects.find(name);
  return it == c.status_effects.end() ? 0 : it->second;
}

void sprite_at(const qstring& sprite, const qstring& animation, const vector<int, 2>& pixels, int direction) {
  draw_sprite(animation_ref(sprite, animation), pixels, 0, direction);
}

// Fills rows of the clip through a copy of the current context.
void fill_rows(const box<int, 2>& clip, std::int32_t top, std::int32_t bottom) {
  glasswing::draw_context c = glasswing::current_draw_context();
  c.clip(box<int, 2>{{clip.min.x, top}, {clip.max.x, bottom}});
  c.fill_black();
}

// The background of a look, rebuilt when the screen width changed.
const glasswing::bitmap& bar_background(std::int32_t look, std::int32_t width) {
  const status_names& n = status_bar_name_table();
  glasswing::bitmap& b = cache().bars[static_cast<std::size_t>(look & 3)];
  if (b.size().x == width) return b;
  b = glasswing::bitmap(vector<int, 2>{width, 16});
  glasswing::push_draw_context(glasswing::draw_context(b));
  try {
    sprite_at(n.status_bar, n.left, {8, 8}, look);
    for (std::int32_t x = 16; x < width; x += 16) sprite_at(n.status_bar, n.center, {x, 8}, look);
    sprite_at(n.status_bar, n.right, {width - 8, 8}, look);
  } catch (...) {
    glasswing::pop_draw_context();
    throw;
  }
  glasswing::pop_draw_context();
  return b;
}

std::int32_t bar_look(const character* player, bool combat) {
  if (!player) return combat ? 1 : 0;
  if (effect(*player, status_bar_name_table().cursed) != 0 || !is_playing()) return 2;
  if (4 * player->bp < player->mbp) return 1;
  if (player->bp < player->mbp) return 3;
  return combat ? 1 : 0;
}

// One of the five death messages.
istring death_message() {
  static const char* const messages[] = {"That looked like it hurt.", "Next time, try not to die.", "Rest in peace.",
                                         "More winning, less dying.", "In the end, death comes for us all."};
  return istring(messages[random(5)]);
}

istring item_caption(const character* player) {
  const item_type& item = get_item_type_at(current_inventory_item);
  const auto property = item.properties.find(status_bar_name_table().name);
  const quillon::value v = property == item.properties.end() ? expression().evaluate() : property->second.evaluate();
  istring caption("%s (%s)");
  caption.add_argument(v.is_qstring() ? istring(v.to_qstring()) : istring(qstring(v.to_string())));
  caption.add_argument(player ? player->item_count(item.name) : 0);
  return caption;
}

// The string a text block lays the text out as (text_block::layout): untranslated, the action tags
// replaced by the labels of the inputs in force.
std::string shown_caption_text(const istring& text) {
  std::string shown = text(static_cast<const string_table*>(nullptr)).text();
  input_sys::replace_action_tags(shown);
  return shown;
}

// Whether the block was laid out in the format (sizes not yet doubled, as the block doubles them).
bool laid_out_in(const text_block& block, const text_format& f) {
  const text_format& b = block.format;
  return block.laid_out && f.font_map == b.font_map && 2 * f.size == b.size && 2 * f.alternate_size == b.alternate_size &&
         f.line_advance == b.line_advance && f.color == b.color && f.highlight_color == b.highlight_color &&
         f.tag_color == b.tag_color && f.extra == b.extra;
}

// Sets the caption block to the text in the format, keeping the block, and the picture it keeps,
// when it would be laid out the same (same shown string, format and bounds): building it again
// every frame laid out, rasterised, scaled and recoloured the same caption, a quarter of a frame's
// drawing.
void set_caption_block(status_cache& sc, const istring& text, const text_format& format) {
  constexpr vector<int, 2> bounds{600, 0};
  std::string shown = shown_caption_text(text);
  text_block& block = sc.caption;
  if (laid_out_in(block, format) && block.shadow && block.max_size == bounds && shown == sc.caption_shown &&
      block.text == text)
    return;
  block = text_block(istring(text), format, true, bounds);
  sc.caption_shown = std::move(shown);
}

}  // namespace

void reset_status_caption() {
  cache().caption = text_block();
  cache().caption_shown.clear();
}

istring status_caption() { return cache().caption.text; }

std::int32_t potion_icon_frame(std::int32_t frames_left, std::int32_t difficulty_, std::int32_t frame) {
  const std::int32_t unit = (65536 >> std::clamp(difficulty_, 0, 6)) / 12;
  const std::int32_t q = frames_left / unit;
  if (q > 11) return 0;
  if (q >= 1) return 12 - q;
  return 12 + (frame / 16) % 2;
}

namespace {

// How far a half heart's pixels reach from where it is drawn, either way along a row: its sprite's
// bounds are the clip of its drawing (taken both ways, whatever way a frame faces).
std::int32_t half_heart_reach() {
  const resource_lock<sprite> s(sprite_cache(), status_bar_name_table().half_heart);
  return std::max({std::int32_t{0}, -s->bounds.min.x, s->bounds.max.x});
}

}  // namespace

std::int32_t draw_heart_row(const vector<int, 2>& anchor, bool left_to_right, std::int32_t filled, std::int32_t d,
                            std::int32_t red, std::int32_t pieces) {
  const status_names& n = status_bar_name_table();
  const std::int32_t m = std::max(d, filled);
  const std::int32_t count = m + (pieces + 1) / 2;
  if (count <= 0) return m;
  // Only the hearts that reach into the clip are drawn: a fight with a crowd of foes lines up
  // rows far past the screen's edge.
  const box<int, 2> clip = glasswing::current_clip_box();
  const std::int32_t reach = half_heart_reach();
  for (std::int32_t i = 0; i < count; ++i) {
    const vector<int, 2> at = left_to_right ? vector<int, 2>{anchor.x + 3 + 6 * i, anchor.y - 6}
                                            : vector<int, 2>{anchor.x - 3 - 6 * i, anchor.y - 6};
    if (left_to_right ? at.x - reach >= clip.max.x : at.x + reach <= clip.min.x) break;
    if (left_to_right ? at.x + reach <= clip.min.x : at.x - reach >= clip.max.x) continue;
    const qstring& animation = i < red ? n.red : i < m + pieces / 2 ? n.gold : n.gold_quarter;
    int direction = (i % 2 == 1) == left_to_right ? 1 : 0;
    if (i < filled) direction |= 2;
    sprite_at(n.half_heart, animation, at, direction);
  }
  return m;
}

void preload_status_bar() {
  const status_names& n = status_bar_name_table();
  for (const qstring* name : {&n.status_bar, &n.half_heart, &n.xp_sprite}) {
    const resource_lock<sprite> loaded(sprite_cache(), *name);
  }
}

void draw_status_bar() {
  if (!in_game) return;
  const status_names& n = status_bar_name_table();
  const box<int, 2> clip = glasswing::current_clip_box();
  const std::int32_t x0 = clip.min.x, y0 = clip.min.y, x1 = clip.max.x, y1 = clip.max.y;
  if (cutscene_depth > 0) {
    fill_rows(clip, y1 - 16, y1);
    fill_rows(clip, y0, y0 + 16);
    return;
  }
  const gc_ptr<game_state> g = get_game();
  const gc_ptr<character> the_player = player.get();
  const character* p = the_player.get();

  // The inventory bar, and the status line above it while it is open.
  std::int32_t bottom = y1;
  if (current_inventory_item >= 0) {
    glasswing::fill_box({{x0, y1 - 48}, {x1, y1}}, opaque_black);
    std::int32_t x = inventory_scroll;
    const std::vector<qstring>& order = item_type_order();
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (!p || p->item_count(order[i]) == 0) continue;
      sprite_at(order[i], n.idle, {x + 16, y1 - 32}, 0);
      if (static_cast<std::int32_t>(i) == current_inventory_item) sprite_at(n.item_select, n.idle, {x + 16, y1 - 32}, 0);
      x += 32;
    }
    bottom = y1 - 48;
  }
  const std::int32_t top = bottom - 16;

  const bool combat = g && g->combat_flag;
  const std::int32_t look = bar_look(p, combat);
  {
    glasswing::draw_context c = glasswing::current_draw_context();
    c.translate(vector<int, 2>{x0, top});
    c.blit(bar_background(look, x1 - x0), 0);
  }

  const bool playing = is_playing();
  std::int32_t right_limit = x1;
  if (p) {
    if (p->bp < p->mbp && playing && p->mbp > 0) {
      glasswing::fill_box({{x0, top - 2}, {x1, top}}, opaque_black);
      const std::int64_t v = std::int64_t{p->bp} * 1024 / p->mbp;
      const auto gg = static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
      const auto bb = static_cast<std::uint32_t>(std::clamp<std::int64_t>(v - 256, 0, 255));
      const auto left = static_cast<std::int32_t>(x1 - std::int64_t{x1 - x0} * p->bp / p->mbp);
      glasswing::fill_box({{left, top - 2}, {x1, top}}, 0xFF0000u | gg << 8 | bb);
    }
    const std::int32_t base_mhp = int_attribute(*p, n.base_mhp);
    const std::int32_t pieces = int_attribute(*p, n.heart_pieces);
    const std::int32_t xp = int_attribute(*p, n.xp);
    if (base_mhp > 1) {
      for (std::int32_t i = 0; i < base_mhp / 2; ++i)
        sprite_at(n.xp_sprite, n.idle, {x1 - 14 - 12 * i, bottom - 13}, i < xp ? 1 : 0);
    }
    draw_heart_row({x1 - 8, bottom}, false, p->hp, base_mhp, p->mhp, pieces);

    std::int32_t x = x1 - 8 - 6 * (p->mhp + (pieces + 1) / 2 + 2);
    const std::int32_t frame = g ? g->frame : 0;
    for (const qstring& potion : n.potions) {
      const std::int32_t v = effect(*p, potion);
      if (v == 0) continue;
      const resource_lock<sprite> s(sprite_cache(), potion);
      const box<int, 2> bounds{s->bounds.min * 256, s->bounds.max * 256};
      draw_sprite(animation_ref(potion, n.status), vector<int, 2>{x, bottom - 8} * 256,
                  potion_icon_frame(v, difficulty, frame), 0, bounds, std::min(v, 255), 0, ~std::uint64_t{0},
                  glasswing::color_matrix::identity(), 0);
      x -= 16;
    }
    right_limit = x + 8;
  }

  std::int32_t left_limit = x0;
  if (g && !g->combatants.empty()) {
    // Past the fps counter or the recording notice in the corner, which would cover the first hearts.
    std::int32_t x = x0 + std::max(8, corner_text_extent() + 8);
    // Rows that start past the right edge show nothing; they still take their room.
    const std::int32_t past = x1 + half_heart_reach();
    for (const gc_ptr<entity>& e : g->combatants) {
      const auto* c = dynamic_cast<const character*>(e.get());
      if (!c) continue;
      const std::int32_t w = x + 3 < past ? draw_heart_row({x, bottom}, true, c->hp, c->mhp, c->mhp, 0)
                                          : std::max(c->mhp, c->hp);
      x += 12 + 6 * w;
    }
    left_limit = x - 8;
  }

  // The caption: a death message once, else what the player is doing.
  status_cache& sc = cache();
  istring caption;
  if (!playing && sc.was_playing) {
    caption = death_message();
  } else if (current_inventory_item >= 0) {
    caption = item_caption(p);
  } else if (playing) {
    if (p && effect(*p, n.cursed) != 0)
      caption = istring("The Curse Takes Its Toll...");
    else if (input_sys::action_level(unknown_action) != 0)
      caption = istring("Press <help> for help");
    else if (combat)
      caption = g->combat_name.key().empty() ? istring("Combat") : g->combat_name;
    else
      caption = area_name;
  }
  sc.was_playing = playing;

  text_block& block = sc.caption;
  if (!(caption == istring())) set_caption_block(sc, caption, small_text_format(false, white));
  vector<int, 2> size = block.size();
  if (right_limit - left_limit < size.x || size.y > 16) {
    set_caption_block(sc, istring(block.text), sized_text_format(false, 8, white));
    size = block.size();
    if (right_limit - left_limit < size.x || size.y > 16) {
      block = text_block();
      size = {0, 0};
    }
  }
  std::int32_t x = floor_div(x0 + x1, 2) - size.x / 2;
  if (x < left_limit)
    x = left_limit;
  else if (x + size.x > right_limit)
    x = right_limit - size.x;
  const std::int32_t y = bottom - 8 - size.y / 2;
  glasswing::draw_context c = glasswing::current_draw_context();
  c.translate(vector<int, 2>{x, y});
  block.draw(c);
}

}  // namespace fenmoor::tallow::game
