/*
 * Builds, saves, steps and closes the bubbles of the running level. A bubble is laid out on
 * construction or loading, then update_speech_bubbles moves it from typing through shown to
 * closing, one step per tick, and finally calls close, which takes it out of the level's list
 * before running an action. The steps share the counter c, which changes meaning with the state,
 * and the selection inside option_menu, which each new layout carries over. Drawing feeds back
 * into the step: the menu's input uses the position stored by the last drawn frame.
 */
#include "tallow1/game/driver/speech_bubble.hpp"

#include <algorithm>
#include <utility>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/driver/speak_action.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/speak_option.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "tallow1/interaction/controls_picture.hpp"
#include "tallow1/interaction/input.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<speech_bubble> speech_bubble_class("::fenmoor::tallow::speech_bubble");

struct speech_bubble_field_names {
  qstring text = qstring::predefined(pn::text);
  qstring speaker = qstring::predefined(pn::speaker);
  qstring chained = qstring::predefined(pn::chained);
  qstring state = qstring::predefined(pn::state);
  qstring c = qstring::predefined(pn::c);
  qstring color = qstring::predefined(pn::color);
  qstring escape_pressed = qstring::predefined(pn::escape_pressed);
  qstring passive = qstring::predefined(pn::passive);
  qstring options = qstring::predefined(pn::options);
  qstring description = qstring::predefined(pn::description);
  qstring enabled = qstring::predefined(pn::enabled);
  qstring action = qstring::predefined(pn::action);
  qstring selection = qstring::predefined(pn::selection);
  qstring style = qstring::predefined(pn::style);
  qstring orientation = qstring::predefined(pn::orientation);
  qstring hint_id = qstring::predefined(pn::hint_id);
  qstring hint_keys = qstring::predefined(pn::hint_keys);
};

// The table is built on the first call and shared after that by the reading and the writing code,
// so both use the same names.
const speech_bubble_field_names& speech_bubble_name_table() {
  static const speech_bubble_field_names n;
  return n;
}

// Ordered from largest to smallest, because build_option_menu keeps the first size that fits.
constexpr int layout_sizes[] = {16, 12, 8};

// Held input, by action index.
bool held(int a) { return input_sys::action_level(a) != 0; }

}  // namespace

speech_bubble::speech_bubble(const gc_ptr<entity>& who, const istring& t, std::int32_t tint, bool is_passive,
                             const gc_ptr<action>& continuation, const std::vector<bubble_option>& answers,
                             std::int32_t border, std::int32_t selection)
    : text(t), options(answers), chained(continuation), color(tint) {
  speaker = who;
  style = border;
  passive = is_passive;
  // Goes into the menu before the layout, since build_option_menu reads the wanted selection from
  // there.
  option_menu.selected = selection;
  build_option_menu();
}

// Reads the fields in the order serialize writes them, so a change to one must be made in the
// other. State and c are restored too, which lets a half-typed bubble go on where it stopped.
speech_bubble::speech_bubble(deserializer& in) : speech_bubble_base(in) {
  const speech_bubble_field_names& f = speech_bubble_name_table();
  serialization_detail::decoder& d = in.decoder();
  in.field(f.text, text);
  in.field(f.speaker, speaker);
  in.field(f.chained, chained);
  in.field(f.state, state);
  in.field(f.c, c);
  in.field(f.color, color);
  in.field(f.escape_pressed, escape_pressed);
  in.field(f.passive, passive);
  in.expect_field(f.options);
  options.clear();
  d.begin_array();
  while (!d.next_is_end()) {
    // Each answer is an inner array of four named fields, and the outer array carries no count:
    // reading goes on until its end marker.
    bubble_option o;
    d.begin_array();
    in.field(f.text, o.text);
    in.field(f.description, o.description);
    in.field(f.enabled, o.enabled);
    in.field(f.action, o.action);
    d.end_array();
    options.push_back(std::move(o));
  }
  d.end_array();
  in.field(f.selection, option_menu.selected);
  in.field(f.style, style);
  in.field(f.orientation, orientation);
  in.field(f.hint_id, hint_id);
  in.field(f.hint_keys, hint_keys);
  // The picture has to exist before the layout, because its height counts towards the limit that
  // decides the text size.
  set_hint_keys(hint_keys);
  build_option_menu();
}

speech_bubble::~speech_bubble() = default;

void speech_bubble::visit_references(reference_visitor visitor) {
  visitor(chained);
  speech_bubble_base::visit_references(visitor);
  // Answers hold actions of their own, so a new gc_ptr member in bubble_option would need a visit
  // here as well.
  for (bubble_option& o : options) visitor(o.action);
}

void speech_bubble::serialize(serializer& out) const {
  const speech_bubble_field_names& f = speech_bubble_name_table();
  serialization_detail::encoder& e = out.encoder();
  out.field(f.text, text);
  out.field(f.speaker, speaker);
  out.field(f.chained, chained);
  out.field(f.state, state);
  out.field(f.c, c);
  out.field(f.color, color);
  out.field(f.escape_pressed, escape_pressed);
  out.field(f.passive, passive);
  out.write_field_name(f.options);
  e.begin_array();
  for (const bubble_option& o : options) {
    e.begin_array();
    out.field(f.text, o.text);
    out.field(f.description, o.description);
    out.field(f.enabled, o.enabled);
    out.field(f.action, o.action);
    e.end_array();
  }
  e.end_array();
  out.field(f.selection, option_menu.selected);
  out.field(f.style, style);
  out.field(f.orientation, orientation);
  out.field(f.hint_id, hint_id);
  out.field(f.hint_keys, hint_keys);
}

// Changes the picture but not the layout. If the new picture makes the bubble too tall,
// draw_bubble lays it out again on the next frame, unless overflow is already set.
void speech_bubble::set_hint_keys(std::uint32_t keys) {
  hint_keys = keys;
  picture = keys != 0 ? input_sys::controls_picture(static_cast<std::int32_t>(keys)) : glasswing::bitmap();
}

// Tries each size in full and stops at the first that fits. With a speaker the limit is 192: a
// picture of 40, text of 100 and menu of 64 make 204 at size 16, so size 12 is tried next. If none
// fits, the size 8 layout stays in place.
void speech_bubble::build_option_menu() {
  // A selection outside the answers (a damaged saved game) would stop the menu's input step.
  const int count = static_cast<int>(options.size());
  int selection = option_menu.selected;
  if (selection < 0 || selection >= count) selection = 0;
  overflow = false;
  for (const int size : layout_sizes) {
    laid_text = text_block(text, sized_text_format(false, size, 0xFFFFFF), true, {bubble_wrap_width, 0});
    menu m(size, bubble_wrap_width);
    for (const bubble_option& o : options) m.add_text_item(o.text, o.description, o.enabled);
    m.selected = selection;
    // Must be stored before the check below, because content_height measures option_menu and not
    // the local menu.
    option_menu = std::move(m);
    if (content_height() <= height_limit()) return;
  }
  // Also keeps draw_bubble from repeating a layout that cannot fit on every frame.
  overflow = true;
}

int speech_bubble::content_height() const {
  int h = picture.height() + laid_text.size().y;
  if (!option_menu.items.empty()) h += option_menu.size.y;
  return h;
}

// Gives 0 without a layout, which makes the typing state finish on its first step.
int speech_bubble::char_count() const { return laid_text.laid_out ? laid_text.laid_out->char_count : 0; }

void speech_bubble::close(bool cancelled) {
  const gc_ptr<speech_bubble> self(this);  // the list may hold the last reference
  const auto take_out = [&](const gc_ptr<level_state>& level) {
    if (!level) return false;
    auto& list = level->speech_bubbles;
    const auto it = std::find(list.begin(), list.end(), gc_ptr<speech_bubble_base>(self));
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  };
  // The game's current running level; a bubble opened elsewhere (a speaker's own level while no
  // game runs) is taken out of that one. A bubble that is no longer open has run its continuation
  // already: closing it again (a walk over an older copy of the list) must not run it twice.
  if (!take_out(current_running_level()) && !(speaker && take_out(speaker->get_level_state()))) return;

  // The fallback for a cancelled or escaped bubble and for one without answers. A chosen answer
  // replaces it even when that answer's action is null; chained is not run in its place.
  gc_ptr<action> next = chained;
  const int selection = option_menu.selected;
  if (!cancelled && !escape_pressed && !options.empty() && selection >= 0 &&
      selection < static_cast<int>(options.size()))
    next = options[static_cast<std::size_t>(selection)].action;
  run_actions(next);
}

// Keeps the low 24 bits of the colour, so 0xFF102030 becomes 0x102030. The level is not used here,
// and the new bubble is in no list yet.
gc_ptr<speech_bubble_base> make_speech_bubble(level_state&, const bubble_request& r) {
  return gc_new<speech_bubble>(r.speaker, r.text, static_cast<std::int32_t>(r.color & 0xFFFFFF), r.passive,
                               r.continuation, r.options, r.style, r.selection);
}

void update_speech_bubbles() {
  const gc_ptr<level_state> level = current_running_level();
  if (!level) return;
  // Closing erases from the live list and may run scripts that open bubbles: walk a copy, and leave
  // bubbles opened during the step to the next tick.
  const std::vector<gc_ptr<speech_bubble_base>> open = level->speech_bubbles;
  for (const gc_ptr<speech_bubble_base>& base : open) {
    const auto& live = level->speech_bubbles;
    // An earlier bubble's close may have run actions that removed this one, so the copy is checked
    // against the live list before each step.
    if (std::find(live.begin(), live.end(), base) == live.end()) continue;
    const gc_ptr<speech_bubble> b = dynamic_pointer_cast<speech_bubble>(base);
    if (!b) continue;
    // The speaker has left its level. The bubble closes at once, whatever its state or the held
    // input, and runs chained instead of an answer.
    if (b->speaker && !b->speaker->get_level_state()) {
      b->close(true);
      continue;
    }
    const int n = b->char_count();
    switch (b->state) {
      case bubble_state::typing:
        // The menu key escapes a bubble the player is reading; a thought or a hint the player did not
        // open goes on typing under it.
        if (held(input_sys::menu) && !b->passive) {
          b->escape_pressed = true;
          b->state = bubble_state::closing;
          break;
        }
        // Skips to the end of the text. Without it, a text of 20 characters gains one per tick and
        // is complete on the twentieth.
        if (held(input_sys::attack) && !b->passive) b->c = n;
        if (b->c < n) ++b->c;  // a counter read from a saved game may already be past the end
        if (b->c < n) break;
        if (held(input_sys::any) && !b->passive) {
          // Wait until the key that skipped the typing is released.
          b->c = n;
        } else {
          // From here c counts age instead of characters, so it has to start again from 0.
          b->c = 0;
          b->state = bubble_state::shown;
        }
        break;
      case bubble_state::shown: {
        bool escaped = false;
        if (held(input_sys::menu) && !b->passive) {
          b->escape_pressed = true;
          b->state = bubble_state::closing;
          escaped = true;
        }
        if (!escaped && b->passive && b->hint_id.empty()) {
          // Longer texts stay longer: 12 characters give (12 + 8) * 16 = 320 ticks, and an empty
          // text still gets 128. A bubble with a hint_id does not age out here.
          const int shown_ticks = (n + 8) * 16;
          if (b->c < shown_ticks) ++b->c;
          if (b->c >= shown_ticks) b->state = bubble_state::closing;
        }
        if (!b->option_menu.items.empty()) {
          // The menu sits below the picture and the text, the same offsets draw_bubble uses, so
          // that the mouse meets the answers where they are drawn.
          const vector<int, 2> at{b->position.x, b->position.y + b->picture.height() + b->laid_text.size().y};
          const int result = b->option_menu.update(at);
          if (result != 0) {
            b->state = bubble_state::closing;
            // A result of -1 is the menu's cancel, which makes close run chained. Other nonzero
            // results leave the selected answer in force.
            b->escape_pressed = result == -1;
          }
        } else if (!b->passive &&
                   (input_sys::yes_pressed() || input_sys::no_pressed() || (input_sys::mouse_buttons_pressed & 1))) {
          b->state = bubble_state::closing;
        }
        break;
      }
      default:
        // Closing: a non-passive bubble waits until every input is released, so the press that
        // closed it reaches nothing else.
        if (b->passive || !held(input_sys::any)) b->close(false);
        break;
    }
  }
}

// Hands over function addresses; bubbles are made later, when the opener is called with a request.
void install_speech_bubbles() {
  set_bubble_opener(&make_speech_bubble);
  set_speech_bubble_drawer(&draw_speech_bubbles);
  set_speak_action_factory(&make_speak_action_object);
}

}  // namespace fenmoor::tallow
