// Abilities and the script attributes of the humanoid.

#include <unordered_map>

#include "brindle/humanoid.hpp"
#include "brindle/humanoid_names.hpp"
#include "brindle/props/portable.hpp"

namespace fenmoor::tallow::brindle {

namespace {

using detail::names;

}  // namespace

// Lets scripts read and write a humanoid's fields by name. Reading and writing follow the same
// path: a switch on the name's predefined number, then a caps_ name resolved to one bit of caps,
// then the character base class. Writing an ability goes through the truthiness test below, in
// which a value of any type it doesn't list counts as false. Writes to xp and cursed do more than
// store the value.
bool detail::truthy(const quillon::value& v) {
  if (v.is_bool()) return v.to_bool();
  if (v.is_int()) return v.to_int() != 0;
  if (v.is_double()) return v.to_double() != 0.0;
  if (v.is_qstring()) return !v.to_qstring().empty();
  if (v.is_object()) return v.to_object_ptr() != nullptr;
  return false;
}

namespace {

using detail::truthy;

// The ability named after "caps_", or 0.
std::uint32_t caps_attribute_bit(const qstring& name) {
  const std::string& text = name.text();
  const std::string& prefix = names().caps_prefix.text();
  // The bare prefix is refused too, so a caps_ name needs at least one character after it.
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return 0;
  return ability_bit(qstring(text.substr(prefix.size())));
}

}  // namespace

// The position in the list decides the bit: get_up is 1, access_inventory 2, sleep 4, and so on up
// to regenerate at 4096. Inserting or reordering names moves the bits that caps_ names refer to,
// while code using the abilities constants keeps its own. An unknown name gives 0, which callers
// read as "not an ability".
std::uint32_t ability_bit(const qstring& name) {
  static std::unordered_map<qstring, std::uint32_t> table;
  if (table.empty()) {
    const char* const ability_names[] = {"get_up", "access_inventory", "sleep", "duck", "ledge_grab", "jump", "run",
                                         "game_over", "drink", "damage_immunity", "restrict_combat", "fidget",
                                         "regenerate"};
    std::uint32_t bit = 1;
    for (const char* a : ability_names) {
      table.emplace(qstring(a), bit);
      bit <<= 1;
    }
  }
  const auto found = table.find(name);
  return found == table.end() ? 0 : found->second;
}

quillon::value humanoid::get_attribute(const qstring& name) const {
  const detail::humanoid_names& n = names();
  switch (name.id()) {
    case pn::reaction_time: return quillon::value(reaction_time);
    case pn::emotion: return quillon::value(emotion);
    case pn::substate: return quillon::value(substate);
    case pn::carried_object: return carried_object ? quillon::value(carried_object) : quillon::null_value();
    case pn::fighter_type: return quillon::value(fighter_type);
    case pn::base_mhp: return quillon::value(base_mhp);
    case pn::heart_pieces: return quillon::value(heart_pieces);
    case pn::xp: return quillon::value(xp);
    case pn::z: return quillon::value(z);
    case pn::damage_bonus: return quillon::value(damage_bonus);
    // Reads back as a bool although it is written as a number; an entry left at 0 counts as not
    // cursed.
    case pn::cursed: {
      const auto effect = status_effects.find(n.cursed);
      return quillon::value(effect != status_effects.end() && effect->second != 0);
    }
    case pn::sword_drawn: return quillon::value(is_armed());
    case pn::sleepy: return quillon::value((caps & abilities::sleep) != 0);
    case pn::runny: return quillon::value((caps & abilities::run) != 0);
    default: break;
  }
  if (const std::uint32_t bit = caps_attribute_bit(name)) return quillon::value((caps & bit) != 0);
  return character::get_attribute(name);
}

void humanoid::set_attribute(const qstring& name, const quillon::value& v) {
  const detail::humanoid_names& n = names();
  const auto set_bit = [this, &v](std::uint32_t bit) {
    if (truthy(v))
      caps |= bit;
    else
      caps &= ~bit & abilities::all;
  };
  switch (name.id()) {
    case pn::reaction_time: reaction_time = v.to_int(); return;
    case pn::emotion: emotion = v.to_qstring(); return;
    case pn::substate: substate = v.to_qstring(); return;
    case pn::fighter_type: fighter_type = v.to_qstring(); return;
    case pn::base_mhp: base_mhp = v.to_int(); return;
    case pn::heart_pieces: heart_pieces = v.to_int(); return;
    // Raising xp goes through gain_xp, so it can level up and end below the target. With mhp 20
    // and xp 5, writing 12 gains 7 points: the fifth levels up and the last two leave xp at 2.
    // Lowering it just stores the value.
    case pn::xp: {
      const std::int32_t target = v.to_int();
      if (target > xp)
        gain_xp(target - xp);
      else
        xp = target;
      return;
    }
    case pn::z: z = v.to_int(); return;
    case pn::damage_bonus: damage_bonus = v.to_int(); return;
    case pn::cursed: {
      // One unit is worth 4096 in the table, so writing 3 stores 12288. The product is formed in
      // 64 bits and then clamped, because 600000 units would already overflow 32 bits.
      const std::int64_t frames = std::int64_t{v.to_int()} * 4096;
      status_effects[n.cursed] = static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, INT32_MIN, INT32_MAX));
      return;
    }
    case pn::sleepy: set_bit(abilities::sleep); return;
    case pn::runny: set_bit(abilities::run); return;
    default: break;
  }
  if (const std::uint32_t bit = caps_attribute_bit(name)) {
    set_bit(bit);
    return;
  }
  character::set_attribute(name, v);
}

}  // namespace fenmoor::tallow::brindle
