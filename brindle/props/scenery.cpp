/*
 * Provides decorative props: some only show a sprite, others drift, turn toward the player or give
 * off particles in time with the music. Spawn functions share make_scenery() for the common
 * set-up, then adjust the prop, compute its bounds and place it; the camera has no spawn code here
 * and comes from its script class instead. The camera and the note source look up the player every
 * tick through game_link and cope with there being none.
 */
#include "brindle/props/scenery.hpp"

#include <cstdlib>

#include "brindle/game_link.hpp"
#include "brindle/props/content_names.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/script/script_classes.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::curio_names;

const serializable_class_for<ghost_coffin> ghost_coffin_class("brindle::props::ghost_coffin");
const serializable_class_for<water_wheel> water_wheel_class("brindle::props::water_wheel");
const serializable_class_for<hot_air_balloon> hot_air_balloon_class("brindle::props::hot_air_balloon");
// This id is spelled with its full namespace, unlike its neighbours. Keep it exactly so: it is the
// name the class is registered under for serialization.
const serializable_class_for<camera> camera_class("::fenmoor::tallow::brindle::props::camera");
const serializable_class_for<music_note_source> music_note_source_class("brindle::props::music_note_source");

struct camera_registration {
  script_class_record record;
  camera_registration() {
    register_script_class(record, qstring("camera"), [] { return quillon::value(quillon::object_ptr(camera::make_class())); });
  }
};
const camera_registration camera_script_class;

// Leaves bounds and placement to the caller, which may still change the prop: update_bounds() and
// object.place() have to follow, in that order, as in the functions below.
template <class P>
gc_ptr<P> make_scenery(const map_object& object, const qstring& sprite, const qstring& state) {
  const gc_ptr<P> p = gc_new<P>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  p->sprites.front().sprite_id = sprite;
  p->state = state;
  p->animation = state;
  return p;
}

void spawn_coffin(const map_object& object) {
  // The map parameter is used directly as the sprite id, so one spawn code serves differently
  // drawn coffins.
  const gc_ptr<ghost_coffin> c = make_scenery<ghost_coffin>(object, object.parameter, curio_names().coffin);
  c->update_bounds();
  object.place(c);
}

void spawn_water_wheel(const map_object& object) {
  const gc_ptr<water_wheel> w = make_scenery<water_wheel>(object, qstring("waterwheel"), curio_names().idle);
  w->inv_animation_speed = 8;
  w->update_bounds();
  object.place(w);
}

void spawn_balloon(const map_object& object) {
  const gc_ptr<hot_air_balloon> b = make_scenery<hot_air_balloon>(object, qstring("balloon"), curio_names().idle);
  b->update_bounds();
  object.place(b);
}

void spawn_music_note_source(const map_object& object) {
  const gc_ptr<music_note_source> m =
      make_scenery<music_note_source>(object, qstring("invisible32x32"), curio_names().idle);
  // "e" gives 1, "w" gives -1, and any other parameter, including an empty one, gives 0, for notes
  // that rise straight up.
  m->drift = object.parameter.text() == "e" ? 1 : object.parameter.text() == "w" ? -1 : 0;
  m->remove_flags(entity_flags::pushable);
  m->update_bounds();
  object.place(m);
}

const detail::spawn_code pgcoffin_spawner("pgcoffin", &spawn_coffin);
const detail::spawn_code pwwheel_spawner("pwwheel", &spawn_water_wheel);
const detail::spawn_code pballoon_spawner("pballoon", &spawn_balloon);
const detail::spawn_code pmusic_spawner("pmusic", &spawn_music_note_source);

}  // namespace

ghost_coffin::ghost_coffin(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}
ghost_coffin::ghost_coffin(deserializer& in) : prop(in) {}
void ghost_coffin::serialize(serializer& out) const { prop::serialize(out); }

water_wheel::water_wheel(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}
water_wheel::water_wheel(deserializer& in) : prop(in) {}

hot_air_balloon::hot_air_balloon(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}
hot_air_balloon::hot_air_balloon(deserializer& in) : prop(in) {}
void hot_air_balloon::serialize(serializer& out) const { prop::serialize(out); }

void hot_air_balloon::update() {
  prop::update();
  // Moves one unit right and one up on every tick that shows such a frame, not once per frame
  // change, so the drift speed depends on how long the animation holds its frames.
  if (frame % 4 == 0) try_move(*this, {1, -1});
}

// --- camera ---

camera::camera(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}
camera::camera(deserializer& in) : has_metaclass(in) {}
void camera::serialize(serializer& out) const { prop::serialize(out); }

// Restarts the animation even when the name is the current state, and puts the animation speed
// back to 4. The animation set here lasts until the next update() that finds a player.
void camera::set_state(const qstring& name) {
  frame = 0;
  state = name;
  animation = name;
  inv_animation_speed = 4;
}

void camera::update() {
  // Runs first so that the direction chosen below has the last word on the animation. Without a
  // player, the previous view stays.
  prop::update();
  const gc_ptr<character> player = game_link::player();
  if (!player) return;
  // Widened to 64 bits before subtracting, so positions far apart cannot overflow.
  const std::int64_t dx = std::int64_t{player->pos.x} - pos.x;
  const std::int64_t dy = std::int64_t{player->pos.y} - pos.y;
  const detail::content_names& n = curio_names();
  // Looks down only when the player is below by more than twice the sideways distance: dx 20, dy
  // 50 gives down, dx 30, dy 50 gives right. A player above has a negative dy and so always gets a
  // side view, with dx 0 counting as right.
  if (2 * std::llabs(dx) >= dy)
    animation = dx >= 0 ? n.right : n.left;
  else
    animation = n.down;
}

gc_ptr<quillon::class_object> camera::make_class() {
  auto cls = metaclass_type::make();
  prop::define_class_members(*cls);
  cls->set_attribute(qstring("pushable"), quillon::value(false));
  cls->set_attribute(qstring("blocks_missile"), quillon::value(false));
  cls->set_attribute(curio_names().sprite_id, quillon::value(qstring("camera")));
  return cls;
}

// --- music note source ---

music_note_source::music_note_source(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}

// Optional, so a save without "dir" still loads and drift keeps its initial value.
music_note_source::music_note_source(deserializer& in) : prop(in) { in.optional_field(qstring("dir"), drift); }

void music_note_source::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(qstring("dir"), drift);
}

// Turns the music events of the current frame into particles. It stays silent while the player is
// in the flute-playing state, but goes on when there is no player at all.
void music_note_source::update() {
  const gc_ptr<character> player = game_link::player();
  if (player && player->state == curio_names().play_flute) return;
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return;
  // Offsets are in pixels and chosen by drift; values other than 1 and -1 take the straight-up
  // case in both selections.
  const vector<int, 2> offset = drift == 1 ? vector<int, 2>{0, -23} : drift == -1 ? vector<int, 2>{0, 7} : vector<int, 2>{0, -8};
  const vector<int, 2> velocity_ = drift == 1 ? vector<int, 2>{16, -16} : drift == -1 ? vector<int, 2>{-16, -16} : vector<int, 2>{0, -16};
  const gc_ptr<music_note_source> self(this);
  for (const qstring& kind : frame_music_events()) {
    // The list also carries the dance's events: only names of particle kinds are notes.
    if (kind.empty() || !find_particle_def(kind)) continue;
    // make_particle gets pixels, hence the division by 8, which rounds down for negative positions
    // too. At pos (800, 1600) with drift 1, the note starts at (100, 177) and leaves with velocity
    // (16, -16).
    make_particle(kind, vector<int, 2>{floor_div(pos.x, 8), floor_div(pos.y, 8)} + offset, layer, velocity_, self)
        ->enter_level(level);
  }
}

}  // namespace fenmoor::tallow::brindle::props
