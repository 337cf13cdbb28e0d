/*
 * Keeps the table of missile kinds, fills it from script blocks and runs the projectiles that
 * refer to it. A kind's name keys both its definition and its sprite; a missile stores that name
 * with its own velocity, damage and variant, and reaches the rest through definition(). An update
 * adjusts the velocity, moves along x and then y, and attacks last; a blocked move, a hit or a
 * fire cell ends in impact(). The outer box is derived from the kind, so update_outer_bounds has
 * to run after type is set.
 */
#include "tallow1/game/entity/missile.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/world/camera_host_answers.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "util/predefined_names.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

// The one animation a missile's sprite shows.
const qstring& idle_name() {
  static const qstring name = qstring::predefined(pn::idle);
  return name;
}

const serializable_class_for<missile> missile_class("missile");

struct missile_fields {
  qstring type{"type"};
  qstring velocity{"velocity"};
  qstring alignment{"alignment"};
  qstring damage{"damage"};
  qstring variant{"variant"};
};
const missile_fields& missile_field_table() {
  static const missile_fields f;
  return f;
}

// Each definition has its own allocation, so its address holds while the table grows; missiles
// cache raw pointers to it.
std::unordered_map<qstring, std::unique_ptr<missile_def>>& missile_definitions() {
  static std::unordered_map<qstring, std::unique_ptr<missile_def>> table;
  return table;
}

// The whole text must be one number in range. "12x" returns false because parsing stops before the
// end, though out already holds 12, so out counts only on success.
bool parse_int(const std::string& text, std::int32_t& out) {
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc{} && p == end && !text.empty();
}

// Gives 0 to n - 1 for negative i as well: -1 with n 4 leaves remainder -1 and returns 3. n must
// be positive, which local_bounds checks before calling.
std::int32_t missile_wrap(std::int64_t i, std::int64_t n) {
  const std::int64_t r = i % n;
  return static_cast<std::int32_t>(r < 0 ? r + n : r);
}

box<int, 2> missile_mirrored(const box<int, 2>& b) { return {{-b.max.x, b.min.y}, {-b.min.x, b.max.y}}; }


const box<int, 2> missile_unit_box{{0, 0}, {1, 1}};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Kinds

missile_def* find_missile_def(const qstring& name) {
  auto it = missile_definitions().find(name);
  return it == missile_definitions().end() ? nullptr : it->second.get();
}

missile_def& lookup_missile_def(const qstring& name) {
  // A new name gets a null slot that is filled at once. A missile can therefore name a kind before
  // its block is read; the block later fills the same object.
  std::unique_ptr<missile_def>& slot = missile_definitions()[name];
  if (!slot) {
    slot = std::make_unique<missile_def>();
    slot->name = name;
  }
  return *slot;
}

missile_def& define_missile(const qstring& name) {
  missile_def& d = lookup_missile_def(name);
  d = missile_def{};
  d.name = name;
  return d;
}

// Values are parsed into locals and checked before def is written, and bad() throws, so a failed
// property leaves the definition as it was.
void set_missile_property(missile_def& def, const qstring& property, const std::vector<std::string>& values) {
  const std::string& p = property.text();
  auto bad = [&] { FENMOOR_THROW(data_error("Bad value for missile property: " + p)); };
  std::uint8_t flag = 0;
  if (p == "gravity") flag = missile_flags::gravity;
  else if (p == "float") flag = missile_flags::float_up;
  else if (p == "underwater") flag = missile_flags::underwater;
  else if (p == "diagonal") flag = missile_flags::diagonal;
  else if (p == "rotate_sprite") flag = missile_flags::rotate_sprite;
  if (flag != 0) {
    if (!values.empty()) bad();
    def.flags |= flag;
  } else if (p == "damage") {
    std::int32_t amount = 0;
    if (values.size() != 2 || !parse_int(values[0], amount)) bad();
    def.damage = amount;
    def.damage_kind = qstring(values[1].c_str());
  } else if (p == "impact_sound") {
    if (values.size() != 1) bad();
    def.impact_sound = qstring(values[0].c_str());
  } else if (p == "light") {
    std::int32_t color = 0;
    std::int32_t radius = 0;
    if (values.size() != 2 || !parse_int(values[0], color) || !parse_int(values[1], radius)) bad();
    // The colour is read as a signed number and its bits are kept: -1 becomes 0xFFFFFFFF, while
    // 4294967295 is out of range for parse_int.
    def.light_color = static_cast<std::uint32_t>(color);
    def.light_radius = radius;
  } else {
    FENMOOR_THROW(data_error("Unrecognized missile property: " + p));
  }
}

namespace {
std::string read_int32_text(token_scanner& s) {
  const std::int64_t v = s.read_int();
  if (v > INT32_MAX) s.fail("Positive integer out of range.");
  if (v < INT32_MIN) s.fail("Negative integer out of range.");
  return std::to_string(v);
}
}  // namespace

missile_def& read_missile_block(token_scanner& s) {
  // Filled as a local, so a parse error halfway through leaves an earlier definition of that name
  // untouched.
  missile_def read;
  read.name = s.expect_word();
  s.expect_symbol("{");
  while (!s.at_end() && !s.peek_is("}")) {
    const qstring property = s.expect_word();
    const std::string& p = property.text();
    std::vector<std::string> values;
    bool known = true;
    if (p == "damage") {
      s.expect_symbol("=");
      values.push_back(read_int32_text(s));
      values.push_back(s.expect_word().text());
    } else if (p == "impact_sound") {
      s.expect_symbol("=");
      values.push_back(s.expect_single_quote_string().text());
    } else if (p == "light") {
      s.expect_symbol("=");
      values.push_back(read_int32_text(s));
      values.push_back(read_int32_text(s));
    } else if (p != "gravity" && p != "float" && p != "underwater" && p != "diagonal" && p != "rotate_sprite") {
      log(log_level::err, "Unrecognized missile property: %s", property);
      known = false;
    }
    if (known) set_missile_property(read, property, values);
    s.expect_symbol(";");
  }
  s.expect_symbol("}");
  // Stored whole, in place: missiles keep pointers to their kind.
  missile_def& def = define_missile(read.name);
  def = read;
  return def;
}

// Without diagonal the longer axis decides and a tie goes to x: (-3, -5) gives 2, (4, -4) gives 0.
// With diagonal the signs combine, so (-3, -5) gives 1 | 2 = 3. Zero velocity gives 0 either way.
std::int32_t missile_direction_code(const vector<int, 2>& velocity, bool diagonal) {
  if (diagonal) return (velocity.x < 0 ? 1 : 0) | (velocity.y < 0 ? 2 : 0);
  const std::int64_t ax = std::llabs(velocity.x);
  const std::int64_t ay = std::llabs(velocity.y);
  if (ax >= ay) return velocity.x < 0 ? 1 : 0;
  return velocity.y < 0 ? 2 : 3;
}

// ---------------------------------------------------------------------------------------------
// Missile

missile::missile(const vector<int, 2>& position, std::int32_t layer)
    : entity(position, layer, -1, entity_flags::effect_default) {
  set_flags(entity_flags::effect_default & ~0xC042u);
}

missile::missile(deserializer& in) : entity(in) {
  const missile_fields& f = missile_field_table();
  in.field(f.type, type);
  in.field(f.velocity, velocity);
  in.field(f.alignment, alignment);
  in.field(f.damage, damage);
  in.field(f.variant, variant);
}

missile::~missile() = default;

void missile::serialize(serializer& out) const {
  entity::serialize(out);
  const missile_fields& f = missile_field_table();
  out.field(f.type, type);
  out.field(f.velocity, velocity);
  out.field(f.alignment, alignment);
  out.field(f.damage, damage);
  out.field(f.variant, variant);
}

void missile::after_load(deserializer& in) {
  entity::after_load(in);
  update_outer_bounds();
}

// type is a public member that can change at any time, so the cached name is compared on each
// call. A redefined kind needs no refresh because it is overwritten in place. An unknown kind gets
// a default definition here.
const missile_def& missile::definition() const {
  if (!kept_.def || !(kept_.def_type == type)) {
    kept_.def = &lookup_missile_def(type);
    kept_.def_type = type;
  }
  return *kept_.def;
}

// Half a turn is 512 and y grows downwards, so upward flight gives negative angles: (0, -5) gives
// -256. The cast drops the fraction: (3, 1) works out at 52.4 and is stored as 52.
void missile::aim() {
  variant = static_cast<std::int32_t>(std::atan2(static_cast<double>(velocity.y), static_cast<double>(velocity.x)) *
                                      512.0 / M_PI);
  log(log_level::dbg, "Angle calculated as %s based on velocity %s", variant, velocity);
}

void missile::impact() {
  const missile_def& def = definition();
  if (!def.impact_sound.empty()) play_sound(def.impact_sound);
  remove_from_world();
}

// Joining the box with its mirror image covers both facings, so a change of direction needs no new
// call. A sprite spanning x -6 to 2 yields -6 to 6; a light radius of 40 widens that to -40 to 40.
void missile::update_outer_bounds() {
  if (type.empty()) {
    relative_outer_bounds = missile_unit_box;
    return;
  }
  const box<int, 2> s = fetch_sprite(type).bounds;
  const std::int32_t r = definition().light_radius;
  box<int, 2> b = s | missile_mirrored(s);
  if (r > 0) b = b | box<int, 2>{{-r, -r}, {r, r}};
  relative_outer_bounds = b;
}

void missile::update() {
  const missile_def& def = definition();
  bool move = true;
  // float_up has an effect only together with gravity. Under water it takes 1 off velocity.y on
  // odd frames, down to -8; elsewhere the fall gains 1 per update up to 40. Speeds already beyond
  // these limits are left alone.
  if (def.has(missile_flags::gravity)) {
    if (def.has(missile_flags::float_up) && is_underwater(0)) {
      if ((host_frame_counter() & 1) != 0 && velocity.y >= -7) velocity.y -= 1;
    } else if (velocity.y < 40) {
      velocity.y += 1;
    }
    if (def.has(missile_flags::rotate_sprite)) {
      if (velocity.x == 0 && velocity.y == 0) move = false;
      else aim();
    }
  }
  if (move) {
    if (velocity.x != 0) {
      // Only a probe of 0 counts as blocked. With velocity 30 and a wall 12 away the missile moves
      // 12 now and ends on the next update, when the probe finds no room.
      const std::int32_t d = probe_axis(*this, 0, pos, velocity.x);
      if (d == 0) {
        impact();
        return;
      }
      move_by(*this, {d, 0});
    }
    if (velocity.y != 0 && move_y(*this, velocity.y) == 0) {
      impact();
      return;
    }
  }
  // The amount is the missile's own, fixed at launch, while the attack name comes from the kind.
  // The fire cell is tested only when the attack missed.
  if (attack_swept(def.damage_kind, damage) != attack_result::miss || touches_fire_cell()) impact();
}

void missile::draw(const vector<int, 2>& position) {
  if (type.empty()) return;
  sprite_source* source = get_sprite_source();
  if (!source) return;
  world_sprite_draw request;
  request.sprite = type;
  request.animation = idle_name();
  request.position = position;
  request.layer = layer;
  request.frame_counter = host_frame_counter() / 8;
  if (definition().has(missile_flags::rotate_sprite)) {
    // For these kinds variant holds an angle, so it must not be passed on as a variant index.
    request.variant = 0;
    request.angle = variant;
  } else {
    request.variant = variant;
    request.angle = 0;
  }
  source->draw_world_sprite_flipped(request);
}

std::int32_t missile::draw_depth() const { return 20; }

box<int, 2> missile::local_bounds(const vector<int, 2>&) const {
  if (type.empty()) return missile_unit_box;
  const std::uint64_t generation = sprite_source_generation();
  // The sprite pointer belongs to one installed sprite source, so a new generation forces a fresh
  // lookup even when the type is unchanged.
  if (!kept_.sprite || kept_.sprite_generation != generation || !(kept_.sprite_type == type)) {
    kept_.sprite = &fetch_sprite(type);
    kept_.idle = kept_.sprite->find_animation(idle_name());
    kept_.sprite_type = type;
    kept_.sprite_generation = generation;
  }
  const sprite_info& sprite = *kept_.sprite;
  const sprite_animation_info& a = kept_.idle;
  box<int, 2> b = sprite_frame_info::empty().bounds;
  if (a.frame_count > 0) {
    const std::int64_t i = missile_wrap(host_frame_counter() / 8, a.frame_count);
    std::int64_t v = 0;
    if (!definition().has(missile_flags::rotate_sprite) && sprite.variant_count > 0)
      v = missile_wrap(variant, sprite.variant_count);
    // With first_frame 4, frame_step 1, variant_step 3, frame 2 and variant 2 this is 4 + 2 + 6 =
    // 12. A number outside the sprite's frames keeps the empty frame's box.
    const std::int64_t number = a.first_frame + i * a.frame_step + v * a.variant_step;
    if (number >= 0 && number < static_cast<std::int64_t>(sprite.frames.size()))
      b = sprite.frames[static_cast<std::size_t>(number)].bounds;
  }
  if (velocity.x >= 1) b = missile_mirrored(b);
  return b;
}

qstring missile::get_alignment() const { return alignment; }

std::uint32_t missile::light_color() const { return definition().light_color; }

std::int32_t missile::light_radius() const { return definition().light_radius; }

gc_ptr<missile> make_missile(const qstring& type, const vector<int, 2>& position, std::int32_t layer,
                             const vector<int, 2>& velocity, const qstring& alignment, std::int32_t damage) {
  auto m = gc_new<missile>(position, layer);
  const missile_def& def = lookup_missile_def(type);
  m->velocity = velocity;
  m->type = type;
  m->alignment = alignment;
  m->damage = damage != 0 ? damage : def.damage;
  if (def.has(missile_flags::rotate_sprite)) {
    // A zero velocity has no direction, so variant stays 0, the angle for right.
    if (velocity.x != 0 || velocity.y != 0) m->aim();
  } else {
    m->variant = missile_direction_code(velocity, def.has(missile_flags::diagonal));
  }
  m->update_outer_bounds();
  return m;
}

}  // namespace fenmoor::tallow
