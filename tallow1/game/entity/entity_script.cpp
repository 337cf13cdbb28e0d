// The entity's script interface: attributes, the "command" method, signals, events, positioned
// sounds and the speech-bubble checks.

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "audio/sound.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/list.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {

using quillon::value;

namespace {

// The names below are function-local statics, built on first call and shared afterwards. They are
// compared by value once the switch on predefined ids has found no match.
const qstring& name_top() {
  static const qstring n("top");
  return n;
}
const qstring& name_level_id() {
  static const qstring n("level_id");
  return n;
}
const qstring& name_tile_pos() {
  static const qstring n("tile_pos");
  return n;
}
const qstring& name_on_prefix() {
  static const qstring n("on_");
  return n;
}

std::string address_text(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

// The volume of one ear: fade less the taxicab distance from p to the nearest point of the ear's
// half of the view (both ends inclusive), scaled to 0..255.
int ear_volume(const vector<int, 2>& p, const vector<int, 2>& lo, const vector<int, 2>& hi, int fade) {
  // The inner std::max covers a half view that is empty, where hi lies before lo: std::clamp
  // requires its lower bound not to exceed the upper one. The half then shrinks to the single
  // point lo.
  const int nx = std::clamp(p.x, lo.x, std::max(lo.x, hi.x));
  const int ny = std::clamp(p.y, lo.y, std::max(lo.y, hi.y));
  // Widened before subtracting, so that far-apart coordinates cannot overflow int.
  const long long d = std::llabs(static_cast<long long>(p.x) - nx) + std::llabs(static_cast<long long>(p.y) - ny);
  const long long v = std::max<long long>(0, fade - d);
  // fade must be at least 1, which sound_ear_volumes ensures. With fade 4 and distance 1, v is 3
  // and the volume 3 * 255 / 4 = 191.
  return static_cast<int>(v * 255 / fade);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Attributes

value entity::get_attribute(const qstring& name) const {
  // Lookup order decides which meaning wins: predefined ids, then the three names compared below,
  // then entity flags, and last the script instance. A script variable sharing a built-in name is
  // therefore hidden when read this way.
  switch (name.id()) {
    case pn::x: return value(pos.x);
    case pn::y: return value(pos.y);
    case pn::layer: return value(layer);
    case pn::left: return value(world_bounds().min.x);
    case pn::right: return value(world_bounds().max.x);
    case pn::parent: return parent ? value(parent) : quillon::null_object();
    case pn::zone: return value(get_zone());
    case pn::underwater: return value(is_underwater(0));
    default: break;
  }
  if (name == name_top()) return value(world_bounds().min.y);
  if (name == name_level_id()) {
    const gc_ptr<level_state> level = get_level_state();
    return value(level ? level->id : qstring());
  }
  if (name == name_tile_pos()) return value(pos.floor_div256());
  // flag_from_name gives a bit mask, with 0 meaning that the name is no flag and the search goes
  // on.
  if (const std::uint32_t bit = flag_from_name(name)) return value((flags & bit) != 0);
  return class_instance::get_attribute(name);
}

void entity::set_attribute(const qstring& name, const value& v) {
  // Goes through set_layer rather than the field, because the grid listing and the children have
  // to follow the layer.
  if (name.id() == pn::layer) {
    set_layer(v.to_int());
    return;
  }
  if (const std::uint32_t bit = flag_from_name(name)) {
    if (v.to_bool())
      add_flags(bit);
    else
      remove_flags(bit);
    return;
  }
  // Names other than the layer and the flags land here, including those that get_attribute
  // computes, such as "top".
  class_instance::set_attribute(name, v);
}

// ---------------------------------------------------------------------------------------------
// Methods, commands and signals

value entity::call_method(const gc_ptr<quillon::execution_context>& context, const qstring& name,
                          const quillon::argument_list& args) {
  if (name.id() != pn::command) return class_instance::call_method(context, name, args);
  const qstring command_name = args.get(0).to_qstring();
  const gc_ptr<action> continuation = quillon_action::create(context);
  quillon::argument_list rest;
  // Shifts the arguments by one: a call with ("play_sound", s) reaches command as the name
  // play_sound and the list (s).
  for (std::size_t i = 1; i < args.size(); ++i) rest.push_back(args.positional()[i]);
  const gc_ptr<entity> self(this);  // a command may take the entity out of the world
  // A handled command gives the script a null object, an unhandled one a default-constructed
  // value, so the two results can be told apart.
  return command(command_name, rest, continuation) ? quillon::null_object() : value();
}

bool entity::command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>&) {
  switch (name.id()) {
    case pn::play_sound: {
      const value sound = args.get(0);
      log(log_level::nfo, "Entity '%s' playing sound '%s'", address_text(this), sound.to_string());
      play_sound(sound.to_qstring());
      break;
    }
    case pn::shift_pos: shift_position(args.get(0).extract<vector<int, 2>>()); break;
    // Any other name is tried as a signal, so the command "vanish" removes the entity. The
    // signal's own result is dropped, and command reports true even for an unknown name.
    default: handle_signal(name); break;
  }
  return true;
}

// Returns true when the signal was recognised, not when it changed something: "vanish" on an
// entity outside any level still counts as handled.
bool entity::handle_signal(const qstring& name) {
  if (name.id() == pn::vanish) {
    remove_from_world();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Events

bool entity::handle_event(const gc_ptr<event>& e) {
  if (!e) return false;
  log(log_level::nfo, "Entity %s received event %s", describe(), e->type);
  // An event of type "hit" is delivered to the script method "on_hit".
  const qstring method = name_on_prefix() + e->type;
  if (!class_) return false;
  // A variable or other member that happens to bear the handler's name is not called.
  if (class_->find_member(method).storage != quillon::class_member_storage_class::method) return false;
  // The handler may remove the entity from the world and with it the last other reference; this
  // one lasts until the call is over.
  const gc_ptr<entity> self(this);
  quillon::call_method(quillon::object_ptr(self), nullptr, method, quillon::argument_list(value(e)));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Sounds

void entity::play_sound(const qstring& name) {
  const sound_ptr sound = get_sound(name);
  if (sound) play_sound_resource(*sound);
}

// The view is measured in 256ths of a pixel, p in pixels. For a 320 x 240 pixel view at the
// origin, fade is min(240, 160) = 160. A sound at (80, 100) lies inside the left half and gives
// 255 there; it is 80 pixels from the right half, which gives 80 * 255 / 160 = 127.
std::pair<int, int> sound_ear_volumes(const vector<int, 2>& p, const box<int, 2>& view) {
  const int smaller = std::min(view.height(), view.width() / 2);
  // Keeps fade at 1 or more for tiny or empty views, since ear_volume divides by it.
  const int fade = smaller <= 255 ? 1 : floor_div(smaller, 256);
  box<int, 2> pixels = view;
  pixels.outward_div256();
  const vector<int, 2> c = pixels.center();
  // Box maxima are exclusive while ear_volume takes inclusive ends, hence the - 1. The left half
  // stops one column before the centre, where the right half begins.
  const int left = ear_volume(p, pixels.min, {c.x - 1, pixels.max.y - 1}, fade);
  const int right = ear_volume(p, {c.x, pixels.min.y}, pixels.max - vector<int, 2>{1, 1}, fade);
  return {left, right};
}

void entity::play_sound_resource(sound_t& sound) {
  if (get_zone() != active_zone()) return;
  if (!game_is_playing()) return;
  // Entity positions count eighths of a pixel, so they are brought to whole pixels first.
  const auto [left, right] = sound_ear_volumes(pos.floor_eighth(), camera_view());
  if (left == 0 && right == 0) return;
  sound.play(left, right, qstring(), false);
}

qstring entity::configurable_sound(const qstring& attribute, const qstring& default_name) const {
  log(log_level::nfo, "Playing configurable sound %s (default = '%s')", attribute, default_name);
  qstring chosen = default_name;
  if (class_) {
    // Read from the class, not the instance, so a variable set on one entity does not change its
    // sound.
    const value configured = class_->get_attribute(attribute);
    if (configured.is_qstring()) {
      chosen = configured.to_qstring();
    } else if (const gc_ptr<quillon::list_object> list = configured.to_ptr<quillon::list_object>()) {
      // An empty list keeps the default name and spares random a range of zero.
      if (list->size() >= 1) {
        const std::uint32_t i = random(static_cast<std::uint32_t>(list->size()));
        chosen = list->elements()[i].to_qstring();
      }
    }
  }
  log(log_level::nfo, "Sound resolved to '%s'", chosen);
  return chosen;
}

void entity::play_configurable_sound(const qstring& attribute, const qstring& default_name) {
  const qstring chosen = configurable_sound(attribute, default_name);
  // A class can silence a default sound by configuring an empty string.
  if (!chosen.empty()) play_sound(chosen);
}

// ---------------------------------------------------------------------------------------------
// Speech bubbles

bool entity::is_speaking() const {
  // Outside a level there are no bubbles to search, so the answer is false.
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return false;
  for (const gc_ptr<speech_bubble_base>& b : level->speech_bubbles)
    if (b->speaker.get() == this && b->style == bubble_style::speech) return true;
  return false;
}

bool entity::is_thinking() const {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return false;
  for (const gc_ptr<speech_bubble_base>& b : level->speech_bubbles)
    if (b->speaker.get() == this && b->style == bubble_style::thought) return true;
  return false;
}

void entity::dismiss_speech_bubbles() {
  // Bubbles close out of the game's current running level, so that is where they are looked for;
  // without a game, the entity's own level.
  gc_ptr<level_state> level = current_running_level();
  if (!level) level = get_level_state();
  if (!level) return;
  // Closing takes a bubble out of the list; the copy keeps the walk and the bubbles intact.
  const std::vector<gc_ptr<speech_bubble_base>> open = level->speech_bubbles;
  // Compares the speaker but not the style, so thought bubbles are closed along with speech.
  for (const gc_ptr<speech_bubble_base>& b : open)
    if (b->speaker.get() == this) b->close(true);
}

}  // namespace fenmoor::tallow
