/*
 * Animates four glowing props through update, which runs the prop's own update and then acts on
 * the object's state. The candle rewrites its radius as it wavers, and flickers when someone runs
 * past; the ghost light and the mushroom work out their light on request from state and frame. A
 * mushroom hit at high difficulty explodes and leaves a gas cloud through the spawn code
 * "fgascloud", while the summoning glow just fades away. The spawners fill in the fields, then
 * update the bounds, then place the object.
 */
#include "brindle/props/lights.hpp"

#include <algorithm>

#include "brindle/game_link.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/props/content_names.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::curio_names;

const serializable_class_for<candle> candle_class("brindle::props::candle");
const serializable_class_for<ghost_light> ghost_light_class("brindle::props::ghost_light");
const serializable_class_for<glowing_mushroom> glowing_mushroom_class("brindle::props::glowing_mushroom");
const serializable_class_for<summoning_glow> summoning_glow_class("brindle::props::summoning_glow");

// Sets the sprite but does not place the object: the caller still has to set the state, update the
// bounds and call place.
template <class P>
gc_ptr<P> make_light(const map_object& object, const char* sprite) {
  const gc_ptr<P> p = gc_new<P>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  p->sprites.front().sprite_id = qstring(sprite);
  return p;
}

void spawn_candle(const map_object& object) {
  const gc_ptr<candle> c = make_light<candle>(object, "candle");
  c->state = curio_names().idle;
  c->radius = 32;
  c->inv_animation_speed = 8;
  c->update_bounds();
  object.place(c);
}

void spawn_ghost_light(const map_object& object) {
  const gc_ptr<ghost_light> g = make_light<ghost_light>(object, "ghost_light");
  g->state = curio_names().idle;
  // The ghost light's set_state leaves the animation alone, so the fades show this one too.
  g->animation = curio_names().idle;
  g->light_color_ = 0x00FFFF;
  g->inv_animation_speed = 8;
  g->update_bounds();
  object.place(g);
}

void spawn_mushroom(const map_object& object, const char* sprite, std::uint32_t colour) {
  const gc_ptr<glowing_mushroom> m = make_light<glowing_mushroom>(object, sprite);
  m->set_state(curio_names().idle);
  m->light_color_ = colour;
  const std::string& mount = object.parameter.text();
  // An empty or unknown parameter falls through to variant 0.
  m->variant = mount == "u" ? 1 : mount == "l" ? 2 : mount == "r" ? 3 : 0;
  m->update_bounds();
  object.place(m);
}

void spawn_glow(const map_object& object) {
  const gc_ptr<summoning_glow> g = make_light<summoning_glow>(object, "summoning_glow");
  g->state = curio_names().idle;
  g->update_bounds();
  object.place(g);
}

const detail::spawn_code pcandle_spawner("pcandle", &spawn_candle);
const detail::spawn_code pglight_spawner("pglight", &spawn_ghost_light);
const detail::spawn_code pgshroom_spawner("pgshroom",
                                          [](const map_object& o) { spawn_mushroom(o, "glowing_mushroom", 0x204030); });
const detail::spawn_code prgshroom_spawner(
    "prgshroom", [](const map_object& o) { spawn_mushroom(o, "red_glowing_mushroom", 0x402010); });
const detail::spawn_code ppgshroom_spawner(
    "ppgshroom", [](const map_object& o) { spawn_mushroom(o, "purple_glowing_mushroom", 0x302040); });
const detail::spawn_code pglow_spawner("pglow", &spawn_glow);

}  // namespace

// --- candle ---

candle::candle(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_) : prop(pixels, layer_, flag_id_) {}

candle::candle(deserializer& in) : prop(in) { in.optional_field(qstring("light_radius"), radius); }

void candle::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(qstring("light_radius"), radius);
}

void candle::update() {
  const gc_ptr<candle> self(this);
  prop::update();
  const detail::content_names& n = curio_names();
  if (state == n.idle) {
    // Steps the radius through 31, 32, 33, 32, two ticks each, as an eight-tick waver.
    const std::int32_t h = (frame / 2) % 4;
    radius = h == 0 ? 31 : h == 2 ? 33 : 32;
    // The search runs on about one idle tick in eight, so a runner who passes quickly may leave
    // the candle undisturbed.
    if (random(8) == 0) {
      for (const gc_ptr<entity>& e : find_overlapping(layer)) {
        const auto* runner = dynamic_cast<const humanoid*>(e.get());
        if (!runner) continue;
        // Widened to 64 bits so that large velocities do not overflow 32 bits when squared. The
        // limit is a speed of 12: (12, 0) gives 144 and is passed over, (13, 0) gives 169 and
        // makes the candle flicker.
        const std::int64_t vx = runner->velocity.x, vy = runner->velocity.y;
        if (vx * vx + vy * vy <= 144) continue;
        set_facing(vx > 0);
        set_state(n.flicker);
        break;
      }
    }
  } else if (state == n.flicker) {
    const boost::rational<std::int32_t> t = inv_animation_speed * 5;
    if (detail::reached_animation_frames(frame, 5, inv_animation_speed)) set_state(n.idle);
    // At 8 ticks per frame t is 40 and m is 13, so the radius is drawn afresh on each flicker tick
    // from 19 to 44.
    const std::int32_t m = boost::rational_cast<std::int32_t>(t / 3);
    // A speed so small that m is 0 or less keeps the steady radius instead of drawing a raw number.
    radius = m > 0 ? 32 - m + static_cast<std::int32_t>(random(static_cast<std::uint32_t>(2 * m))) : 32;
  }
  if (in_world()) update_bounds();
}

// --- ghost light ---

ghost_light::ghost_light(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}

ghost_light::ghost_light(deserializer& in) : prop(in) {}

void ghost_light::serialize(serializer& out) const { prop::serialize(out); }

void ghost_light::set_state(const qstring& name) {
  state = name;
  frame = 0;
}

void ghost_light::update() {
  prop::update();
  const detail::content_names& n = curio_names();
  if (state == n.idle) {
    if (frame > 31) {
      // One chance in eight after each 32 ticks, so the light stays dark for 256 ticks on average.
      if (random(8) == 0)
        set_state(n.fade_in);
      else
        frame = 0;
    }
  } else if (state == n.fade_in) {
    if (frame >= 255) set_state(n.fade_out);
  } else if (state == n.fade_out) {
    if (frame >= 255) set_state(n.idle);
  }
}

// Scales the colour by f and moves the top byte towards 255 as f falls, 0 there being opaque. For
// the colour 0x00FFFF at frame 128 of fade_in, f is 128: green and blue become 128 and the top
// byte 127, giving 0x7F008080. Outside the fades the light is 0.
std::uint32_t ghost_light::light_color() const {
  const detail::content_names& n = curio_names();
  std::uint32_t f = 0;
  if (state == n.fade_in)
    f = static_cast<std::uint32_t>(frame) & 255u;
  else if (state == n.fade_out)
    f = 255u - (static_cast<std::uint32_t>(frame) & 255u);
  else
    return 0;
  const std::uint32_t c = light_color_;
  const auto channel = [&](int shift) { return (((c >> shift) & 255u) * f / 255u) << shift; };
  const std::uint32_t transparency = 255u - (255u - (c >> 24)) * f / 255u;
  return (transparency << 24) | channel(16) | channel(8) | channel(0);
}

// --- glowing mushroom ---

glowing_mushroom::glowing_mushroom(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}

glowing_mushroom::glowing_mushroom(deserializer& in) : prop(in) {}

void glowing_mushroom::serialize(serializer& out) const { prop::serialize(out); }

qstring glowing_mushroom::get_alignment() const { return hostile_alignment(); }

bool glowing_mushroom::emits_light() const { return state != curio_names().dead; }

std::int32_t glowing_mushroom::light_radius() const { return state == curio_names().explode ? 128 + frame : 128; }

// A mushroom already exploding ignores further hits, so its clock is not restarted. At difficulty
// 2 or less damage does nothing.
void glowing_mushroom::take_damage(const qstring&, std::int32_t) {
  if (game_link::difficulty() > 2 && state == curio_names().idle) set_state(curio_names().explode);
}

void glowing_mushroom::update() {
  // Holds a reference so that the mushroom lasts to the end of the call even when it leaves the
  // world below.
  const gc_ptr<glowing_mushroom> self(this);
  prop::update();
  if (state != curio_names().explode) return;
  update_bounds();
  const boost::rational<std::int32_t>& s = inv_animation_speed;
  // At speed 8 the pop comes at frame 8, the cloud at frame 16, and the mushroom goes once three
  // animation frames are over. The sound and the cloud depend on frame equalling a multiple of the
  // speed, so they happen only with a whole-number speed.
  if (detail::reached_animation_frames(frame, 3, s)) {
    remove_from_world();
  } else if (s.denominator() == 1 && frame == 2 * s.numerator()) {
    // Without a level no cloud is spawned. floor_div rounds down, so -1 gives -1 where plain
    // division would give 0.
    if (const gc_ptr<level_state> level = get_level_state())
      spawn_at(*level, {floor_div(pos.x, 8), floor_div(pos.y, 8)}, layer,
               {qstring("fgascloud"), qstring(), qstring(), qstring()});
  } else if (s.denominator() == 1 && frame == s.numerator()) {
    play_sound(qstring("wine-bottle-cork-pop-01"));
  }
}

// --- summoning glow ---

summoning_glow::summoning_glow(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}

summoning_glow::summoning_glow(deserializer& in) : prop(in) {}

void summoning_glow::serialize(serializer& out) const { prop::serialize(out); }

void summoning_glow::update() {
  prop::update();
  // Alpha doubles as the time left: a glow at 3 leaves the world on its third update.
  --alpha;
  // Also below 0 (a script or a saved game may have lowered it): it never counts down forever.
  if (alpha <= 0) remove_from_world();
}

}  // namespace fenmoor::tallow::brindle::props
