/*
 * Drives the bird through its idle, eat and fly states and registers its script class. Each tick
 * update() lets the character advance first, then picks the step by state name; set_state() zeroes
 * `frame`, from which idle and eat count their ticks. A bird in flight is itself a threat to idle
 * birds near it, so alarm spreads through a flock.
 */
#include "brindle/critters/critter_names.hpp"
#include "brindle/critters/critters.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/script/script_classes.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::critters {
namespace {

using detail::names;

const serializable_class_for<bird> bird_class("brindle::critters::bird");

quillon::value define_bird_class() { return quillon::value(quillon::object_ptr(bird::make_class())); }

struct bird_registration {
  script_class_record record;
  bird_registration() { register_script_class(record, qstring("bird"), &define_bird_class); }
};
bird_registration bird_script_class;

// Four tiles square, centred on the bird.
constexpr box<int, 2> lookout_box{{-512, -512}, {512, 512}};

}  // namespace

bird::bird(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {
  set_state(names().idle);
  dir = random(2) != 0;
}

bird::bird(deserializer& in) : has_metaclass(in) {}

// A resting bird is no threat, which also keeps an idle bird from being scared by itself or its
// neighbours.
bool bird::is_threat(const gc_ptr<entity>& candidate) {
  if (!is_friendly(candidate)) return false;
  const auto* other = dynamic_cast<const bird*>(candidate.get());
  return !other || other->state == names().fly;
}

void bird::update() {
  character::update();
  // Nothing below may act on a bird that left the world during character::update().
  if (!in_world()) return;
  const detail::critter_names& n = names();
  if (state == n.idle) {
    static const relative_box_filter filter(&bird::is_threat);
    if (for_each_in_relative_box(lookout_box, filter)) {
      play_configurable_sound(n.start_flying_sound, qstring());
      set_state(n.fly);
      velocity = {dir ? 16 : -16, 0};
    } else if ((frame & 31) == 0) {
      // Drawn once in 32 ticks: a quarter of the draws lead to eating, and a quarter of the rest,
      // 3 in 16, to turning round.
      if (random(4) == 0)
        set_state(n.eat);
      else if (random(4) == 0)
        set_facing(!dir);
    }
  } else if (state == n.eat) {
    if (frame > 63) set_state(n.idle);
  } else if (state == n.fly) {
    // The subtraction has to come before the move: take-off sets the vertical velocity to 0, and a
    // vertical move of 0 takes the bird out of the world. From that 0 the first step is -1, and
    // the climb gets faster each tick.
    velocity[1] -= 1;
    if (try_move(*this, velocity)[1] == 0) remove_from_world();
  }
}

bool bird::handle_signal(const qstring& name) { return character::handle_signal(name); }

void bird::set_state(const qstring& name) {
  if (name == state) return;
  frame = 0;
  state = name;
  animation = name;
  inv_animation_speed = 4;
}

void bird::die(const qstring& kind, std::int32_t hit_points) { character::die(kind, hit_points); }

gc_ptr<quillon::class_object> bird::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  cls->add_class_value(qstring("speed"), quillon::value(2));
  cls->add_class_value(names().start_flying_sound, quillon::value(qstring()));
  cls->set_attribute(qstring("alignment"), quillon::value(friendly_alignment()));
  cls->set_attribute(qstring("restrict_zone"), quillon::value(true));
  cls->set_attribute(qstring("blocks_missile"), quillon::value(true));
  cls->set_attribute(qstring("persistent"), quillon::value(false));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("bird")));
  cls->set_attribute(qstring("state"), quillon::value(names().idle));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::critters
