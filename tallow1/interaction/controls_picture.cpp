/*
 * Turns a set of actions into a picture of the inputs that perform them, in two stages.
 * plan_controls_picture reads the bindings into a plain description that can be compared, and
 * draw_controls_picture renders the labels, sizes the canvas and draws the keyboard map, the pad
 * and the label row. controls_picture joins the two and keeps recent results; since it plans anew
 * on each call, a changed binding gives a different plan and not an outdated picture. The kept
 * pictures depend on the cached key layout, so whoever drops the layout must drop them too.
 */
#include "tallow1/interaction/controls_picture.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <limits>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/input_channel.hpp"
#include "tallow1/interaction/input_labels.hpp"
#include "tallow1/interaction/key_cap.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "tallow1/interaction/ui_sprites.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"

namespace fenmoor::tallow::input_sys {

namespace {

// One shared map, created on first use. keyboard_layout() fills it, and an empty map means that it
// has still to be read.
keyboard_layout_map& cached_layout() {
  static keyboard_layout_map layout;
  return layout;
}

// Reads as 64 bits first, so that a number too large for a coordinate is noticed instead of being
// cut to 32 bits.
std::int32_t read_coordinate(token_scanner& s) {
  // A copy of the scanner from before the read, so that the error points at the number itself and
  // not at the token after it.
  const token_scanner at = s;
  const std::int64_t v = s.read_integer();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    at.fail("Integer out of range.");
  return static_cast<std::int32_t>(v);
}

control_label key_cap_label(std::string text, std::uint32_t color) {
  control_label l;
  l.kind = control_label::kind_t::key_cap;
  l.text = std::move(text);
  l.color = color;
  return l;
}

control_label sprite_label(const char* sprite, const char* animation, int direction) {
  control_label l;
  l.kind = control_label::kind_t::sprite;
  l.sprite = qstring(sprite);
  l.animation = qstring(animation);
  l.direction = direction;
  return l;
}

// The label of a gamepad button: the guide button, the stick buttons and the d-pad have pictures of
// their own; every other button shows its name in a key cap.
control_label button_label(int button, const input_label_t& label) {
  switch (button) {
    case SDL_GAMEPAD_BUTTON_GUIDE:
      return sprite_label("guide_button", "idle", 0);
    case SDL_GAMEPAD_BUTTON_LEFT_STICK:
      return sprite_label("joystick", "center", 1);
    case SDL_GAMEPAD_BUTTON_RIGHT_STICK:
      return sprite_label("joystick", "center", 2);
    case SDL_GAMEPAD_BUTTON_DPAD_UP:
      return sprite_label("dpad", "up", 0);
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
      return sprite_label("dpad", "down", 0);
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
      return sprite_label("dpad", "left", 0);
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
      return sprite_label("dpad", "right", 0);
    default:
      return key_cap_label(label.text, label.color);
  }
}

// The label of a stick direction (the "joystick" sprite, direction 1 for the left stick and 2 for
// the right one); the triggers show their name in a key cap.
control_label axis_label(int axis, int direction, const input_label_t& label) {
  // The sign alone picks the picture. On the vertical axes a positive value means down, as SDL
  // reports them.
  const bool positive = direction > 0;
  switch (axis) {
    case SDL_GAMEPAD_AXIS_LEFTX:
      return sprite_label("joystick", positive ? "right" : "left", 1);
    case SDL_GAMEPAD_AXIS_LEFTY:
      return sprite_label("joystick", positive ? "down" : "up", 1);
    case SDL_GAMEPAD_AXIS_RIGHTX:
      return sprite_label("joystick", positive ? "right" : "left", 2);
    case SDL_GAMEPAD_AXIS_RIGHTY:
      return sprite_label("joystick", positive ? "down" : "up", 2);
    default:
      return key_cap_label(label.text, label.color);
  }
}

}  // namespace

// Expects a name and four integers per entry and writes straight into the caller's map, without
// clearing it first.
void parse_keyboard_layout(const std::string& text, const qstring& file_name, keyboard_layout_map& layout) {
  lexer_options options;
  options.hash_comments = true;
  options.slash_comments = true;
  options.brace_strings = false;
  const token_list tokens = tokenize(text, file_name, options);
  token_scanner s(tokens);
  while (!s.at_end()) {
    const qstring name = s.expect_word();
    // Logs a name that names no key; its numbers are still read so that the next entry lines up.
    const std::int32_t scancode = scancode_from_name(name);
    const std::int32_t l = read_coordinate(s);
    const std::int32_t t = read_coordinate(s);
    const std::int32_t r = read_coordinate(s);
    const std::int32_t b = read_coordinate(s);
    if (scancode == 0) continue;
    layout[scancode] = box<int, 2>{{l, t}, {r, b}};
  }
}

const keyboard_layout_map& keyboard_layout() {
  keyboard_layout_map& layout = cached_layout();
  if (layout.empty()) {
    const std::string file("keyboard_layout.txt");
    const std::string text = fs::read_text(fs::project_path(), file);
    parse_keyboard_layout(text, qstring(file), layout);
  }
  return layout;
}

void clear_keyboard_layout_for_testing() {
  cached_layout().clear();
  forget_controls_pictures();  // drawn on the layout that goes
}

// Adds bits and removes none: the yes and no bits stay set but lie beyond the bindable actions, so
// planning never reaches them. When cancel is jump, yes adds defend and no adds jump, which keeps
// the two answers on different controls.
std::int32_t expand_action_mask(std::int32_t mask) {
  // Unsigned, so that shifting and testing the top bit are well defined.
  std::uint32_t m = static_cast<std::uint32_t>(mask);
  if (m & (1u << yes)) m |= 1u << (cancel_action == jump ? defend : jump);
  // The range test keeps the shift valid when cancel_action names no bindable action, in which
  // case "no" adds nothing.
  if ((m & (1u << no)) && cancel_action >= 0 && cancel_action < bindable_action_count) m |= 1u << cancel_action;
  return static_cast<std::int32_t>(m);
}

std::string key_cap_text(std::int32_t scancode) {
  const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode), SDL_KMOD_NONE, false);
  switch (key) {
    case SDLK_LEFT:
      return "\u2190";
    case SDLK_RIGHT:
      return "\u2192";
    case SDLK_UP:
      return "\u2191";
    case SDLK_DOWN:
      return "\u2193";
    default: {
      const char* name = SDL_GetKeyName(key);
      // Building a std::string from a null pointer is undefined, hence the fallback to an empty
      // text.
      return name ? name : "";
    }
  }
}

glasswing::bitmap control_label::render() const {
  if (kind == kind_t::sprite) return sprite_bitmap(sprite, animation, direction);
  return key_cap_bitmap(text, color);
}

// Walks the bindable actions, not just the requested ones, because keys bound to other actions are
// coloured too. Pad controls count only when requested. One call can yield both keys and pad
// controls if the bindings mix them.
controls_plan plan_controls_picture(std::int32_t mask) {
  const std::uint32_t m = static_cast<std::uint32_t>(expand_action_mask(mask));
  controls_plan plan;
  for (int a = 0; a < bindable_action_count; ++a) {
    const bool requested = (m >> a) & 1u;
    const raw_input_channel mapped = mapped_channel(a);
    raw_input_channel c = gamepad_channel(mapped);
    if (is_gamepad_kind(c.kind)) {
      if (!requested) continue;
      // The label is looked up from the channel as mapped, while the kind and code that choose the
      // picture come from the gamepad form.
      const input_label_t label = input_label(mapped);
      plan.gamepad_shown = true;
      if (c.kind == gamepad_button) {
        plan.buttons.insert(c.code);
        plan.labels.push_back(button_label(c.code, label));
      } else if (c.kind == gamepad_axis) {
        // Reduced to -1, 0 or 1, so that the same direction with another magnitude is one entry in
        // the set and plans compare equal.
        const int sign = c.direction > 0 ? 1 : c.direction < 0 ? -1 : 0;
        plan.axes.insert({c.code, sign});
        plan.labels.push_back(axis_label(c.code, c.direction, label));
      }
      continue;
    }
    if (c.kind == key_code) {
      // The layout and key_colors are indexed by scancode, so a binding stored as a key code has
      // to be converted before its key can be found.
      const SDL_Scancode scancode = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(c.code), nullptr);
      c = {raw_key, 0, static_cast<std::int32_t>(scancode), 0};
    }
    // Other kinds of input have no picture and add neither a colour nor a label.
    if (c.kind != raw_key) continue;
    // The last action in order decides a shared key's colour.
    plan.key_colors[c.code] = requested ? requested_key_color : bound_key_color;
    if (!requested) continue;
    plan.labels.push_back(key_cap_label(key_cap_text(c.code), requested_key_color));
    // Set by requested keys alone; colours gathered for other actions do not bring up the keyboard
    // map by themselves.
    plan.keyboard_shown = true;
  }
  return plan;
}

namespace {

// Draws the picture of a plan, as controls_picture describes.
glasswing::bitmap draw_controls_picture(const controls_plan& plan);

// A picture drawn, with what it was drawn from: the plan and the key caps' font.
struct kept_controls_picture {
  controls_plan plan;
  const text_layout::font_map* font = nullptr;  // compared only: the font library holds its maps
  int line_advance = 0;
  // Part of the comparison, so that a picture made with another drawing function is not reused.
  ui_sprite_draw_function pad_drawer = nullptr;  // draws the pad picture
  glasswing::bitmap picture;
};
// Bounds the memory held and the length of the linear search in controls_picture.
constexpr std::size_t kept_controls_pictures = 32;

std::vector<kept_controls_picture>& controls_pictures_kept() {
  static std::vector<kept_controls_picture> kept;  // the most recent last
  return kept;
}

}  // namespace

void forget_controls_pictures() noexcept { controls_pictures_kept().clear(); }

// A kept picture is returned only if the font, the line advance, the pad's drawing function and
// the whole plan match. If drawing throws, nothing is added.
glasswing::bitmap controls_picture(std::int32_t mask) {
  controls_plan plan = plan_controls_picture(mask);
  // A layout without entries is read again on every call (a fixed file is picked up): a picture of
  // it is not kept. The layout's faults pass on as when drawing.
  if (plan.keyboard_shown && keyboard_layout().empty()) return draw_controls_picture(plan);
  const text_format caps = sized_text_format(true, 24, 0);
  std::vector<kept_controls_picture>& kept = controls_pictures_kept();
  for (const kept_controls_picture& k : kept)
    if (k.font == caps.font_map.get() && k.line_advance == caps.line_advance && k.pad_drawer == ui_sprite_drawer &&
        k.plan == plan)
      return k.picture;
  glasswing::bitmap picture = draw_controls_picture(plan);
  // Drops the picture drawn longest ago. A hit does not move its entry, so the order is that of
  // drawing and not of last use: the 33rd different picture pushes out the first.
  if (kept.size() >= kept_controls_pictures) kept.erase(kept.begin());
  // The plan is moved only now, because the search and the drawing above still needed it.
  kept.push_back({std::move(plan), caps.font_map.get(), caps.line_advance, ui_sprite_drawer, picture});
  return picture;
}

namespace {

glasswing::bitmap draw_controls_picture(const controls_plan& plan) {
  // Labels are rendered before the canvas exists, because their total width and greatest height
  // help to decide its size.
  std::vector<glasswing::bitmap> labels;
  labels.reserve(plan.labels.size());
  int labels_width = 0, tallest = 0;
  for (const control_label& l : plan.labels) {
    labels.push_back(l.render());
    labels_width += labels.back().width();
    tallest = std::max(tallest, labels.back().height());
  }

  // Both areas side by side take 208 + 102 = 310 pixels.
  const int base_width = plan.keyboard_shown && plan.gamepad_shown ? keyboard_area_width + gamepad_area_width
                         : plan.keyboard_shown                     ? keyboard_area_width
                         : plan.gamepad_shown                      ? gamepad_area_width
                                                                   : 0;
  // The pad area is the taller one, 72 against 64, so it decides the height whenever it is shown.
  const int top_height = plan.gamepad_shown ? gamepad_area_height : plan.keyboard_shown ? keyboard_area_height : 0;
  // A long label row may be wider than the areas above it; these are then centred over it.
  const int width = std::max(base_width, labels_width);
  const int height = top_height + tallest;
  glasswing::bitmap picture(width, height);
  // Without areas or labels the size is 0 by 0, and there is nothing to draw on.
  if (picture.empty()) return picture;
  glasswing::draw_context context(picture);

  if (plan.keyboard_shown) {
    const keyboard_layout_map& layout = keyboard_layout();
    glasswing::draw_context keys = context;
    keys.translate(vector<int, 2>{(width - base_width) / 2, 0});
    // Goes through the layout and not the plan, so a bound key that the layout lacks appears in
    // the label row only.
    for (const auto& [scancode, rect] : layout) {
      const auto found = plan.key_colors.find(scancode);
      // A fresh copy for each key, so that one key's clip does not restrict the next.
      glasswing::draw_context key = keys;
      key.clip(rect);
      key.fill(found != plan.key_colors.end() ? found->second : unbound_key_color, glasswing::blend_over);
    }
  }

  if (plan.gamepad_shown) {
    glasswing::draw_context pad = context;
    // Moves the origin to the pad's horizontal centre. With both areas and labels 400 wide, the
    // keyboard covers 45 to 253 and the pad's centre is 200 + 104 = 304, the middle of the 102
    // pixels that follow.
    pad.translate(vector<int, 2>{width / 2 + (plan.keyboard_shown ? gamepad_offset_beside_keyboard : 0), 0});
    draw_controller_picture(pad, plan.buttons, plan.axes);
  }

  glasswing::draw_context row = context;
  row.translate(vector<int, 2>{(width - labels_width) / 2, top_height});
  for (const glasswing::bitmap& label : labels) {
    // Centres a lower label on the tallest one: 16 pixels in a row of 24 drop by 4. The drop is
    // taken back after drawing, so that it does not add up along the row.
    const int drop = (tallest - label.height()) / 2;
    row.translate(vector<int, 2>{0, drop});
    row.draw(label);
    row.translate(vector<int, 2>{label.width(), -drop});
  }
  return picture;
}

}  // namespace

}  // namespace fenmoor::tallow::input_sys
