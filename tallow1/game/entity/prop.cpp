// The prop: construction, the script class "prop", its attributes, commands and events, and its
// saved form.

#include "tallow1/game/entity/prop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "quillon/string_object.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_classes.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

using quillon::value;

namespace {

// The leading colons belong to the saved class name and must stay as they are for existing saves
// to match.
const serializable_class_for<prop> prop_class("::fenmoor::tallow::prop");

quillon::value define_prop_class() { return quillon::value(quillon::object_ptr(prop::make_class())); }

// The constructor of the static object below does the registration at program start; the class
// object itself comes from the function handed over.
struct prop_registration {
  script_class_record record;
  prop_registration() { register_script_class(record, qstring("prop"), &define_prop_class); }
};
prop_registration prop_script_class;

// Names of attributes, commands and saved fields, interned once.
struct prop_names {
  qstring name = qstring::predefined(pn::name);
  qstring variant = qstring::predefined(pn::variant);
  qstring dir = qstring::predefined(pn::dir);
  qstring state = qstring::predefined(pn::state);
  qstring script_id = qstring::predefined(pn::script_id);
  qstring sprite_id = qstring::predefined(pn::sprite_id);
  qstring animation = qstring::predefined(pn::animation);
  qstring spawn_offset = qstring::predefined(pn::spawn_offset);
  qstring splash_sound = qstring::predefined(pn::splash_sound);
  qstring idle{"idle"};
  // commands
  qstring enable_layer{"enable_layer"};
  qstring disable_layer{"disable_layer"};
  qstring enter_state{"enter_state"};
  qstring set_light_color{"set_light_color"};
  qstring enter_forward{"enter_forward"};
  qstring enter_back{"enter_back"};
  qstring change_phase{"change_phase"};
  qstring set_phantasmal_state{"set_phantasmal_state"};
  qstring teleport_to{"teleport_to"};
  qstring fire_missile{"fire_missile"};
  qstring breathe_point_underwater{"breathe_point_underwater"};
  qstring hit = qstring::predefined(pn::hit);
  qstring interact = qstring::predefined(pn::interact);
  // saved fields
  qstring animation_modifiers{"animation_modifiers"};
  qstring frame{"frame"};
  qstring animation_finished{"animation_finished"};
  qstring animation_speed{"animation_speed"};
  qstring inv_animation_speed{"inv_animation_speed"};
  qstring layer_flags{"layer_flags"};
  qstring velocity = qstring::predefined(pn::velocity);
  qstring angle{"angle"};
  qstring phase = qstring::predefined(pn::phase);
  qstring phantasmal_type{"phantasmal_type"};
  qstring alpha = qstring::predefined(pn::alpha);
  qstring light_color{"light_color"};
  qstring light_radius{"light_radius"};
  qstring sprites{"sprites"};
  qstring current_cell{"current_cell"};
  qstring current_zone{"current_zone"};
  qstring tile_style{"tile_style"};
  qstring attachment_point{"attachment_point"};
  qstring layers{"layers"};
  qstring alternatives{"alternatives"};
  qstring parent = qstring::predefined(pn::parent);
};

// Constructed at first use, so other static initialisers can call it at any time.
const prop_names& prop_name_table() {
  static const prop_names n;
  return n;
}

const qstring& empty_sprite_id() {
  static const qstring id;
  return id;
}

// The default name in two places: the script class member and a saved prop that has no name field.
const istring& nameless_object() {
  static const istring text("Nameless Object");
  return text;
}

// Whether the next item of the stream is the field of that name (nothing is consumed).
bool next_field_is(deserializer& in, const qstring& name) {
  serialization_detail::decoder& d = in.decoder();
  // The kind of the item is tested first, so a name is peeked only when there is one, not at the
  // end of an array.
  return d.next_is_field_name() && d.peek_field_name() == name;
}

// "change_phase": present true starts appearing (0 -> 4, a vanishing phase p -> 512 - p); present
// false starts vanishing (256 -> 260, an appearing phase p -> 512 - p).
std::int32_t changed_phase(std::int32_t phase, bool present) {
  // Phases run in a circle: 0 is absent, 1 to 255 appearing, 256 present, 257 to 511 vanishing.
  // Mirroring around 256 reverses a change halfway without a jump: 100 while appearing becomes 412
  // while vanishing, and 412 turns back into 100. A phase already heading the wanted way is
  // returned unchanged, so repeating the command does not restart it.
  if (present) {
    if (phase == 0) return 4;
    if (phase > 256 && phase < 512) return 512 - phase;
  } else {
    if (phase == 256) return 260;
    if (phase > 0 && phase < 256) return 512 - phase;
  }
  return phase;
}

// The definition of the game's current running level: null without a running level or when it has
// none (the title screen's).
gc_ptr<level> current_level_definition() {
  // Callers must test the result, as both a missing running level and a level without a definition
  // end in null.
  const gc_ptr<level_state> running = current_running_level();
  return running ? running->level : nullptr;
}

void write_sprite_entry(serializer& out, const sprite_entry& e) {
  const prop_names& n = prop_name_table();
  out.encoder().begin_array();
  out.field(n.sprite_id, e.sprite_id);
  out.field(n.animation, e.animation);
  out.field(n.attachment_point, e.attachment_point);
  out.field(n.angle, e.angle);
  // Either the alternatives or the layer mask is written, never both. With alternatives the mask
  // can be worked out again from the sprite on loading, so a sprite whose layers were renumbered
  // still shows the chosen ones.
  if (!e.alternatives.empty()) {
    out.write_field_name(n.alternatives);
    out.encoder().begin_array();
    for (const auto& [slot, chosen] : e.alternatives) {
      out.encoder().begin_array();
      out.encoder().write_string(slot);
      out.encoder().write_string(chosen);
      out.encoder().end_array();
    }
    out.encoder().end_array();
  } else {
    out.field(n.layers, e.layers);
  }
  out.field(n.parent, e.parent);
  out.encoder().end_array();
}

// The layer mask an entry's alternatives choose: every layer whose slot is empty or whose slot's
// chosen value (default "default") is the layer's value.
std::uint64_t layers_from_alternatives(const sprite_entry& e) {
  // For example, take layer 0 without a slot and layers 1 and 2 in slot "hat" with the values
  // "default" and "red". Choosing "red" for "hat" gives bits 0 and 2, mask 5; with no choice made,
  // bits 0 and 1 give mask 3.
  static const qstring default_choice("default");
  const sprite_info& sprite = fetch_sprite(e.sprite_id);
  std::uint64_t mask = 0;
  for (const sprite_layer_info& l : sprite.layers) {
    const auto it = e.alternatives.find(l.slot);
    const qstring& chosen = it == e.alternatives.end() ? default_choice : it->second;
    if (l.slot.empty() || chosen == l.value) {
      // The mask has 64 bits, and shifting by a negative number or by 64 and more is undefined, so
      // layers outside that range set no bit.
      if (l.number >= 0 && l.number < 64) mask |= std::uint64_t{1} << l.number;
      log(log_level::dbg, "Layer %s [%s]: enabled", l.number, l.name);
    } else {
      log(log_level::dbg, "Layer %s [%s]: disabled (slot=[%s]; [%s] != [%s])", l.number, l.name, l.slot, chosen,
          l.value);
    }
  }
  return mask;
}

// The fields are read in the order write_sprite_entry puts them out. Layers, alternatives and
// parent may be absent, each with its own default.
sprite_entry read_sprite_entry(deserializer& in) {
  const prop_names& n = prop_name_table();
  serialization_detail::decoder& d = in.decoder();
  sprite_entry e;
  d.begin_array();
  in.field(n.sprite_id, e.sprite_id);
  in.field(n.animation, e.animation);
  in.field(n.attachment_point, e.attachment_point);
  in.field(n.angle, e.angle);
  // Without a saved mask every layer is shown.
  e.layers = ~std::uint64_t{0};
  in.optional_field(n.layers, e.layers);
  e.alternatives.clear();
  if (next_field_is(in, n.alternatives)) {
    in.expect_field(n.alternatives);
    d.begin_array();
    while (!d.next_is_end()) {
      d.begin_array();
      qstring slot = d.read_string();
      qstring chosen = d.read_string();
      d.end_array();
      e.alternatives.emplace(std::move(slot), std::move(chosen));
    }
    d.end_array();
  }
  // Alternatives take precedence over a mask read above. The sprite id must have been read by now,
  // since the layers are looked up in that sprite.
  if (!e.alternatives.empty()) e.layers = layers_from_alternatives(e);
  // An entry without the field gets parent 0.
  e.parent = 0;
  in.optional_field(n.parent, e.parent);
  d.end_array();
  return e;
}

}  // namespace

// The place must be raw storage with room for n entries; each entry's lifetime begins here, so
// live entries there would be overwritten without being destroyed.
void construct_sprite_entries(std::size_t n, sprite_entry* place) {
  for (std::size_t i = 0; i < n; ++i) {
    sprite_entry* e = std::construct_at(place + i);
    e->sprite_id = empty_sprite_id();
  }
}

// ---------------------------------------------------------------------------------------------
// Construction

prop::prop(const vector<int, 2>& position, std::int32_t layer_, std::int64_t flag_id_)
    : has_metaclass(position, layer_, flag_id_, default_flags) {
  // A prop keeps at least one sprite entry, because the attribute methods use sprites.front()
  // without a check. All three constructors ensure this.
  sprites.resize(1);
  sprites.front().sprite_id = empty_sprite_id();
  update_bounds();
}

prop::prop(const gc_ptr<quillon::class_object>& cls)
    : has_metaclass(cls, vector<int, 2>{0, 0}, -1, 0, entity_flags::effect_default) {
  // Used when a script creates the object, at (0, 0) on layer -1. The bounds are not computed
  // here, as the sprite is not known yet; setting the "sprite_id" attribute does that.
  sprites.resize(1);
  sprites.front().sprite_id = empty_sprite_id();
  set_flags(flags | 0x6042);
}

// Members go in reverse order of declaration: the current zone, the sprite entries, the
// modifiers, the name, the animation, the state and the script id, then the entity part.
prop::~prop() = default;

// Answers true once per cause and object, so that a problem met on every tick can be reported a
// single time. The list is searched linearly and is not saved, so a loaded prop warns again.
bool prop::first_warning(std::string cause) const {
  if (std::find(warnings_given_.begin(), warnings_given_.end(), cause) != warnings_given_.end()) return false;
  warnings_given_.push_back(std::move(cause));
  return true;
}

std::string prop::describe() const {
  // Prefers the script id, which identifies the prop to script writers, over the general
  // description.
  if (!script_id.empty()) return script_id.text();
  return managed_object::describe();
}

void prop::after_load(deserializer& in) {
  class_instance::after_load(in);
  // The loading constructor leaves the bounds alone, so they are computed here, after the
  // script-object step.
  update_bounds();
}

// Keeps the cached sine and cosine in step with the angle, so the angle should be changed through
// this method only. A full turn is 1024 units: 256 is a quarter turn, with sine 1 and cosine 0 up
// to rounding. Values beyond a full turn are stored as given.
void prop::set_angle(std::int32_t new_angle) {
  angle = new_angle;
  const double radians = static_cast<double>(new_angle) * 2.0 * std::numbers::pi * (1.0 / 1024.0);
  angle_sin = std::sin(radians);
  angle_cos = std::cos(radians);
}

// ---------------------------------------------------------------------------------------------
// Script class

void prop::define_class_members(quillon::class_object& cls) {
  using storage = quillon::class_member_storage_class;
  // Shared with derived classes such as the touch prop, which add these members to their own class
  // object. The native properties from "sprite_id" on have a case in get_attribute and
  // set_attribute; "spawn_offset" and "splash_sound" are values of the class and have none there.
  const prop_names& n = prop_name_table();
  for (const qstring& flag : flag_names()) cls.add_member(flag, storage::native_property, value());
  cls.add_member(n.spawn_offset, storage::class_value, value(vector<int, 2>{0, 0}));
  cls.add_member(n.splash_sound, storage::class_value, value(qstring("water_splash_small_item_01")));
  cls.add_member(n.sprite_id, storage::native_property, value(qstring()));
  cls.add_member(n.script_id, storage::native_property, value(qstring()));
  cls.add_member(n.state, storage::native_property, value(n.idle));
  cls.add_member(n.animation, storage::native_property, value(qstring()));
  cls.add_member(n.variant, storage::native_property, value(0));
  cls.add_member(n.name, storage::native_property, quillon::make_string_value(nameless_object()));
}

gc_ptr<quillon::class_object> prop::make_class() {
  // The metaclass names the C++ type prop; init_from_arguments later tests for exactly this
  // metaclass type.
  gc_ptr<quillon::metaclass<prop, quillon::class_object>> cls = quillon::metaclass<prop, quillon::class_object>::make();
  define_class_members(*cls);
  return cls;
}

// ---------------------------------------------------------------------------------------------
// Attributes, commands and events

value prop::get_attribute(const qstring& attribute) const {
  const prop_names& n = prop_name_table();
  if (attribute == n.name) return quillon::make_string_value(name);
  if (attribute == n.variant) return value(variant);
  if (attribute == n.dir) return value(dir ? 1 : 0);
  if (attribute == n.state) return value(state);
  if (attribute == n.script_id) return value(script_id);
  // Only the first entry's sprite is visible as an attribute; further entries cannot be reached
  // this way.
  if (attribute == n.sprite_id) return value(sprites.front().sprite_id);
  if (attribute == n.animation) return value(animation);
  // Answered here but without a case in set_attribute, where the name goes on to the entity.
  if (attribute == n.breathe_point_underwater) return value(is_breathe_point_underwater());
  return entity::get_attribute(attribute);
}

void prop::set_attribute(const qstring& attribute, const value& v) {
  // Three attributes do more than store a value: the facing and the state go through their
  // setters, and a new sprite needs new bounds. Since set_state also changes the animation, a
  // caller that sets both must set the animation last.
  const prop_names& n = prop_name_table();
  if (attribute == n.variant) {
    variant = v.to_int();
  } else if (attribute == n.name) {
    name = quillon::to_istring(v);
  } else if (attribute == n.dir) {
    set_facing(v.to_int() != 0);
  } else if (attribute == n.state) {
    set_state(v.to_qstring());
  } else if (attribute == n.sprite_id) {
    sprites.front().sprite_id = v.to_qstring();
    update_bounds();
  } else if (attribute == n.animation) {
    animation = v.to_qstring();
  } else if (attribute == n.script_id) {
    script_id = v.to_qstring();
  } else {
    entity::set_attribute(attribute, v);
  }
}

void prop::init_from_arguments(const gc_ptr<quillon::execution_context>& context, const quillon::argument_list& args) {
  class_instance::init_from_arguments(context, args);
  // Setting the state above also set the animation to the state's name; a native prop class gives
  // the animation its own default (or the keyword argument) back.
  if (!dynamic_cast<const quillon::metaclass<prop, quillon::class_object>*>(class_.get())) return;
  const prop_names& n = prop_name_table();
  // A class object without an "animation" member leaves the animation as the state set it.
  if (!class_->has_member(n.animation)) return;
  const value& initial = class_->find_member(n.animation).val;
  if (initial.is_qstring()) animation = initial.to_qstring();
  // Runs after the class default so that a keyword argument wins. With state "open" and animation
  // "spin" given, the animation is "open" after the base step, then the class default, and finally
  // "spin".
  for (const auto& [keyword, given] : args.named_arguments()) {
    if (keyword == n.animation) animation = given.to_qstring();
  }
}

void prop::set_facing(bool right) { dir = right; }

// A plain prop has no health: the kind and amount of damage are dropped and the script only
// receives "hit".
void prop::take_damage(const qstring&, std::int32_t) { handle_event(make_event(prop_name_table().hit)); }

// The result is the event handler's answer, so the caller learns whether the interaction was taken
// up.
bool prop::interact(const gc_ptr<character>&) { return handle_event(make_event(prop_name_table().interact)); }

bool prop::send_event(const qstring& type) { return handle_event(make_event(type)); }

glasswing::color_matrix prop::color_matrix() const { return glasswing::color_matrix::identity(); }

bool prop::command(const qstring& command_name, const quillon::argument_list& args,
                   const gc_ptr<action>& continuation) {
  // Each name handled here answers true, even when the command changes nothing, such as a teleport
  // without a running level. Unknown names go to the entity, whose answer is passed on.
  const prop_names& n = prop_name_table();
  if (command_name == n.enable_layer) {
    const qstring layer_name = args.get(0).to_qstring();
    // The second argument may be left out and then means enable; passing false does the same as
    // "disable_layer".
    enable_sprite_layer(layer_name, args.get(1, value(true)).to_bool());
  } else if (command_name == n.disable_layer) {
    enable_sprite_layer(args.get(0).to_qstring(), false);
  } else if (command_name == n.enter_state) {
    set_state(args.get(0).to_qstring());
  } else if (command_name == n.set_light_color) {
    // The conversion keeps the low 32 bits, so a colour with its top bit set may also arrive as a
    // negative number: -1 becomes 0xFFFFFFFF.
    light_color_ = static_cast<std::uint32_t>(args.get(0).to_int());
  } else if (command_name == n.enter_forward) {
    // Lower layer numbers lie further forward.
    set_layer(layer - 1);
  } else if (command_name == n.enter_back) {
    set_layer(layer + 1);
  } else if (command_name == n.teleport_to) {
    const qstring tag = args.get(0).to_qstring();
    if (const gc_ptr<level> definition = current_level_definition()) {
      const vector<int, 3> cell = definition->get_tag_position(tag);
      set_layer(cell.z);
      // Cells are 256 world units wide and the prop lands in the middle of one: cell 3 gives 256 *
      // 3 + 128 = 896.
      pos = {256 * cell.x + 128, 256 * cell.y + 128};
      // The position was written directly instead of through a move, so the chunk bounds have to
      // be brought up to date by hand.
      update_chunk_bounds();
      // Without this the prop would carry its old motion on from the new place.
      velocity = {0, 0};
    }
  } else if (command_name == n.fire_missile) {
    const qstring kind = args.get(0).to_qstring();
    const auto missile_velocity = args.get(1).extract<vector<int, 2>>();
    fire_missile(kind, missile_velocity, static_cast<std::int32_t>(args.get(2, value(0)).to_int()));
  } else if (command_name == n.change_phase) {
    phase = changed_phase(phase, args.get(0).to_bool());
  } else if (command_name == n.set_phantasmal_state) {
    const bool wanted_state = args.get(0).to_bool();
    // Type 0 ignores the command, type 1 is present while the state is true, and any other type is
    // present while it is false. With type 2 and true, an active prop at phase 256 goes to 260 and
    // begins to vanish.
    if (phantasmal_type != 0) {
      const bool wanted = phantasmal_type == 1 ? wanted_state : !wanted_state;
      // An inactive prop skips the transition and takes the end phase at once.
      if (!active)
        phase = wanted ? 256 : 0;
      else
        phase = changed_phase(phase, wanted);
    }
  } else {
    return entity::command(command_name, args, continuation);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Saved form

void prop::serialize(serializer& out) const {
  // The order of the fields is part of the format: the loading constructor reads them in the same
  // sequence, so a new field must go to the same place in both, and be optional there if older
  // saves are to load.
  entity::serialize(out);
  const prop_names& n = prop_name_table();
  out.field(n.state, state);
  out.field(n.animation, animation);
  out.write_field_name(n.animation_modifiers);
  out.encoder().begin_array();
  for (const qstring& m : animation_modifiers) out.encoder().write_string(m);
  out.encoder().end_array();
  out.field(n.variant, variant);
  out.field(n.frame, frame);
  out.field(n.animation_finished, animation_finished);
  // The speed is a fraction and is saved exactly, as an array of numerator and denominator.
  out.write_field_name(n.inv_animation_speed);
  out.encoder().begin_array();
  out.encoder().write_int(inv_animation_speed.numerator());
  out.encoder().write_int(inv_animation_speed.denominator());
  out.encoder().end_array();
  out.field(n.velocity, velocity);
  // Saved as the integer 1 or 0, which the constructor reads back as an integer.
  out.field(n.dir, std::int32_t{dir ? 1 : 0});
  out.field(n.angle, angle);
  out.field(n.phase, phase);
  out.field(n.phantasmal_type, phantasmal_type);
  out.field(n.alpha, alpha);
  out.field(n.script_id, script_id);
  out.field(n.light_color, light_color_);
  out.field(n.light_radius, light_radius_);
  out.field(n.name, name);
  out.write_field_name(n.sprites);
  out.encoder().begin_array();
  for (const sprite_entry& e : sprites) write_sprite_entry(out, e);
  out.encoder().end_array();
  out.field(n.current_cell, current_cell);
  out.field(n.current_zone, current_zone);
  out.field(n.tile_style, tile_style);
}

// Reads what serialize writes and also accepts saves that lack some fields. Where a default is
// assigned just before an optional field, that default is what a missing field yields; the other
// optional fields keep the member's initial value. The bounds follow later, in after_load.
prop::prop(deserializer& in) : has_metaclass(in) {
  const prop_names& n = prop_name_table();
  serialization_detail::decoder& d = in.decoder();
  in.field(n.state, state);
  in.field(n.animation, animation);
  if (next_field_is(in, n.animation_modifiers)) {
    in.expect_field(n.animation_modifiers);
    d.begin_array();
    for (std::size_t i = 0; !d.next_is_end(); ++i) {
      qstring m = d.read_string();
      // The modifiers have a fixed number of places. Surplus strings are still read, to keep the
      // stream in step, but dropped; places without a saved string keep their initial value.
      if (i < animation_modifiers.size()) animation_modifiers[i] = std::move(m);
    }
    d.end_array();
  }
  in.field(n.variant, variant);
  in.field(n.frame, frame);
  in.optional_field(n.animation_finished, animation_finished);
  std::int32_t speed = 4;
  // A whole-number speed is accepted as well and becomes a fraction over 1. If
  // "inv_animation_speed" follows, it replaces this value.
  if (in.optional_field(n.animation_speed, speed)) inv_animation_speed = boost::rational<std::int32_t>(speed, 1);
  if (next_field_is(in, n.inv_animation_speed)) {
    in.expect_field(n.inv_animation_speed);
    d.begin_array();
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
    in.read(numerator);
    in.read(denominator);
    d.end_array();
    // Checked before the fraction is built, since boost::rational throws its own exception for a
    // zero denominator; this way the error is reported through the stream.
    if (denominator == 0) in.fail("bad rational: zero denominator");
    // The smallest int cannot be negated when the fraction is normalised.
    constexpr std::int32_t smallest = std::numeric_limits<std::int32_t>::min();
    if (numerator == smallest || denominator == smallest) in.fail("Value out of range.");
    inv_animation_speed = boost::rational<std::int32_t>(numerator, denominator);
  }
  // The field is accepted and passed over; its value is not kept.
  in.skip_optional_field(n.layer_flags);
  in.field(n.velocity, velocity);
  std::int32_t facing = 1;
  in.field(n.dir, facing);
  // Only the lowest bit counts: 1 faces right, 0 and 2 do not.
  dir = (facing & 1) != 0;
  std::int32_t loaded_angle = 0;
  in.optional_field(n.angle, loaded_angle);
  // Called even when the field is absent, so that the sine and cosine match the angle: 0 and 1 for
  // angle 0.
  set_angle(loaded_angle);
  in.field(n.phase, phase);
  in.field(n.phantasmal_type, phantasmal_type);
  in.field(n.alpha, alpha);
  in.field(n.script_id, script_id);
  in.field(n.light_color, light_color_);
  light_radius_ = 0;
  in.optional_field(n.light_radius, light_radius_);
  name = nameless_object();
  in.optional_field(n.name, name);
  if (next_field_is(in, n.sprites)) {
    in.expect_field(n.sprites);
    // Saved entries replace whatever is there instead of being appended to it.
    sprites.clear();
    d.begin_array();
    while (!d.next_is_end()) sprites.push_back(read_sprite_entry(in));
    d.end_array();
  }
  in.optional_field(n.current_cell, current_cell);
  in.optional_field(n.current_zone, current_zone);
  tile_style = 0;
  in.optional_field(n.tile_style, tile_style);
  // Covers both a missing "sprites" field and an empty array, as sprites.front() needs an entry to
  // refer to.
  if (sprites.empty()) {
    sprites.resize(1);
    sprites.front().sprite_id = empty_sprite_id();
  }
}

}  // namespace fenmoor::tallow
