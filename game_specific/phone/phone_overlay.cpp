/*
 * Runs the phone as an overlay: a picture with a clickable keypad and a screen that shows the
 * current app. Each update turns the mouse position into a key, writes that key's action into the
 * app's masks, runs the app and follows the name it returns. Drawing goes from the picture to the
 * hint, the keys and finally the app, clipped to the phone's screen. The key geometry is shared by
 * hit testing and drawing, so the two have to change together. Script commands for opening the
 * phone, adding a message and playing the ringtone are installed by a static object.
 */
#include "game_specific/phone/phone_overlay.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "audio/sound.hpp"
#include "core/serialization/serializable_class.hpp"
#include "game_specific/pexil/game.hpp"
#include "game_specific/phone/toy_apps.hpp"
#include "game_specific/phone/home_apps.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/driver/system_commands.hpp"
#include "core/serialization/serializer.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/interaction/border_box.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/menu.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/text_block.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<phone_overlay> phone_class("::fenmoor::tallow::phone_overlay");

// A key's place in the table is its number, column + 3 * row, which hit testing, drawing and the
// label cache all use.
struct key_info {
  const char* label;
  int action;
};

// The keypad, row by row.
constexpr key_info keys[phone_key_count] = {
    {"1 OK", 11},           {"2 \xE2\x86\x91", 2},  {"3 Cancel", 12},        //
    {"4 \xE2\x86\x90", 0},  {"5", phone_no_action}, {"6 \xE2\x86\x92", 1},   //
    {"7", phone_no_action}, {"8 \xE2\x86\x93", 3},  {"9", phone_no_action},  //
    {"*", phone_no_action}, {"0", phone_no_action}, {"#", phone_no_action},
};

struct phone_overlay_field_names {
  qstring current_app{"current_app"};
  qstring apps{"apps"};
};
const phone_overlay_field_names& phone_overlay_name_table() {
  static const phone_overlay_field_names n;
  return n;
}

// Pops the context pushed for a sprite draw, also when the draw throws.
struct draw_context_scope {
  explicit draw_context_scope(const glasswing::draw_context& c) { glasswing::push_draw_context(c); }
  ~draw_context_scope() { glasswing::pop_draw_context(); }
  // Not copyable, because each copy would pop the context once more than it was pushed.
  draw_context_scope(const draw_context_scope&) = delete;
  draw_context_scope& operator=(const draw_context_scope&) = delete;
};

// Compares field by field; a difference in any of them makes the cached labels be laid out anew.
bool same_text_format(const text_format& a, const text_format& b) {
  return a.font_map == b.font_map && a.size == b.size && a.alternate_size == b.alternate_size &&
         a.line_advance == b.line_advance && a.color == b.color && a.highlight_color == b.highlight_color &&
         a.tag_color == b.tag_color;
}

// The apps register themselves from files that nothing else names; naming them here keeps them in
// a program linked statically.
void link_apps() {
  link_home_apps();
  link_toy_apps();
  pexil::link_pexil_app();
}

}  // namespace

int phone_key_action(int key) { return key >= 0 && key < phone_key_count ? keys[key].action : phone_no_action; }

// Key 4 is in column 1, row 1, so its centre is (352, 704) and it covers 256 to 448 by 656 to 752.
// Neighbouring keys are 32 picture pixels apart, so a point lies in at most one key.
box<int, 2> phone_key_box(int key) {
  const int column = key % 3, row = key / 3;
  return box<int, 2>::from_center_size({128 + 224 * column, 576 + 128 * row}, {192, 96});
}

phone_overlay::phone_overlay() {
  link_apps();
  name = qstring("phone.2");
  anchor = {0, 0};
  pos = {0, 0};
  // Past the fade-in: the phone shows at full opacity at once, and never ages out.
  ticks = 1024;
  lifetime = 0xffffff;
  scale = boost::rational<int>(1, 2);
  current_app = create_app(qstring("menu"));
}

// Reads in the order serialize writes: the base class, the current app, then the apps as an array
// of name and app pairs. A change to one of the two functions needs the same change in the other.
phone_overlay::phone_overlay(deserializer& in) : image_overlay(in) {
  link_apps();
  const phone_overlay_field_names& n = phone_overlay_name_table();
  in.field(n.current_app, current_app);
  in.expect_field(n.apps);
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  while (!d.next_is_end()) {
    d.begin_array();
    qstring app_name = d.read_string();
    gc_ptr<app> a;
    in.read(a);
    d.end_array();
    // Null apps are dropped, so a name that update finds in the map has an app behind it.
    if (a) apps.emplace(std::move(app_name), std::move(a));
  }
  d.end_array();
  // The phone calls its app every tick; a phone without one is damaged.
  if (!current_app) d.fail("A phone without a current app.");
}

phone_overlay::~phone_overlay() {
  apps.clear();
  current_app = nullptr;
}

void phone_overlay::serialize(serializer& out) const {
  const phone_overlay_field_names& n = phone_overlay_name_table();
  image_overlay::serialize(out);
  out.field(n.current_app, current_app);
  out.write_field_name(n.apps);
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  for (const auto& [app_name, a] : apps) {
    e.begin_array();
    e.write_string(app_name);
    out.write(a);
    e.end_array();
  }
  e.end_array();
}

// Each collected pointer the phone holds has to be reported here, or the collector would not learn
// of it. The loop takes entries by reference so that the visitor gets the stored pointers, not
// copies.
void phone_overlay::visit_references(reference_visitor visitor) {
  image_overlay::visit_references(visitor);
  visitor(current_app);
  for (auto& entry : apps) visitor(entry.second);
}

bool phone_overlay::takes_input() { return true; }

// The result is never an empty optional: without an app it holds the empty name, which asks for
// silence.
std::optional<qstring> phone_overlay::music() { return current_app ? current_app->music() : qstring(); }

// Takes the pointer's offset from the centre of the clip, adds half the phone's size and doubles
// the result, because the picture is shown at half scale. With a size() 360 wide, a pointer at the
// centre gives x = 2 * 180 = 360. The factor 2 has to follow the scale set in the constructor.
vector<int, 2> phone_overlay::mouse_in_phone() const {
  const box<int, 2> clip = glasswing::current_clip_box();
  const vector<int, 2> m = input_sys::mouse_position, half_clip = (clip.max - clip.min).floor_half(),
                       half_size = size().floor_half();
  // 64-bit: a pointer far outside the screen must not overflow; it hits no key either way.
  const auto axis = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(2 * v, INT_MIN, INT_MAX)); };
  return {axis(std::int64_t{m.x} - clip.min.x - half_clip.x + half_size.x),
          axis(std::int64_t{m.y} - clip.min.y - half_clip.y + half_size.y)};
}

bool phone_overlay::update() {
  // The picture's size places the keys; load it when the phone has not been drawn yet.
  if (bitmap.width() == 0 && bitmap.height() == 0) render();

  const vector<int, 2> p = mouse_in_phone();
  // Last tick's state is kept to tell a new press from a key that is still held.
  const bool was_down = key_down;
  key_down = false;
  key_pressed = false;
  const bool clicked = (input_sys::mouse_buttons_pressed & 1u) != 0;
  for (int i = 0; i < phone_key_count; ++i) {
    if (!phone_key_box(i).contains(p)) continue;
    // A click captures the key under the pointer. Without a new click only the captured key
    // counts, so dragging onto another key does not press it, while leaving the captured key and
    // coming back with the button held presses it again.
    if (clicked) {
      pressed_key = i;
    } else if (i != pressed_key) {
      continue;
    }
    key_down = true;
    key_pressed = !was_down;
  }
  // Released only after the loop, so key_down may still be true in this tick while pressed_key is
  // already -1.
  if ((menu_held_buttons() & 1u) == 0) pressed_key = -1;

  // Held so that an app that the update replaces lives to the end of its call.
  const gc_ptr<app> running = current_app;
  // Both masks are cleared each tick, otherwise a key let go would stay held for the app.
  running->keypad_held = 0;
  running->keypad_pressed = 0;
  // As an unsigned number -1 is far above 7, so one comparison also rejects the case of no key.
  // The keys after 7 have no action in the table; giving one of them an action means raising this
  // bound.
  if (key_down && static_cast<std::uint32_t>(pressed_key) <= 7u) {
    const int action = keys[pressed_key].action;
    if (action != phone_no_action) {
      // Key 0 has action 11 and so sets bit 11, value 2048. The held mask has it for as long as
      // the key is down, the pressed mask only in the first tick.
      running->keypad_held = 1u << action;
      if (key_pressed) running->keypad_pressed = 1u << action;
    }
  }

  const qstring next = running->update();
  if (next == qstring("quit")) return true;
  if (next.empty()) return false;
  const auto found = apps.find(next);
  // Apps read from a saved game are preferred over new ones. An app created here is not entered
  // into the map, so coming back to its name later does not find it there.
  current_app = found != apps.end() ? found->second : create_app(next);
  return !current_app;
}

void phone_overlay::draw(glasswing::draw_context context) {
  image_overlay::draw(context);
  if (bitmap.width() == 0 && bitmap.height() == 0) return;
  // Drawn before the context is scaled, because the hint is laid out in screen pixels.
  draw_app_hint(context);

  context.scale(scale);
  const vector<int, 2> picture{bitmap.width(), bitmap.height()};
  // The scale is already applied, so the clip's centre and the picture's half size are both in
  // picture pixels.
  context.translate(context.clip_box().center() - picture.floor_half());

  for (int i = 0; i < phone_key_count; ++i) draw_key(context, i % 3, i / 3, keys[i].action, istring(keys[i].label));

  context.translate(vector<int, 2>{32, 32});
  // In picture pixels the app's screen ends at y = 512 and the first row of keys starts at 528.
  // The clip keeps an app from painting over the frame and the keys.
  context.clip(box<int, 2>{{0, 0}, {640, 480}});
  if (current_app) current_app->draw(context);
}

void phone_overlay::draw_key(const glasswing::draw_context& phone, int column, int row, int action,
                             const istring& label) {
  // A key lights up when any device holds its action, not just for the mouse. A key without an
  // action can light only through the mouse, by the next line.
  bool lit = action != phone_no_action && input_sys::action_level(action) != 0;
  if (column + 3 * row == pressed_key) lit = lit || key_down;
  {
    // draw_sprite takes no context argument and draws into the one pushed last. The inner block
    // pops it again before the label is drawn through a copy of its own.
    const draw_context_scope scope(phone);
    draw_sprite(animation_ref(qstring("phone_button"), qstring(lit ? "pressed" : "idle")),
                vector<int, 2>{128 + 224 * column, 576 + 128 * row}, 0, 0);
  }
  glasswing::draw_context c = phone;
  // The label starts 48 left of and 16 above the key's centre, whatever its text.
  c.translate(vector<int, 2>{80 + 224 * column, 560 + 128 * row});
  c.scale2();
  if (lit) c.translate(vector<int, 2>{-2, -2});
  key_label(column + 3 * row, label).draw(c);
}

void phone_overlay::draw_app_hint(const glasswing::draw_context& screen) {
  const istring hint = current_app ? current_app->hint() : istring();
  if (hint.key().empty()) return;
  // Laid out as a hint bubble's text, anew only when the text or the format changed.
  const text_format format = sized_text_format(false, 16, 0xffffff);
  // The block is laid out to a fixed width, and its size then gives the size of the border box
  // below.
  if (!hint_ || hint_->text != hint.key() || !same_text_format(hint_->format, format))
    hint_ = cached_label{hint.key(), format, text_block(hint, format, true, {bubble_wrap_width, 0})};
  // Right of the phone, level with the top of its screen; the phone is centred on the screen.
  const vector<int, 2> phone = size();
  // Repeats the centring of the picture in screen pixels, so the box starts 24 to the right of the
  // phone's edge and 24 below its top.
  const vector<int, 2> phone_top_left = screen.clip_box().center() - phone.floor_half();
  const vector<int, 2> at{phone_top_left.x + phone.x + 24, phone_top_left.y + 24};
  {
    const draw_context_scope scope(screen);
    draw_border_box({at, at + hint_->block.size()}, -1, border_style_hint, 0);
  }
  glasswing::draw_context c = screen;
  c.translate(at);
  hint_->block.draw(c);
}

// Each key has its own cache slot, so its text is laid out again only when the label or the format
// changes. The reference points into that slot, and at() throws for a key outside the table.
text_block& phone_overlay::key_label(int key, const istring& label) {
  const text_format format = small_text_format(false, 0xffffff);
  std::optional<cached_label>& entry = labels_.at(static_cast<std::size_t>(key));
  if (!entry || entry->text != label.key() || !same_text_format(entry->format, format))
    entry = cached_label{label.key(), format, text_block(label, format, false, {0, 0})};
  return entry->block;
}

gc_ptr<phone_overlay> open_phone() {
  gc_ptr<phone_overlay> phone = gc_new<phone_overlay>();
  add_overlay(phone);
  return phone;
}

void play_ringtone() {
  const qstring tone = get_game_var(qstring("ringtone")).to_qstring();
  // A name without a sound under "ringtones/" gives a null pointer, and nothing is played.
  if (const sound_ptr s = get_sound(qstring("ringtones/") + tone)) s->play_variant(255, qstring(), false);
}

namespace {

// The phone's script commands and its part of the game's reset, installed into the game driver's
// command table at start-up.
struct phone_commands {
  phone_commands() {
    game::register_command_extension(qstring("open_phone"), [](const quillon::argument_list&, const gc_ptr<action>&) {
      open_phone();
      return true;
    });
    game::register_command_extension(qstring("add_text_message"),
                                     [](const quillon::argument_list& args, const gc_ptr<action>&) {
                                       add_text_message(args);
                                       return true;
                                     });
    game::register_command_extension(qstring("play_ringtone"),
                                     [](const quillon::argument_list&, const gc_ptr<action>&) {
                                       play_ringtone();
                                       return true;
                                     });
    // The messages live outside the phone, so closing it does not remove them; the game's reset
    // has to.
    game::register_reset_extension(&clear_phone_messages);
  }
};

// Exists only for its constructor. Nothing reads it, yet removing it would take away the three
// commands and the reset step.
const phone_commands phone_commands_registration;

}  // namespace

}  // namespace fenmoor::tallow
