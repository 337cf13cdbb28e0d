/*
 * Runs the life of a character: steering, breath, damage, death, items, and the commands scripts
 * give it. A command that takes time stores the script's continuation in a controller or speech
 * bubble, and a new controller becomes the head of the chain while keeping the old head as its
 * next. The tick lets that chain write the input fields, then applies breath, fire and heat
 * through take_damage, which calls die when no hit points are left. Scripts and controllers can
 * remove the character from its level at several points, so methods hold a reference to themselves
 * and the tick checks the level again after such calls.
 */
#include "tallow1/game/entity/character.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <utf8.h>

#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "quillon/string_object.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/world/camera_host_answers.hpp"
#include "tallow1/game/entity/character_controller.hpp"
#include "tallow1/game/entity/follow_controller.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

using quillon::value;

namespace {

// What a fallen character leaves, in any level.
const sprite_declaration character_gib_sprites({qstring("green_gib")});

struct character_names {
  qstring hp{"hp"}, mhp{"mhp"}, bp{"bp"}, mbp{"mbp"}, sp{"sp"}, msp{"msp"};
  qstring invincibility_frames{"invincibility_frames"};
  qstring controller{"controller"}, input_vector{"input_vector"}, input_flags{"input_flags"};
  qstring inventory{"inventory"}, alignment{"alignment"}, status_effects{"status_effects"};
  qstring gain_item{"gain_item"}, lose_item{"lose_item"}, has_item{"has_item"}, take_damage{"take_damage"};
  qstring splatter_sound{"splatter_sound"}, hit_sound{"hit_sound"};
  qstring speak{"speak"}, speak_silently{"speak_silently"}, think{"think"}, face{"face"}, flip{"flip"};
  qstring walk_to{"walk_to"}, run_to{"run_to"}, talk_to{"talk_to"};
  qstring find_path_and_walk_to{"find_path_and_walk_to"}, follow{"follow"}, sleep{"sleep"}, stop{"stop"};
  qstring set_alignment{"set_alignment"}, vanish{"vanish"}, right{"right"}, die{"die"};
  qstring suffocation{"suffocation"}, fire{"fire"}, hot{"hot"}, green_gib{"green_gib"};
  qstring potion_fire_resistance{"potion_fire_resistance"}, ring_fire_resistance{"ring_fire_resistance"};
};
const character_names& character_name_table() {
  static const character_names n;
  return n;
}


const value& first_argument(const quillon::argument_list& args) { return args.positional().at(0); }

// Reads a named map and drops entries whose value is 0, so a stored effect has a nonzero value
// after loading. Negative values stay, unlike in the inventory, where the reading constructor
// removes them too.
void read_int_map(deserializer& in, const qstring& name, std::unordered_map<qstring, std::int32_t>& map) {
  in.expect_field(name);
  read_qstring_int_map(in, map);
  for (auto it = map.begin(); it != map.end();) it = it->second == 0 ? map.erase(it) : std::next(it);
}

}  // namespace

const qstring& default_splatter_sound() {
  static const qstring s("Jelly,Movement,Gore,Liquid,Splat,Impact,Slime,Various09");
  return s;
}

// ---------------------------------------------------------------------------------------------
// Construction and saving

character::character(const vector<int, 2>& position, std::int32_t layer_, std::int64_t flag_id_)
    : prop(position, layer_, flag_id_) {}

character::character(const gc_ptr<quillon::class_object>& cls) : prop(cls) {}

// Reads in exactly the order serialize writes. The two unnamed integers carry no field name to
// check against, so they must be consumed here for the next named field to line up. breathing is
// not read and starts as true.
character::character(deserializer& in) : prop(in) {
  const character_names& n = character_name_table();
  std::int32_t unused = 0;
  in.read(unused);
  in.read(unused);
  in.field(n.hp, hp);
  in.field(n.mhp, mhp);
  in.field(n.bp, bp);
  in.field(n.mbp, mbp);
  in.optional_field(n.sp, sp);
  in.optional_field(n.msp, msp);
  in.field(n.invincibility_frames, invincibility_frames);
  in.field(n.controller, controller);
  in.field(n.input_vector, input_vector);
  in.field(n.input_flags, input_flags);
  in.expect_field(n.inventory);
  read_qstring_int_map(in, inventory);
  // Counts of 0 or less never stand in the inventory.
  for (auto it = inventory.begin(); it != inventory.end();) it = it->second <= 0 ? inventory.erase(it) : std::next(it);
  in.field(n.alignment, alignment);
  // Saves may end before this field. The decoder is first asked whether a field name comes next,
  // and only then is that name compared, so data belonging to whatever follows is left unread.
  if (in.decoder().next_is_field_name() && in.decoder().peek_field_name() == n.status_effects) read_int_map(in, n.status_effects, status_effects);
}

character::~character() = default;

// Lets the collector reach the controller chain through its head; the controllers report their own
// siblings and successors. A new gc_ptr member has to be visited here as well.
void character::visit_references(reference_visitor visitor) {
  prop::visit_references(visitor);
  visitor(controller);
}

void character::serialize(serializer& out) const {
  prop::serialize(out);
  const character_names& n = character_name_table();
  // Placeholders for the two integers that the reading constructor discards; removing them would
  // shift what follows.
  out.write(std::int32_t{0});
  out.write(std::int32_t{0});
  out.field(n.hp, hp);
  out.field(n.mhp, mhp);
  out.field(n.bp, bp);
  out.field(n.mbp, mbp);
  out.field(n.sp, sp);
  out.field(n.msp, msp);
  out.field(n.invincibility_frames, invincibility_frames);
  out.field(n.controller, controller);
  out.field(n.input_vector, input_vector);
  out.field(n.input_flags, input_flags);
  out.write_field_name(n.inventory);
  write_qstring_int_map(out, inventory);
  out.field(n.alignment, alignment);
  out.write_field_name(n.status_effects);
  write_qstring_int_map(out, status_effects);
}

void character::define_class_members(quillon::class_object& cls) {
  using storage = quillon::class_member_storage_class;
  const character_names& n = character_name_table();
  prop::define_class_members(cls);
  // These members are registered with an empty value because the real ones live in C++ fields,
  // served by get_attribute and set_attribute. A new attribute therefore needs its name in all
  // three places.
  for (const qstring* a : {&n.hp, &n.mhp, &n.bp, &n.mbp, &n.sp, &n.msp, &n.invincibility_frames, &n.alignment})
    cls.add_member(*a, storage::native_property, value());
  cls.add_member(n.splatter_sound, storage::class_value, value(default_splatter_sound()));
  cls.add_member(n.hit_sound, storage::class_value, value(default_splatter_sound()));
}

// ---------------------------------------------------------------------------------------------
// Script interface

value character::call_method(const gc_ptr<quillon::execution_context>& context, const qstring& name,
                             const quillon::argument_list& args) {
  const character_names& n = character_name_table();
  if (name == n.gain_item || name == n.lose_item) {
    const qstring item = args.get(0).to_qstring();
    // The count defaults to 1, so a script can give or take a single item by naming only its type.
    const auto count = static_cast<std::int32_t>(args.get(1, value(1)).to_int());
    if (name == n.gain_item)
      gain_item(item, count);
    else
      lose_item(item, count);
    return quillon::null_object();
  }
  // Answers the count rather than a truth value, with 0 for an item that is absent.
  if (name == n.has_item) return value(item_count(args.get(0).to_qstring()));
  if (name == n.take_damage) {
    const qstring kind = args.get(0).to_qstring();
    const auto amount = static_cast<std::int32_t>(args.get(1).to_int());
    // The hit may kill the character and take it out of the world, so this reference keeps the
    // object alive until the call returns.
    const gc_ptr<character> self(this);
    take_damage(kind, amount);
    return quillon::null_object();
  }
  return prop::call_method(context, name, args);
}

value character::get_attribute(const qstring& name) const {
  const character_names& n = character_name_table();
  if (name == n.hp) return value(hp);
  if (name == n.mhp) return value(mhp);
  if (name == n.bp) return value(bp);
  if (name == n.mbp) return value(mbp);
  if (name == n.sp) return value(sp);
  if (name == n.msp) return value(msp);
  if (name == n.invincibility_frames) return value(invincibility_frames);
  if (name == n.alignment) return value(alignment);
  return prop::get_attribute(name);
}

// Writes the fields directly, without clamping and without the effects of take_damage: setting hp
// to 0 here does not call die. The conversion to an integer sits in a lambda so that it runs only
// for the integer attributes and not for the alignment text.
void character::set_attribute(const qstring& name, const value& v) {
  const character_names& n = character_name_table();
  const auto as_int = [&] { return static_cast<std::int32_t>(v.to_int()); };
  if (name == n.hp) hp = as_int();
  else if (name == n.mhp) mhp = as_int();
  else if (name == n.bp) bp = as_int();
  else if (name == n.mbp) mbp = as_int();
  else if (name == n.sp) sp = as_int();
  else if (name == n.msp) msp = as_int();
  else if (name == n.invincibility_frames) invincibility_frames = as_int();
  else if (name == n.alignment) alignment = v.to_qstring();
  else prop::set_attribute(name, v);
}

// ---------------------------------------------------------------------------------------------
// Inventory, damage and death

std::int32_t character::item_count(const qstring& item) const {
  const auto it = inventory.find(item);
  return it == inventory.end() ? 0 : it->second;
}

// Handles gains and losses alike, so a loss of an unregistered type is refused too. The sum is
// made in 64 bits and capped at the 32-bit maximum. Holding 2 and adding -5 gives -3, which erases
// the entry and returns 0; this keeps the rule that a stored count is above 0.
std::int32_t character::gain_item(const qstring& item, std::int32_t n) {
  if (get_item_type(item).name.empty()) {
    log_error("character::gain_item: unregistered item type '%s' rejected.", item.text());
    return 0;
  }
  const std::int64_t count = static_cast<std::int64_t>(item_count(item)) + n;
  if (count > 0) {
    const auto stored = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
    inventory[item] = stored;
    return stored;
  }
  inventory.erase(item);
  return 0;
}

void character::face_toward(const gc_ptr<entity>& other) {
  if (other) set_facing(pos.x < other->pos.x);
}

// Any nonzero invincibility blocks the hit, and as update counts down only positive values, a
// negative one does not run out there. With hp 10, damage 4 leaves 6 and starts invincibility;
// damage 10 or more stores 0 and calls die. A negative amount raises hp, up to the 32-bit maximum
// and without regard to mhp.
void character::take_damage(const qstring& kind, std::int32_t amount) {
  if (invincibility_frames != 0) return;
  const std::int64_t h = static_cast<std::int64_t>(hp) - amount;
  hp = static_cast<std::int32_t>(std::clamp<std::int64_t>(h, 0, std::numeric_limits<std::int32_t>::max()));
  if (h < 1) {
    die(kind, hp);
    return;
  }
  play_configurable_sound(character_name_table().hit_sound, qstring());
  invincibility_frames = 64;
}

void character::die(const qstring&, std::int32_t) {
  // The event can run script code and the burst removes the character from the world, either of
  // which may drop the last other reference. The event goes first so that its handlers run before
  // the removal.
  const gc_ptr<character> self(this);
  send_event(character_name_table().die);
  play_configurable_sound(character_name_table().splatter_sound, default_splatter_sound());
  spawn_gibs(character_name_table().green_gib, true);
}

// Works in two passes. Overlapping entities are offered the action first, on the layer above for a
// use and on the character's own layer for an interaction. If none takes an interaction,
// characters in a box from 128 to 384 across and -4 to 4 down, relative to this one, are tried
// next.
bool character::find_interaction_target(bool use) {
  const gc_ptr<entity> player = host_player();
  if (player.get() != this) return false;
  const gc_ptr<character> self(this);

  std::vector<gc_ptr<entity>> candidates = find_overlapping(use ? layer + 1 : layer);
  // Entities with interaction priority come first, then those with the greater draw depth. The
  // sort is stable, so ties keep the order in which find_overlapping listed them.
  std::stable_sort(candidates.begin(), candidates.end(), [](const gc_ptr<entity>& a, const gc_ptr<entity>& b) {
    const bool pa = a->interaction_priority();
    const bool pb = b->interaction_priority();
    if (pa != pb) return pa;
    return a->draw_depth() > b->draw_depth();
  });
  for (const gc_ptr<entity>& e : candidates) {
    if (use ? e->try_use() : e->interact(self)) return true;
  }
  if (use) return false;

  const gc_ptr<entity> found = for_each_in_relative_box(box<int, 2>{{128, -4}, {384, 4}}, [&](const gc_ptr<entity>& e) {
    return dynamic_cast<character*>(e.get()) != nullptr && e->interact(self);
  });
  return found != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The tick

void character::update() {
  // The order of steps matters: input is cleared before the controllers write it, and breath is
  // settled before this tick's surroundings are tested. Leaving the level midway throws, which
  // skips the remaining steps, including the prop's own update.
  const character_names& n = character_name_table();
  gc_ptr<level_state> level = get_level_state();
  if (!level) {
    log_error("Character '%s': update called, but not in level.", describe());
    return;
  }
  const gc_ptr<character> self(this);
  input_vector = {0, 0};
  input_flags = 0;
  if (controller) {
    // The controller may finish and replace itself as head of the chain during its own update, so
    // a local reference keeps it alive until the call returns.
    const gc_ptr<character_controller> head = controller;
    head->update(self);
  }
  if (!get_level_state()) {
    log_warning("Character '%s': update called, but no longer in level.", describe());
    throw terminate_update_exception();
  }

  if (breathing) {
    // Breath returns 8 per tick up to mbp: 95 of 100 becomes 100, not 103.
    bp = static_cast<std::int32_t>(std::min<std::int64_t>(mbp, static_cast<std::int64_t>(bp) + 8));
  } else {
    const std::int32_t before = bp;
    bp = std::max(bp, std::numeric_limits<std::int32_t>::min() + 1) - 1;
    bp = std::max(bp, 0);
    // Testing the value from before the step makes the tick that uses up the last point count:
    // from bp 3 the damage comes on the third tick without breath. It is repeated on later ticks
    // while bp stays at 0. With mbp 0 it never comes.
    if (before <= 1 && mbp > 0) {
      take_damage(n.suffocation, 99999);
      // The damage may be blocked by invincibility or survived with enough hit points, so the
      // level is tested instead of assuming death.
      if (!get_level_state()) throw terminate_update_exception();
    }
  }

  if (touches_fire_cell()) {
    take_damage(n.fire, 99999);
    if (!get_level_state()) throw terminate_update_exception();
  }

  // Set after breath was settled above, so the result takes effect on the next tick.
  breathing = !is_breathe_point_underwater();

  // Fetched again because the controllers may have moved the character to a different level since
  // the first look.
  level = get_level_state();
  const tallow::zone_info& zone = level->get_zone_info(get_zone());
  if (eval_property(zone.properties, n.hot, value(0)).to_bool()) {
    const auto effect = status_effects.find(n.potion_fire_resistance);
    // Either a nonzero potion effect or at least one ring is enough. Heat does no direct damage:
    // it only denies breath, so a character with mbp 0 is not hurt by it here.
    const bool resistant = (effect != status_effects.end() && effect->second != 0) || item_count(n.ring_fire_resistance) != 0;
    if (!resistant) breathing = false;
  }

  // Comes after the sources of damage in this method, so a hit taken earlier in this tick starts
  // at 64 and ends the tick at 63.
  if (invincibility_frames > 0) --invincibility_frames;
  prop::update();
}

// Other signals, such as the "jump" a blocked walk sends, get false here and have an effect only
// if a subclass handles them.
bool character::handle_signal(const qstring& name) {
  if (name == character_name_table().vanish) {
    remove_from_world();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool character::command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) {
  const character_names& n = character_name_table();
  const gc_ptr<character> self(this);

  if (name == n.speak || name == n.speak_silently || name == n.think) {
    // Old bubbles go before the new one is opened, and they go even if the character has no level
    // to open one in.
    dismiss_speech_bubbles();
    const bool thought = name == n.think;
    std::int32_t style = bubble_style::thought;
    if (!thought) {
      // Under water both kinds of speech keep the thought style set above, but the request is
      // still not passive, since passive follows the command name and not the style.
      if (!is_underwater(0)) style = name == n.speak ? bubble_style::speech : bubble_style::silent;
    }
    const value& text = first_argument(args);
    bubble_request request;
    request.speaker = self;
    request.text = quillon::to_istring(text);
    request.color = speech_color();
    request.passive = thought;
    request.continuation = continuation;
    request.style = style;
    const gc_ptr<level_state> level = get_level_state();
    // Without a level (or a bubble layer) there is nothing to wait for: the command is done.
    if (!level || !level->open_speech_bubble(request)) return true;
    return false;
  }

  if (name == n.face) {
    const value& target = first_argument(args);
    // An object target is faced by comparing x positions. Other values are read as text, where
    // "right" means right and everything else means left.
    if (target.is_object()) {
      const gc_ptr<entity> other = target.to_non_null_ptr<entity>();
      set_facing(pos.x < other->pos.x);
    } else {
      set_facing(target.to_qstring() == n.right);
    }
    return true;
  }

  if (name == n.flip) {
    set_facing(!dir);
    return true;
  }

  if (name == n.walk_to || name == n.run_to || name == n.talk_to) {
    std::uint8_t flags = 0;
    if (name == n.run_to) flags |= walk_flags::run;
    if (name == n.talk_to) flags |= walk_flags::talk;
    if (args.size() >= 2) {
      const qstring options = args.positional()[1].to_qstring();
      const std::string& text = options.text();
      // The letters combine, so "jc" sets both jump and test_behind; unknown letters are ignored.
      for (auto it = text.begin(); it != text.end();) {
        const std::uint32_t ch = utf8::next(it, text.end());
        if (ch == 'j') flags |= walk_flags::jump;
        if (ch == 'c') flags |= walk_flags::test_behind;
      }
    }
    const value& target = first_argument(args);
    const auto distance = args.size() >= 3 ? static_cast<std::int32_t>(args.positional()[2].to_int()) : 256;
    log_debug("%s: setting walk controller...", describe());
    // A target that is not a prop is read as the text of a map tag. The distance matters only for
    // a prop target, as a walk to a tag does not use it.
    gc_ptr<prop> target_prop = target.to_ptr<prop>();
    qstring tag;
    if (!target_prop) tag = target.to_qstring();
    // The old head becomes the new task's next, so the earlier chain pauses and is put back when
    // this walk finishes.
    controller = gc_new<walk_controller>(target_prop, tag, flags, distance, continuation, controller);
    return false;
  }

  if (name == n.find_path_and_walk_to) {
    const qstring tag = first_argument(args).to_qstring();
    controller = gc_new<follow_controller>(continuation, controller, nullptr, tag);
    return false;
  }

  if (name == n.follow) {
    const gc_ptr<character> leader = first_argument(args).to_ptr<character>();
    // With nobody to follow the command counts as done at once, so the script is not left waiting
    // for a task that was not created.
    if (!leader) return true;
    controller = gc_new<follow_controller>(continuation, controller, leader, qstring());
    return false;
  }

  if (name == n.sleep) {
    const auto ticks = static_cast<std::int32_t>(first_argument(args).to_int());
    controller = gc_new<sleep_controller>(ticks, continuation, controller);
    return false;
  }

  if (name == n.stop) {
    // Drops the whole chain without calling cancel or finish, so the continuations held by those
    // tasks are not run here.
    controller = nullptr;
    return true;
  }

  if (name == n.set_alignment) {
    alignment = first_argument(args).to_qstring();
    return true;
  }

  return prop::command(name, args, continuation);
}

}  // namespace fenmoor::tallow
