/*
 * Builds, saves and restores humanoids and fighters, and describes their classes to the script
 * system. The reading constructor and serialize must agree on one field order. Set-up from a
 * script call and the fighter's full constructor both end up in bind_game_var, which lets scripts
 * reach the figure by its id. The smaller operations share state: jump_start_y anchors the light
 * and follows shifts of position, while variant joins weapon pose and facing.
 */
#include "brindle/humanoid.hpp"

#include "brindle/humanoid_names.hpp"
#include "brindle/props/portable.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "quillon/list.hpp"
#include "tallow1/game/driver/game_state.hpp"

namespace fenmoor::tallow::brindle {

namespace detail {
const humanoid_names& names() {
  static const humanoid_names n;
  return n;
}
}  // namespace detail

namespace {

using detail::names;

const serializable_class_for<humanoid> humanoid_class("brindle::humanoid");
const serializable_class_for<fighter> fighter_class("brindle::fighter");

}  // namespace

// ---------------------------------------------------------------------------------------------
// construction and the saved form

humanoid::humanoid(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

humanoid::humanoid(deserializer& in) : has_metaclass(in) {
  const detail::humanoid_names& n = names();
  in.field(n.caps, caps);
  // The ability bits fill the low 13 places, so one comparison refuses every higher bit: 0x1FFF
  // passes, 0x2000 fails.
  if (caps > abilities::all) in.fail("Bit field out of range.");
  in.field(n.emotion, emotion);
  in.field(n.interact_flag, interact_flag);
  in.field(n.substate, substate);
  // Older saves kept the status effects here; they live in the character now.
  in.skip_optional_field(n.status_effects);
  in.field(n.carried_object, carried_object);
  in.optional_field(n.fighter_type, fighter_type);
  in.optional_field(n.reaction_time, reaction_time);
  // A save without base_mhp gets the maximum that the character part has already read, so this
  // must stand before the optional read.
  base_mhp = mhp;
  in.optional_field(n.base_mhp, base_mhp);
  in.optional_field(n.heart_pieces, heart_pieces);
  in.optional_field(n.xp, xp);
  in.skip_optional_field(n.invincibility_frames);
  in.optional_field(n.z, z);
  in.optional_field(n.jump_start_y, jump_start_y);
  in.optional_field(n.camera_y_dir, camera_y_dir);
  in.optional_field(n.regeneration_counter, regeneration_counter);
  in.optional_field(n.infravision_active, infravision_active);
  in.optional_field(n.damage_bonus, damage_bonus);
  // The set has its own reader, so the optional field is tested by hand; the name is peeked at
  // only once a field name is known to follow.
  if (in.decoder().next_is_field_name() && in.decoder().peek_field_name() == n.wet_items) {
    in.expect_field(n.wet_items);
    read_qstring_set(in, wet_items);
  }
}

humanoid::~humanoid() = default;

// carried_object is the humanoid's one gc_ptr field; another such field would have to be passed to
// the visitor here too.
void humanoid::visit_references(reference_visitor visitor) {
  character::visit_references(visitor);
  visitor(carried_object);
}

// Writes the fields in the order in which the reading constructor takes them; the two legacy
// fields skipped there are not written.
void humanoid::serialize(serializer& out) const {
  character::serialize(out);
  const detail::humanoid_names& n = names();
  out.field(n.caps, caps);
  out.field(n.emotion, emotion);
  out.field(n.interact_flag, interact_flag);
  out.field(n.substate, substate);
  out.field(n.carried_object, carried_object);
  out.field(n.fighter_type, fighter_type);
  out.field(n.reaction_time, reaction_time);
  out.field(n.base_mhp, base_mhp);
  out.field(n.heart_pieces, heart_pieces);
  out.field(n.xp, xp);
  out.field(n.z, z);
  out.field(n.jump_start_y, jump_start_y);
  out.field(n.camera_y_dir, camera_y_dir);
  out.field(n.regeneration_counter, regeneration_counter);
  out.field(n.infravision_active, infravision_active);
  out.field(n.damage_bonus, damage_bonus);
  out.write_field_name(n.wet_items);
  write_qstring_set(out, wet_items);
}

void humanoid::init_from_arguments(const gc_ptr<quillon::execution_context>& context,
                                   const quillon::argument_list& args) {
  prop::init_from_arguments(context, args);
  // Comes last because it uses the script id, which the set-up may assign.
  bind_game_var();
}

void humanoid::bind_game_var() {
  // Outside a game (a figure made by a tool or a test) there is no variable to bind.
  if (!script_id.empty() && get_game()) game::get_game_var(script_id) = quillon::value(gc_ptr<humanoid>(this));
}

// ---------------------------------------------------------------------------------------------
// small operations

std::uint32_t humanoid::light_color() const { return infravision_active ? 0x800080u : 0u; }

std::int32_t humanoid::light_radius() const {
  if (!infravision_active) return 0;
  const auto effect = status_effects.find(names().potion_infravision);
  const std::int32_t left = effect == status_effects.end() ? 0 : effect->second;
  // The value left of the potion's effect, capped at 128: 500 gives 128, 40 gives 40, no effect
  // gives 0. Below 128 the radius shrinks along with it.
  return std::min(left, 128);
}

vector<int, 2> humanoid::light_position() const {
  const detail::humanoid_names& n = names();
  // Takes y from the camera anchor, so a jump does not lift the light.
  vector<int, 2> p{pos.x, jump_start_y};
  // The speed is part of both divisors below, and boost::rational throws on division by zero.
  if (inv_animation_speed != 0) {
    if (state == n.ascend) {
      // At speed 4 with four frames, frame 8 gives 8 * 128 / 16 = 64 units toward the facing side;
      // a fraction is cut off.
      const auto q = boost::rational<std::int64_t>(std::int64_t{frame} * 128) /
                     (boost::rational<std::int64_t>(inv_animation_speed.numerator(), inv_animation_speed.denominator()) *
                      ascend_frame_count());
      const auto shift = static_cast<std::int32_t>(boost::rational_cast<std::int64_t>(q));
      p.x += dir ? shift : -shift;
    } else if (state == n.climb) {
      // Progress in 128ths over eleven frames: frame 22 at speed 4 gives 22 * 128 / 44 = 64, half
      // the image's width.
      const auto q = boost::rational<std::int64_t>(std::int64_t{frame} * 128) /
                     (boost::rational<std::int64_t>(inv_animation_speed.numerator(), inv_animation_speed.denominator()) * 11);
      const std::int64_t whole = boost::rational_cast<std::int64_t>(q);
      const std::int64_t v = std::int64_t{frame_extent().x} * whole;
      // Rounds down for negative widths too, where plain division would round toward zero: width
      // -101 at 64 gives v = -6464 and a shift of -51.
      p.x += static_cast<std::int32_t>(v >= 0 ? v / 128 : -((127 - v) / 128));
    }
  }
  const vector<int, 2> offset = light_offset();
  // The offset is in pixels of 8 units; the final 8 raises the light by one pixel more.
  return {p.x + 8 * offset.x, p.y + 8 * offset.y - 8};
}

void humanoid::shift_position(const vector<int, 2>& v) {
  character::shift_position(v);
  // Without this the camera anchor and the light would stay behind by v.y.
  jump_start_y += v.y;
}

// Variant 4 is kept only while something is carried; without an object it falls back to the
// sheathed pose, 0 or 1.
void humanoid::set_facing(bool right) {
  dir = right;
  // The carrying pose has no facing of its own; weapon poses turn with the humanoid.
  if (variant == 2 || variant == 3)
    variant = right ? 2 : 3;
  else if (variant != 4 || !carried_object)
    variant = right ? 0 : 1;
  animation_finished = false;
}

// ---------------------------------------------------------------------------------------------
// the script class

void humanoid::define_class_members(quillon::class_object& cls) {
  const detail::humanoid_names& n = names();
  character::define_class_members(cls);
  for (const qstring* a : {&n.emotion, &n.substate, &n.fighter_type, &n.reaction_time, &n.base_mhp, &n.heart_pieces,
                           &n.xp, &n.z, &n.damage_bonus})
    cls.add_native_property(*a, quillon::value());
  // The ability names with "caps_" before them, built once for the process.
  static const std::vector<qstring> caps_members = [&n] {
    std::vector<qstring> v;
    // These names match the thirteen bits in abilities; a new bit needs its name here to become a
    // member.
    for (const char* a : {"get_up", "access_inventory", "sleep", "duck", "ledge_grab", "jump", "run", "game_over",
                          "drink", "damage_immunity", "restrict_combat", "fidget", "regenerate"})
      v.emplace_back(n.caps_prefix.text() + a);
    return v;
  }();
  for (const qstring& a : caps_members) cls.add_native_property(a, quillon::value());
  cls.set_attribute(qstring("restrict_zone"), quillon::value(false));
  cls.set_attribute(qstring("persistent"), quillon::value(true));
  const auto names_list = [](std::initializer_list<std::string> items) {
    quillon::value_vector v;
    for (const std::string& s : items) v.emplace_back(qstring(s));
    return quillon::value(quillon::object_ptr(quillon::list_object::make(std::move(v))));
  };
  // A list of two names: the commas in the second belong to that one name.
  cls.add_class_value(n.hit_sound,
                      names_list({"kick_soft_jab_impact_01",
                                  "WristRocketPro,slingshot,BlackMambabands,dryfiring,slap,rubber,rustle,shot,7"}));
  cls.add_class_value(n.land_sound, quillon::value(qstring("foley_cloth_sports_glove_catch_01")));
  cls.add_class_value(n.knockdown_sound, quillon::value(qstring("Hand-to-Hand Combat - Body Hits - Body Slam Floor 08")));
  cls.add_class_value(qstring("jump_sound"), quillon::value(qstring("foley_cloth_light_fast_movement_03")));
  // The strings live as long as this variable because it is initialised directly from the braces.
  std::initializer_list<std::string> footsteps = {
      "footstep_concrete_run_01", "footstep_concrete_run_02", "footstep_concrete_run_03",
      "footstep_concrete_run_04", "footstep_concrete_run_05", "footstep_concrete_run_06",
      "footstep_concrete_run_07", "footstep_concrete_run_08", "footstep_concrete_run_09"};
  cls.add_class_value(qstring("footstep_sound"), names_list(footsteps));
}

gc_ptr<quillon::class_object> humanoid::make_class() {
  auto cls = metaclass_type::make();
  define_class_members(*cls);
  return cls;
}

// ---------------------------------------------------------------------------------------------
// fighter

fighter::fighter(const gc_ptr<quillon::class_object>& cls, std::int32_t layer_, const vector<int, 2>& pixels,
                 std::int64_t flag_id_, const qstring& name, std::uint32_t caps_)
    : has_metaclass(cls) {
  const detail::humanoid_names& n = names();
  layer = layer_;
  pos = pixels * 8;
  // Equal positions, so the new fighter does not appear to have moved.
  prev_pos = pos;
  flag_id = flag_id_;
  // Adds the two fixed abilities and drops bits outside the mask: run alone, 0x40, becomes 0xC40.
  caps = (caps_ | abilities::restrict_combat | abilities::fidget) & abilities::all;
  script_id = name;
  sprites.front().sprite_id = name;
  update_bounds();
  variant = 0;
  animation_finished = false;
  set_state(n.idle);
  // Relies on script_id set above; an empty name binds nothing.
  bind_game_var();
  alignment = qstring("friendly");
  hp = mhp = 12;
  base_mhp = 12;
  z = 24;
}

fighter::fighter(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

// A fighter has no fields of its own, so its saved form is the humanoid's under another class id.
fighter::fighter(deserializer& in) : has_metaclass(in) {}

fighter::~fighter() = default;

gc_ptr<quillon::class_object> fighter::make_class() {
  auto cls = metaclass_type::make();
  humanoid::define_class_members(*cls);
  return cls;
}

}  // namespace fenmoor::tallow::brindle
