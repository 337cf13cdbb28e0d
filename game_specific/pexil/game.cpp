/*
 * Runs the game as a state machine over `window`: update() acts on the current screen, and the
 * playing and attract screens share one tick(). A tick takes the direction flags from the demo
 * stream or the player's devices, then moves, collides and removes objects; update() afterwards
 * checks the dots, monsters and player_alive to decide what comes next. Levels are set up by
 * load_map() and then build_level(), while lives, score and `objects` carry over between the
 * steps. Saving and loading pass the same state through one fixed field order. Sounds and
 * achievements go out through a replaceable table of functions.
 */
#include "game_specific/pexil/game.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "audio/sound.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "game_specific/pexil/levels.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/input.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::pexil {

namespace {

// The sound table, by sound_index.
constexpr const char* sound_names[] = {"blink", "crystal", "ghost", "boomx1", "bang", "fanfar1"};

void play_catalogue_sound(const qstring& name) {
  if (const sound_ptr s = get_sound(name)) s->play(255, 255, qstring(), false);
}

// Built on first use, so it also works while other static objects are still being constructed. The
// reference lets set_services() replace the table in place for every later caller.
game_services& installed_services() {
  static game_services s = default_services();
  return s;
}

struct game_field_names {
  qstring window{"window"}, objects{"objects"}, player_alive{"player_alive"}, up{"up"}, down{"down"}, left{"left"},
      right{"right"}, level{"level"}, lives{"lives"}, score{"score"}, game_frame{"game_frame"},
      player_died{"player_died"}, map{"map"}, power_frames{"power_frames"}, next_monster_points{"next_monster_points"},
      bonus_points{"bonus_points"}, game_paused{"game_paused"}, current_demo{"current_demo"}, demo_pos{"demo_pos"},
      demo_recording{"demo_recording"}, demo_running{"demo_running"}, demos{"demos"},
      current_highscore_pos{"current_highscore_pos"};
};
// One shared set of names serves both serialize() and the loading constructor, so the two cannot
// drift apart in spelling.
const game_field_names& game_name_table() {
  static const game_field_names n;
  return n;
}

const serializable_class_for<pexil_app> game_class("::fenmoor::tallow::pexil::pexil_app");
const app_registration pexil_registration("pexil", "Pexil", &create_pexil_app);

}  // namespace

game_services default_services() noexcept { return {&play_catalogue_sound, &tallow::update_achievement}; }
game_services& services() noexcept { return installed_services(); }
void set_services(const game_services& s) noexcept { installed_services() = s; }

// ---- The menus --------------------------------------------------------------------------------

void text_menu::clear() {
  for (auto& item : items) item.fill('\0');
  count = width = selection = 0;
}

bool text_menu::add_item(const std::string& text) {
  if (count >= max_items) return false;
  // A slot has 32 bytes and at most 31 are copied, so the zero fill always leaves a terminator: a
  // text of 40 characters keeps its first 31 and byte 31 stays zero.
  const std::size_t n = std::min<std::size_t>(text.size(), max_length);
  auto& slot = items[static_cast<std::size_t>(count)];
  slot.fill('\0');
  std::memcpy(slot.data(), text.data(), n);
  width = std::max(width, static_cast<int>(n));
  ++count;
  return true;
}

int text_menu::update(const pexil_app& game) {
  if (count > 0) {
    // With 3 items, up from item 0 goes to 2 and down from item 2 goes to 0. The move comes before
    // the yes test, so pressing both in one tick chooses the new item.
    if (game.pressed(action::up)) selection = selection <= 0 ? count - 1 : selection - 1;
    if (game.pressed(action::down)) selection = selection >= count - 1 ? 0 : selection + 1;
  }
  if (game.yes()) return selection;
  if (game.no()) return -2;
  return -1;
}

// ---- Construction -----------------------------------------------------------------------------

void pexil_app::set_defaults() {
  high_scores = high_score_table{};
  load_high_scores(high_scores);
}

void pexil_app::fill_title_menu() {
  title_menu.clear();
  title_menu.add_item("Play game");
  title_menu.add_item("Help");
  title_menu.add_item("Quit");
}

pexil_app::pexil_app() : pexil_app(read_demo_files()) {}

pexil_app::pexil_app(std::vector<std::vector<std::uint8_t>> demo_records) {
  set_defaults();
  load_bitmaps();
  fill_title_menu();
  demos = std::move(demo_records);
  // Pads missing records with empty ones and drops extras, so every demo index from 0 to
  // demo_count - 1 has a record.
  demos.resize(demo_count);
  window = screen_attract;
  start_demo(static_cast<int>(fenmoor::random(demo_count)));
}

gc_ptr<app> create_pexil_app() { return gc_new<pexil_app>(); }
// Empty on purpose of linking: a reference to it pulls this object file out of a static library,
// and the registration objects above come with it.
void link_pexil_app() {}

// Reads the fields in the order serialize() writes them and rejects bad values before anything
// relies on them. A new field has to be added at the same place in both.
pexil_app::pexil_app(deserializer& in) : app(in) {
  set_defaults();
  const game_field_names& f = game_name_table();
  in.field(f.window, window);
  if (window < screen_playing || window > screen_end_game) in.fail("Pexil screen out of range");
  in.expect_field(f.objects);
  {
    serialization_detail::decoder& d = in.decoder();
    d.begin_array();
    while (!d.next_is_end()) objects.push_back(in.read_object_as<Object>());
    d.end_array();
  }
  in.field(f.player_alive, player_alive);
  in.field(f.up, up);
  in.field(f.down, down);
  in.field(f.left, left);
  in.field(f.right, right);
  in.field(f.level, level);
  if (level < 0 || level >= level_count) in.fail("Pexil level out of range");
  // Counters a game reaches only by playing; far larger ones would overflow as it goes on.
  const auto counter = [&in](const qstring& name, int& value) {
    in.field(name, value);
    // The cap of 1000000000 leaves more than 1100000000 of headroom below the largest 32-bit int.
    if (value < 0 || value > 1000000000) in.fail("Pexil " + name.text() + " out of range");
  };
  counter(f.lives, lives);
  counter(f.score, score);
  counter(f.game_frame, game_frame);
  in.field(f.player_died, player_died);
  in.field(f.map, map);
  if (map.bounds().min != vector<int, 2>{0, 0} || map.width() < 1 || map.height() < 1 ||
      map.height() > max_level_rows || map.width() > 1024)
    in.fail("Pexil map of a bad size");
  counter(f.power_frames, power_frames);
  counter(f.next_monster_points, next_monster_points);
  counter(f.bonus_points, bonus_points);
  in.field(f.game_paused, game_paused);
  in.field(f.current_demo, current_demo);
  if (current_demo < 0 || current_demo >= demo_count) in.fail("Pexil demo index out of range");
  in.field(f.demo_pos, demo_pos);
  if (demo_pos < 0) in.fail("Pexil demo position out of range");
  in.field(f.demo_recording, demo_recording);
  in.field(f.demo_running, demo_running);
  in.expect_field(f.demos);
  {
    serialization_detail::decoder& d = in.decoder();
    d.begin_array();
    while (!d.next_is_end()) {
      std::vector<std::uint8_t>& demo = demos.emplace_back();
      d.begin_array();
      while (!d.next_is_end()) {
        unsigned char b = 0;
        in.read(b);
        demo.push_back(b);
      }
      d.end_array();
    }
    d.end_array();
  }
  if (demos.size() != static_cast<std::size_t>(demo_count)) in.fail("Pexil games keep six demos");
  in.field(f.current_highscore_pos, current_highscore_pos);
  if (current_highscore_pos < 0 || current_highscore_pos > no_highscore_row)
    in.fail("Pexil high-score row out of range");
  // Slot 0 is the player; every object belongs to this game and stands on the map.
  if (objects.empty() || !dynamic_cast<Player*>(objects[0].get())) in.fail("Pexil game without its player");
  // Empty slots are legal and stay empty. This loop must follow the reading of the map, because
  // wrap_position() needs its size.
  for (const gc_ptr<Object>& o : objects) {
    if (!o) continue;
    if (o->app.get() != this) in.fail("Pexil object of another game");
    const vector<int, 2> p = wrap_position(o->x, o->y);
    o->x = p.x;
    o->y = p.y;
  }
  load_bitmaps();
  fill_title_menu();
  // A game saved on the section screen goes straight to section_menu.update() after loading,
  // without passing the title menu that normally fills it. The highest level it needs comes from
  // set_defaults().
  build_section_menu();
}

pexil_app::~pexil_app() = default;

void pexil_app::serialize(serializer& out) const {
  const game_field_names& f = game_name_table();
  out.field(f.window, window);
  out.write_field_name(f.objects);
  out.encoder().begin_array();
  // Null slots are written too, so each object returns to its own slot and the player to slot 0.
  for (const gc_ptr<Object>& o : objects) out.write_object(o);
  out.encoder().end_array();
  out.field(f.player_alive, player_alive);
  out.field(f.up, up);
  out.field(f.down, down);
  out.field(f.left, left);
  out.field(f.right, right);
  out.field(f.level, level);
  out.field(f.lives, lives);
  out.field(f.score, score);
  out.field(f.game_frame, game_frame);
  out.field(f.player_died, player_died);
  out.field(f.map, map);
  out.field(f.power_frames, power_frames);
  out.field(f.next_monster_points, next_monster_points);
  out.field(f.bonus_points, bonus_points);
  out.field(f.game_paused, game_paused);
  out.field(f.current_demo, current_demo);
  out.field(f.demo_pos, demo_pos);
  out.field(f.demo_recording, demo_recording);
  out.field(f.demo_running, demo_running);
  out.write_field_name(f.demos);
  out.encoder().begin_array();
  for (const auto& demo : demos) write_byte_array(out, demo.data(), demo.data() + demo.size());
  out.encoder().end_array();
  out.field(f.current_highscore_pos, current_highscore_pos);
}

// The objects point back to the game through their own `app`, so game and objects form cycles; the
// collector has to be shown every slot to follow them.
void pexil_app::visit_references(reference_visitor visitor) {
  for (gc_ptr<Object>& o : objects) visitor(o);
}

qstring pexil_app::music() { return qstring("pexil:default"); }

istring pexil_app::hint() const {
  if (window != screen_playing || !game_paused || demo_running) return istring();
  return istring("Paused: <yes> starts the game, and pauses it again.");
}

// ---- Input ------------------------------------------------------------------------------------

bool pexil_app::held(int a) const { return action_held(a); }

bool pexil_app::pressed(int a) const {
  if (a == action::yes) return yes_pressed();
  if (a == action::no) return no_pressed();
  return action_pressed(a);
}

// ---- Screens ----------------------------------------------------------------------------------

qstring pexil_app::update(std::uint32_t held_mask, std::uint32_t pressed_mask) {
  keypad_held = held_mask;
  keypad_pressed = pressed_mask;
  return update();
}

qstring pexil_app::update() {
  switch (window) {
    case screen_playing: {
      tick();
      // Running out of either dots or monsters completes the level. This is tested before
      // player_alive, so a player who dies on the tick the last dot goes still completes it and
      // loses no life.
      if (count_dots() > 0 && monster_exists()) {
        if (!player_alive) {
          demo_recording = false;
          player_died = true;
          // `lives` counts the spare ones: a start with 5 and no extra lives gives six attempts,
          // the death at 0 ending the game.
          if (lives < 1) {
            game_over();
            return {};
          }
          --lives;
          build_level();
        }
        if (no()) window = screen_end_game;
        return {};
      }
      complete_level();
      return {};
    }
    case screen_attract:
      tick();
      if (yes()) {
        window = screen_title_menu;
      } else if (no()) {
        // Reached when neither key was pressed: the stream ending, the level being finished or the
        // player dying each move on to the next demo, with 5 followed by 0.
        return qstring("menu");
      } else if (!(demo_running && count_dots() > 0 && monster_exists() && player_alive)) {
        demo_running = false;
        start_demo((current_demo + 1) % demo_count);
      }
      return {};
    case screen_level_complete:
      if (yes()) {
        player_died = false;
        ++level;
        // Reported before the wrap, so finishing the last level passes 50. The wrap to 0 then
        // comes before the comparison with highest_level, which therefore is never raised above 49
        // here.
        services().update_achievement(qstring("hardcore_gamer"), level);
        if (level > level_count - 1) level = 0;
        if (level > high_scores.highest_level) {
          high_scores.highest_level = level;
          save_high_scores(high_scores);
        }
        load_map();
        build_level();
        window = screen_playing;
      }
      return {};
    case screen_high_scores:
      if (yes()) {
        window = screen_attract;
        start_demo(static_cast<int>(fenmoor::random(demo_count)));
      }
      return {};
    case screen_title_menu:
      switch (title_menu.update(*this)) {
        case 0:
          // Filled anew on each visit, since highest_level may have grown since the last one.
          build_section_menu();
          window = screen_section_menu;
          break;
        case 1:
          window = screen_help_1;
          break;
        case 2:
          return qstring("menu");
        case -2:
          window = screen_attract;
          break;
        default:
          break;
      }
      return {};
    case screen_section_menu: {
      const int h = section_menu.update(*this);
      // Cancel follows the last open section, so its index fails this test: with highest_level 12
      // the sections are 0 to 2, and Cancel is 3, where 15 > 12.
      if (h >= 0 && 5 * h <= high_scores.highest_level)
        start_new_game(h);
      else if (h >= 0 || h == -2)
        window = screen_attract;
      return {};
    }
    case screen_help_1:
    case screen_help_2:
      if (pressed(action::right) || pressed(action::down)) window = screen_help_2;
      if (pressed(action::left) || pressed(action::up)) window = screen_help_1;
      if (yes() || no()) window = demo_running ? screen_attract : screen_playing;
      return {};
    case screen_end_game:
      if (yes())
        game_over();
      else if (no())
        window = screen_playing;
      return {};
    default:
      return {};
  }
}

void pexil_app::complete_level() {
  demo_recording = false;
  const int dots = count_dots();
  // Dots remain when the level ended for want of monsters: 30 left and no death give 50 + 100 + 60
  // = 210.
  bonus_points = 50 + (player_died ? 0 : 100) + 2 * dots;
  add_score(bonus_points);
  window = screen_level_complete;
}

// The order matters for replay. The demo must be off and the record must hold its start level
// before build_level() runs, so that any stream values drawn there are recorded right after that
// first byte. Section 2 starts at level 10.
void pexil_app::start_new_game(int section) {
  window = screen_playing;
  services().update_achievement(qstring("casual_gamer"), -1);
  lives = 5;
  score = 0;
  level = 5 * section;
  demo_running = false;
  demo_recording = false;
  current_demo = 0;
  if (demos.empty()) demos.resize(demo_count);
  demos[0].assign(1, static_cast<std::uint8_t>(level));
  demo_recording = true;
  load_map();
  build_level();
  player_died = false;
}

void pexil_app::build_section_menu() {
  section_menu.clear();
  char text[64];
  for (int s = 0; s <= high_scores.highest_level; s += 5) {
    // Numbers are shown from 1, so s = 10 reads as section 3, level 11. The line is 30 characters
    // long and fits a menu slot uncut.
    std::snprintf(text, sizeof text, "Start in section %2d (level %2d)", s / 5 + 1, s + 1);
    section_menu.add_item(text);
  }
  section_menu.add_item("Cancel");
  section_menu.width = std::max(section_menu.width, 6);
}

// ---- One tick ---------------------------------------------------------------------------------

void pexil_app::tick() {
  if (demo_running) {
    if (game_paused) return;
    if (demo_at_end()) {
      demo_running = false;
      // Clearing the flags keeps the last demo byte from steering the player on; the rest of this
      // tick still runs.
      up = down = left = right = false;
    } else {
      // One byte per tick, in the bit layout that record_byte() is given below: 9 is 1 + 8, up and
      // right. Both places must change together, or recorded games replay wrongly.
      const int b = next_demo_byte();
      up = (b & 1) != 0;
      down = (b & 2) != 0;
      left = (b & 4) != 0;
      right = (b & 8) != 0;
    }
  } else {
    // The toggle comes before the test, so the press that ends a pause also plays this tick.
    // Paused ticks record nothing and do not advance game_frame.
    if (yes()) game_paused = !game_paused;
    if (game_paused) return;
    up = held(action::up);
    down = held(action::down);
    left = held(action::left);
    right = held(action::right);
    record_byte((up ? 1 : 0) | (down ? 2 : 0) | (left ? 4 : 0) | (right ? 8 : 0));
  }

  // Dead objects are removed last, so a slot that held an object when the collisions began is not
  // emptied by the removal until they are over.
  move_objects();
  collide_objects();
  remove_dead_objects();
  ++game_frame;
}

void pexil_app::move_objects() {
  // Objects added during the pass move in it too.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // A copy, not a reference: move() may lead to add_object(), whose push_back can reallocate the
    // vector. An object put into an emptied slot before i waits for the next tick.
    const gc_ptr<Object> o = objects[i];
    if (o) o->move();
  }
}

void pexil_app::collide_objects() {
  // Pairs (i, j), i < j, j from 1 up; squares within 47 pixels both ways across the wraps touch.
  for (std::size_t j = 1; j < objects.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      const gc_ptr<Object> a = objects[i];
      const gc_ptr<Object> b = objects[j];
      if (!a || !b) continue;
      // A distance of 47 still touches, 48 on either axis does not.
      if (std::abs(delta_x(a->x, b->x)) > 47 || std::abs(delta_y(a->y, b->y)) > 47) continue;
      // Both sides are told, the lower slot first, so the second call sees whatever the first one
      // changed.
      a->collide(*b);
      b->collide(*a);
    }
  }
}

void pexil_app::remove_dead_objects() {
  // Slots stay in place; the player's is never emptied.
  for (std::size_t i = 1; i < objects.size(); ++i)
    if (objects[i] && objects[i]->dead_flag) objects[i] = nullptr;
}

void pexil_app::add_score(int points) {
  const int before = score / 1000;
  score += points;
  const int after = score / 1000;
  if (after > before) {
    // One life for each thousand crossed: 1950 + 100 crosses 2000 and gives one, 900 + 2200
    // reaches 3100 and gives three with a single sound.
    lives += after - before;
    play_sound(sound_crystal);
  }
}

void pexil_app::play_sound(int index) const {
  if (index < 0 || index >= static_cast<int>(std::size(sound_names))) return;
  services().play_sound(qstring(sound_names[index]));
}

void pexil_app::add_object(const gc_ptr<Object>& object) {
  // Reusing gaps keeps the vector from growing through a level. Slot order is also the order of
  // moves and collisions, so the choice of slot affects how a demo replays.
  for (gc_ptr<Object>& slot : objects) {
    if (!slot) {
      slot = object;
      return;
    }
  }
  objects.push_back(object);
}

void pexil_app::game_over() {
  // Loaded again first, so the new row joins the stored table rather than the copy in memory. The
  // table is saved only if the score earned a row.
  load_high_scores(high_scores);
  window = screen_high_scores;
  current_highscore_pos = insert_high_score(high_scores, score);
  if (current_highscore_pos < no_highscore_row) save_high_scores(high_scores);
}

int pexil_app::count_dots() const { return static_cast<int>(std::count(map.data(), map.data() + map.size(), map_dot)); }

bool pexil_app::monster_exists() const {
  for (std::size_t i = 1; i < objects.size(); ++i)
    if (objects[i] && dynamic_cast<const Monster*>(objects[i].get())) return true;
  return false;
}

// The cast is unchecked, so slot 0 must hold a Player. Loading verifies this and
// remove_dead_objects() starts at slot 1.
Player& pexil_app::player() const { return static_cast<Player&>(*objects[0]); }

}  // namespace fenmoor::tallow::pexil
