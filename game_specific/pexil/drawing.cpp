// Drawing: the bitmap list, its text font, the play field, the status box and every screen.
//
// Bitmaps are addressed by their index in "pexil_bitmaps.txt" (only lines ending in ".e5p" count;
// the images are in "bitmaps/pexil"). Indices used here: 0, 14-37, 56-65, 86-90, 92-96, 103-107
// the levels' walls; 1 dot; 2 the 16 x 16 font; 3 menu cursor; 4-7 spark; 7, 8 triangle eyes;
// 9 triangle pupils; 10, 11, 13 blue, red, purple triangle; 12 red triangle icon; 38-41 box fill,
// horizontal edge, vertical edge, corner; 42, 43 EW and NS slider; 44, 45 red slider; 46, 47 power
// star; 48, 49 cyan triangles; 50, 51 slider pupils; 52-54 slider eyes; 55 star pupils; 66-69 and
// 73-76 the player, normal and green; 70-72 and 77-79 its eyes; 79-83 its death; 84, 85, 126, 127,
// 128-133 icons; 91, 97, 98 green, red, gold star; 120 title; 121-125 dot burst.

#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "game_specific/pexil/game.hpp"
#include "game_specific/pexil/levels.hpp"
#include "glasswing/bitmap_file.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::pexil {

namespace {

constexpr int screen_width = 640;
constexpr int screen_height = 480;

// Text starts at y 16 with rows 16 pixels high, and the three leading spaces leave 48 pixels for
// the pictures that draw() places at fixed heights. "This is a dot" is row 13, counted from 0, so
// its picture is at 16 + 16 * 13 = 224. Adding or removing a row means moving those pictures too.
constexpr const char* help_page_1 =
    "Pexil is a game of fast reflexes and\n"
    "planning.  You must collect all of the\n"
    "dots in each level without being\n"
    "touched by the monsters that inhabit\n"
    "it.\n"
    "\n"
    "Here are some of the elements you will\n"
    "encounter:\n"
    "\n"
    "   This is you.  Use the arrow keys to\n"
    "   move through the maze.\n"
    "   \n"
    "\n"
    "   This is a dot.  You can pop a dot\n"
    "   by touching it.  When you have\n"
    "   popped all of the dots in a level,\n"
    "you advance to the next level.\n"
    "\n"
    "   This is a monster.  There are many\n"
    "   different kinds of monsters.  Some\n"
    "   monsters move randomly, others move\n"
    "along a predetermined path, and still\n"
    "others actively seek you out.\n"
    "Touching a monster will kill you.\n";

// The first three rows are indented to make room for the star picture drawn at 16, 16.
constexpr const char* help_page_2 =
    "   This is a power star.  If you touch\n"
    "   the power star, you will turn green\n"
    "   for a short time.  While you are\n"
    "green, the tables are turned: if you\n"
    "touch a monster, the monster dies.\n"
    "Kill all monsters this way and you\n"
    "will immediately advance to the next\n"
    "level.\n";

// Division in C++ rounds toward zero, which would put positions just left of or above the map into
// cell 0. Here -10 over 48 gives -1, while an exact -96 over 48 stays -2.
int pexil_floor_div(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Text beyond 63 characters is cut off. A pattern with a single number simply leaves b unused.
std::string format(const char* pattern, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// The one-pixel (or two-pixel) shift of pupils toward a direction.
vector<int, 2> toward(int dir, int pixels) {
  // Directions run up, right, down, left from 0 to 3.
  static constexpr int offsets[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  // The mask keeps the index inside the table for any direction value; 5, for example, acts as 1.
  const int d = dir & 3;
  return {offsets[d][0] * pixels, offsets[d][1] * pixels};
}

}  // namespace

// ---- The bitmap list --------------------------------------------------------------------------

void pexil_app::load_bitmaps() {
  // Cleared before reading, so an unreadable list leaves no bitmaps at all, and draw_bitmap then
  // ignores every index.
  bitmaps.clear();
  std::string list;
  try {
    list = fs::read_text(fs::project_path(), "pexil_bitmaps.txt");
  } catch (const std::exception& e) {
    log_warning("Pexil bitmap list not read: %s", e.what());
    return;
  }
  const fs::path folder = fs::project_path() / "bitmaps" / "pexil";
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    // The last line may lack a newline; it then ends with the text, and start moves past the end
    // to stop the loop.
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(start, end - start);
    start = end + 1;
    static constexpr std::string_view suffix = ".e5p";
    // The length is tested first because the subtraction would wrap around on a shorter line. The
    // suffix must be the very end of the line, so a trailing space or carriage return makes the
    // line be skipped without taking an index.
    if (line.size() < suffix.size() || line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const std::string name = line.substr(0, line.size() - suffix.size());
    try {
      bitmaps.push_back(glasswing::bitmap::from_image(glasswing::load_bitmap(name, folder)));
    } catch (const std::exception& e) {
      // The index stays taken; the game runs without that picture.
      log_warning("Pexil bitmap %s not loaded: %s", name, e.what());
      bitmaps.emplace_back();
    }
  }
}

void pexil_app::draw_bitmap(const glasswing::draw_context& context, int x, int y, int n) const {
  // Callers compute indices from frame counters and may run without some pictures, so an index out
  // of range or an empty bitmap draws nothing.
  if (n < 0 || static_cast<std::size_t>(n) >= bitmaps.size()) return;
  const glasswing::bitmap& b = bitmaps[static_cast<std::size_t>(n)];
  if (b.empty()) return;
  // The shift and clip are applied to a copy, so they do not carry over into the caller's next
  // drawing.
  glasswing::draw_context c = context;
  c.translate(vector<int, 2>{x, y});
  c.clip(box<int, 2>{{0, 0}, {b.width(), b.height()}});
  c.draw(b);
}

void pexil_app::draw_text(const glasswing::draw_context& context, int x, int y, const std::string& text) const {
  const bool drawable = bitmaps.size() > 2 && !bitmaps[2].empty();
  int px = x;
  int py = y;
  for (const char ch : text) {
    if (ch == '\0') break;
    if (ch == '\n') {
      px = x;
      py += 16;
      continue;
    }
    if (drawable) {
      // A plain char may be negative for codes above 127, which would give a negative place in the
      // font sheet.
      const int code = static_cast<unsigned char>(ch);
      glasswing::draw_context c = context;
      c.translate(vector<int, 2>{px, py});
      c.clip(box<int, 2>{{0, 0}, {16, 16}});
      // The clip is set before this shift, so the 16 x 16 window stays in place while the sheet
      // slides beneath it. For "A", code 65, the sheet moves 16 left and 64 up, bringing column 1
      // of row 4 into the window.
      c.translate(vector<int, 2>{-16 * (code % 16), -16 * (code / 16)});
      c.draw(bitmaps[2]);
    }
    px += 16;
  }
}

// x0, y0 is the corner of the inside; the frame lies around it, starting 4 pixels to the left and
// above. Text drawn at the same coordinates therefore begins in the first inner cell. A box of 17
// by 4 cells at 16, 16 has its right edge at 288 and its bottom edge at 80.
void pexil_app::draw_box(const glasswing::draw_context& context, int x0, int y0, int columns, int rows) const {
  const int right = x0 + 16 * columns;
  const int bottom = y0 + 16 * rows;
  for (int r = 0; r < rows; ++r) {
    const int y = y0 + 16 * r;
    for (int i = 0; i < columns; ++i) draw_bitmap(context, x0 + 16 * i, y, 38);
    draw_bitmap(context, x0 - 4, y, 40);
    draw_bitmap(context, right, y, 40);
  }
  for (int i = 0; i < columns; ++i) {
    draw_bitmap(context, x0 + 16 * i, y0 - 4, 39);
    draw_bitmap(context, x0 + 16 * i, bottom, 39);
  }
  draw_bitmap(context, x0 - 4, y0 - 4, 41);
  draw_bitmap(context, right, y0 - 4, 41);
  draw_bitmap(context, x0 - 4, bottom, 41);
  draw_bitmap(context, right, bottom, 41);
}

void text_menu::draw(const pexil_app& game, const glasswing::draw_context& context) const {
  const int n = width;
  const int a = count;
  // The inside is n + 1 cells wide: one column for the cursor, then the text. It is centred on a
  // 640 x 480 screen: a width of 9 gives x0 = 240 and right = 400, and 4 items give rows from y
  // 208 to 272.
  const int x0 = (39 - n) * 8;
  const int y0 = 240 - 8 * a;
  const int right = 328 + 8 * n;
  for (int k = 0; k < a; ++k) {
    const int y = y0 + 16 * k;
    game.draw_bitmap(context, x0 - 4, y, 40);
    game.draw_bitmap(context, right, y, 40);
    if (game.bitmaps.size() > 38)
      for (int i = 0; i <= n; ++i) game.draw_bitmap(context, x0 + 16 * i, y, 38);
  }
  for (int i = 0; i <= n; ++i) {
    game.draw_bitmap(context, x0 + 16 * i, y0 - 4, 39);
    game.draw_bitmap(context, x0 + 16 * i, y0 + 16 * a, 39);
  }
  game.draw_bitmap(context, x0 - 4, y0 - 4, 41);
  game.draw_bitmap(context, right, y0 - 4, 41);
  game.draw_bitmap(context, x0 - 4, y0 + 16 * a, 41);
  game.draw_bitmap(context, right, y0 + 16 * a, 41);
  for (int k = 0; k < a; ++k) {
    // The item is passed as a plain pointer, so its text must end with a zero byte.
    game.draw_text(context, x0 + 16, y0 + 16 * k, items[static_cast<std::size_t>(k)].data());
    if (k == selection) game.draw_bitmap(context, x0, y0 + 16 * k, 3);
  }
}

// ---- The screen -------------------------------------------------------------------------------

void pexil_app::draw(const glasswing::draw_context& context) {
  // Everything below is placed relative to the player and read from the map, so nothing is drawn
  // until both exist.
  if (objects.empty() || map.empty()) return;
  const Player& p = player();
  const int px = p.x;
  const int py = p.y;
  const int wall = level_table[level].wall_bitmap;

  // The play field around the player, repeating across the wraps.
  for (int r = pexil_floor_div(py - 216, cell_pixels); r <= pexil_floor_div(py + 263, cell_pixels); ++r) {
    for (int c = pexil_floor_div(px - 296, cell_pixels); c <= pexil_floor_div(px + 343, cell_pixels); ++c) {
      const int sx = cell_pixels * c - px + 296;
      const int sy = cell_pixels * r - py + 216;
      const std::uint8_t b = cell_at(c, r);
      if (b == map_dot) {
        draw_bitmap(context, sx, sy, 1);
      } else if (b == map_wall) {
        draw_bitmap(context, sx, sy, wall);
      } else {
        glasswing::draw_context cell = context;
        // The clip confines the black fill to this one cell.
        cell.clip(box<int, 2>{{sx, sy}, {sx + cell_pixels, sy + cell_pixels}});
        cell.fill_black();
      }
    }
  }

  // Objects, each once, at its place relative to the player.
  for (const gc_ptr<Object>& o : objects) {
    if (!o) continue;
    // The offsets are enlarged before the wrap and one cell is taken off after it, so a small
    // wrapped value becomes a place partly beyond the left or top edge, and the object can slide
    // out of view instead of jumping.
    const vector<int, 2> s = wrap_position(o->x - px + 344, o->y - py + 264);
    o->draw(context, s.x - cell_pixels, s.y - cell_pixels);
  }

  // Status.
  draw_box(context, 16, 16, 17, 4);
  draw_text(context, 16, 16, format("Score: %10d", score));
  draw_text(context, 16, 32, format("Lives: %10d", lives));
  // Levels are counted from 0 but shown from 1.
  draw_text(context, 16, 48, format("Level: %10d", level + 1));
  draw_text(context, 16, 64, format("Dots:  %10d", count_dots()));
  int k = 0;
  for (std::size_t i = 1; i < objects.size(); ++i) {
    const auto* m = dynamic_cast<const Monster*>(objects[i].get());
    // An empty slot also fails the cast and is passed over. Because k counts only the icons drawn,
    // they sit without gaps, 24 pixels apart from x 600 leftward; the third is at 552.
    if (!m || m->icon() < 0) continue;
    draw_bitmap(context, 600 - 24 * k, 16, m->icon());
    ++k;
  }

  if (game_paused) {
    draw_box(context, 272, 232, 6, 1);
    draw_text(context, 272, 232, "Paused");
  }

  switch (window) {
    case screen_attract:
      // The title's size is read here directly, so the index check inside draw_bitmap would come
      // too late.
      if (bitmaps.size() > 120) {
        const glasswing::bitmap& title = bitmaps[120];
        draw_bitmap(context, (screen_width - title.width()) / 2, (screen_height - title.height()) / 2, 120);
      }
      break;
    case screen_level_complete: {
      draw_box(context, 128, 208, 24, 4);
      draw_text(context, 128, 208, "Level complete:       50");
      if (!player_died) draw_text(context, 128, 224, "No lives lost:       100");
      const int dots = count_dots();
      // The row is left blank when no dots remain. The products are for display only; the total
      // below comes from bonus_points.
      if (dots > 0) draw_text(context, 128, 240, format("Remaining dots:%3dx2=%3d", dots, 2 * dots));
      draw_text(context, 128, 256, format("Total points:       %4d", bonus_points));
      break;
    }
    case screen_high_scores: {
      draw_box(context, 88, 80, 30, 20);
      for (int l = 0; l < high_score_rows; ++l) {
        const high_score_entry& e = high_scores.entries[static_cast<std::size_t>(l)];
        char row[64];
        // One byte more than is copied, and zeroed, so a name that fills all 16 bytes is still
        // terminated.
        char name[17] = {};
        std::memcpy(name, e.name.data(), 16);
        // The row is 4 + 16 + 10 = 30 characters for a score of up to ten digits, exactly the
        // width of the box.
        std::snprintf(row, sizeof row, "%2d. %-16s%10d", l + 1, name, e.score);
        if (l == current_highscore_pos) {
          glasswing::draw_context white = context;
          // Each group of four has zero factors and a constant 255, so the text turns white
          // whatever its own colours. Only the copied context is changed, so the other rows keep
          // theirs.
          const glasswing::color_matrix full(std::array<std::int16_t, 12>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
          white.transform_colors(full, full);
          draw_text(white, 88, 80 + 16 * l, row);
        } else {
          draw_text(context, 88, 80 + 16 * l, row);
        }
      }
      break;
    }
    case screen_title_menu:
      title_menu.draw(*this, context);
      break;
    case screen_section_menu:
      section_menu.draw(*this, context);
      break;
    case screen_help_1:
    case screen_help_2: {
      // Drawn after the field, the status box and the pause box, so the black fill hides them all.
      glasswing::draw_context all = context;
      all.clip(box<int, 2>{{0, 0}, {screen_width, screen_height}});
      all.fill_black();
      if (window == screen_help_1) {
        draw_text(context, 16, 16, help_page_1);
        draw_text(context, 16, 448, "Press down for more.");
        draw_bitmap(context, 16, 160, 66);
        draw_bitmap(context, 16, 160, 71);
        draw_bitmap(context, 16, 224, 1);
        draw_bitmap(context, 16, 304, 10);
        draw_bitmap(context, 16, 304, 7);
        // Drawn last, over body and eyes, and one pixel to the right, the same shift that toward()
        // gives for direction 1.
        draw_bitmap(context, 17, 304, 9);
      } else {
        draw_text(context, 16, 16, help_page_2);
        draw_text(context, 16, 448, "Press up for previous.");
        draw_bitmap(context, 16, 16, 46);
      }
      break;
    }
    case screen_end_game:
      draw_box(context, 248, 232, 9, 1);
      draw_text(context, 248, 232, "End game?");
      break;
    default:
      break;
  }
}

// ---- Object sprites ---------------------------------------------------------------------------

void Player::draw(const glasswing::draw_context& context, int x, int y) const {
  const pexil_app& g = *app;
  if (!alive()) {
    // The picture index rises as death_frames falls: 50 to 59 gives 79, 10 to 19 gives 83, and
    // below 10 nothing is drawn.
    if (death_frames >= 10) g.draw_bitmap(context, x, y, 84 - death_frames / 10);
    return;
  }
  const int pf = g.power_frames;
  // Above 120 the player is steadily green; below that the colour alternates in steps of 20
  // frames: 100 to 119 green, 80 to 99 normal, and so on down to 1 to 19 normal.
  const bool green = pf > 120 || (pf > 0 && pf <= 120 && (pf / 20) % 2 == 1);
  // The four body pictures change every fourth game frame.
  g.draw_bitmap(context, x, y, (green ? 73 : 66) + (g.game_frame / 4) % 4);
  // Direction 0, up, gets no eyes. The others add 1 to 3, giving 70 to 72, or 77 to 79 when green.
  if ((dir & 3) != 0) g.draw_bitmap(context, x, y, (green ? 76 : 69) + (dir & 3));
}

void Spark::draw(const glasswing::draw_context& context, int x, int y) const {
  // Values from 0 to 9 show bitmap 4, and 30 to 39 show 7.
  app->draw_bitmap(context, x, y, 4 + frames / 10);
}

void DotExplode::draw(const glasswing::draw_context& context, int x, int y) const {
  // At 25 the formula would give 120, the title picture, so that value is mapped to 121. From
  // there 20 to 24 also gives 121, and 0 to 4 gives 125.
  app->draw_bitmap(context, x, y, frames == 25 ? 121 : 125 - frames / 5);
}

void BonusStar::draw(const glasswing::draw_context& context, int x, int y) const {
  app->draw_bitmap(context, x, y, 46 + (app->game_frame / 2) % 2);
}

// The layers must go in this order, since each covers the one before: body, eyes, then pupils
// shifted one pixel toward the direction of travel. The eyes switch between bitmaps 7 and 8 every
// six game frames.
void Monster::draw_triangle(const glasswing::draw_context& context, int x, int y, int body) const {
  const pexil_app& g = *app;
  g.draw_bitmap(context, x, y, body);
  g.draw_bitmap(context, x, y, 7 + (g.game_frame / 6) % 2);
  const vector<int, 2> s = toward(dir, 1);
  g.draw_bitmap(context, x + s.x, y + s.y, 9);
}

// Only pupils are added to the body here, with a shift of two pixels instead of one.
void Monster::draw_star(const glasswing::draw_context& context, int x, int y, int body) const {
  app->draw_bitmap(context, x, y, body);
  const vector<int, 2> s = toward(dir, 2);
  app->draw_bitmap(context, x + s.x, y + s.y, 55);
}

void BlueTriangle::draw(const glasswing::draw_context& c, int x, int y) const { draw_triangle(c, x, y, 10); }
void RedTriangle::draw(const glasswing::draw_context& c, int x, int y) const { draw_triangle(c, x, y, 11); }
void PurpleTriangle::draw(const glasswing::draw_context& c, int x, int y) const { draw_triangle(c, x, y, 13); }
void CyanTriangle::draw(const glasswing::draw_context& c, int x, int y) const {
  draw_triangle(c, x, y, 48 + (dark_flag ? 1 : 0));
}

void NSSlider::draw(const glasswing::draw_context& c, int x, int y) const {
  const pexil_app& g = *app;
  g.draw_bitmap(c, x, y, 43);
  // Alternates between 53 and 54, whereas EWSlider uses 52 and 53; bitmap 53 is shared by both.
  g.draw_bitmap(c, x, y, 53 + (g.game_frame / 6) % 2);
  const vector<int, 2> s = toward(dir, 1);
  g.draw_bitmap(c, x + s.x, y + s.y, 51);
}

void EWSlider::draw(const glasswing::draw_context& c, int x, int y) const {
  const pexil_app& g = *app;
  g.draw_bitmap(c, x, y, 42);
  g.draw_bitmap(c, x, y, 52 + (g.game_frame / 6) % 2);
  const vector<int, 2> s = toward(dir, 1);
  g.draw_bitmap(c, x + s.x, y + s.y, 50);
}

void RedSlider::draw(const glasswing::draw_context& c, int x, int y) const {
  const pexil_app& g = *app;
  // The one offset picks body, eyes and pupils together, so with vert_flag set the eyes and pupils
  // are those of NSSlider, and otherwise those of EWSlider.
  const int v = vert_flag ? 1 : 0;
  g.draw_bitmap(c, x, y, 44 + v);
  g.draw_bitmap(c, x, y, 52 + v + (g.game_frame / 6) % 2);
  const vector<int, 2> s = toward(dir, 1);
  g.draw_bitmap(c, x + s.x, y + s.y, 50 + v);
}

void GreenStar::draw(const glasswing::draw_context& c, int x, int y) const { draw_star(c, x, y, 91); }
void RedStar::draw(const glasswing::draw_context& c, int x, int y) const { draw_star(c, x, y, 97); }
void GoldStar::draw(const glasswing::draw_context& c, int x, int y) const { draw_star(c, x, y, 98); }

}  // namespace fenmoor::tallow::pexil
