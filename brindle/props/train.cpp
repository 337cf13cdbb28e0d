/*
 * Builds a train out of separate car and door entities and drives them as one. The class's pattern
 * is turned into parts when the train is created, on_enter_world() places them, and from then on
 * each update() runs one tick of the state cycle. move() shifts the controller first, then every
 * part by the same velocity, and reads the map cell at the new position, whose tags can change the
 * state or shift the whole area. Doors are held in two lists: one to move them with the cars, one
 * to open and close them.
 */
#include "brindle/props/train.hpp"

#include <boost/lexical_cast.hpp>

#include "brindle/props/device_names.hpp"
#include "brindle/props/elevator.hpp"
#include "brindle/props/game_vars.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/driver/zone_shift.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_classes.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::names;

const serializable_class_for<train> train_class("brindle::props::train");
const serializable_class_for<train_section> train_section_class("brindle::props::train_section");
const serializable_class_for<train_door> train_door_class("brindle::props::train_door");

quillon::value define_train() { return quillon::value(quillon::object_ptr(train::make_class())); }

struct train_registration {
  // A member of a namespace-scope object, so the record lasts until the program exits.
  script_class_record record;
  train_registration() {
    register_script_class(record, qstring("train"), &define_train);
    // The cars' and doors' sheets are large: a level with a train loads them on entry, not when the
    // train first comes into view.
    declare_spawn_sprites(qstring("train"), {names().train, names().train_door});
  }
};
train_registration train_script_class;

void write_parts(serializer& out, const qstring& name, const std::vector<gc_ptr<prop>>& list) {
  out.write_field_name(name);
  out.encoder().begin_array();
  for (const gc_ptr<prop>& p : list) out.write_object(p);
  out.encoder().end_array();
}

// No count is stored: entries are read until the array's end. The fields must be read in the order
// serialize() writes them, doors before parts.
void read_parts(deserializer& in, const qstring& name, std::vector<gc_ptr<prop>>& list) {
  in.expect_field(name);
  in.decoder().begin_array();
  while (!in.decoder().next_is_end()) list.push_back(in.read_object_as<prop>());
  in.decoder().end_array();
}

// Moves a part by what its probe allows along one axis.
void move_part(prop& part, int axis, std::int32_t d) {
  // Each axis is probed on its own, so a part blocked along one axis can still move along the
  // other.
  const std::int32_t allowed = probe_axis(part, axis, part.pos, d);
  if (allowed == 0) return;
  vector<int, 2> v{0, 0};
  v[axis] = allowed;
  move_by(part, v);
}

std::int32_t tag_number(const qstring& word) {
  return word.empty() ? 0 : boost::lexical_cast<std::int32_t>(word.text());
}

}  // namespace

// --- train ---

train::train(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) { velocity = {-128, 0}; }

train::train(deserializer& in) : has_metaclass(in) {
  read_parts(in, names().doors, doors);
  read_parts(in, names().parts, parts);
  in.field(names().length, length);
  // The box is not saved; it follows from the length and has to be rebuilt after loading, as
  // build_cars() does on creation.
  local_box = box<int, 2>::from_center_size({0, 0}, {64 * length, 32});
}

train::~train() = default;

void train::serialize(serializer& out) const {
  prop::serialize(out);
  write_parts(out, names().doors, doors);
  write_parts(out, names().parts, parts);
  out.field(names().length, length);
}

void train::init_from_arguments(const gc_ptr<quillon::execution_context>& context, const quillon::argument_list& args) {
  prop::init_from_arguments(context, args);
  std::string pattern;
  if (class_) {
    // A class whose pattern is missing or not a string gives an empty pattern: length 0, no parts
    // and a box of no width.
    const quillon::value p = class_->get_attribute(names().pattern);
    if (p.is_qstring()) pattern = p.to_qstring().text();
  }
  build_cars(pattern);
}

void train::build_cars(const std::string& pattern) {
  const detail::device_names& n = names();
  length = static_cast<std::int32_t>(pattern.size());
  const auto prepare = [](prop& part, const qstring& sprite) {
    part.sprites.front().sprite_id = sprite;
    part.update_bounds();
  };
  // Parts keep the prop's persistent flag: an active area that leaves a far car behind does not
  // retire it, so it stays in the level for the train to drive on and bring back.
  const auto settle = [](prop& part) {
    part.add_flags(entity_flags::ignores_obstacles);
    part.remove_flags(entity_flags::collidable | entity_flags::pushable);
  };
  for (std::int32_t i = 0; i < length; ++i) {
    const unsigned char letter = static_cast<unsigned char>(pattern[static_cast<std::size_t>(i)]);
    const bool upper = letter >= 'A' && letter <= 'Z';
    // "c" and "C" both give kind 2 and differ only in the side they face.
    const std::int32_t kind = static_cast<std::int32_t>(letter) - (upper ? 'A' : 'a');
    // Cars are 64 pixels apart, counted from minus half the train's width. For 29 cars the first
    // is at -928 and the last at 864, inside a box from -928 to 928.
    const std::int32_t x = (2 * i - length) * 32;
    for (const qstring* state : {&n.bg, &n.idle}) {
      const gc_ptr<train_section> s = gc_new<train_section>(vector<int, 2>{x, -48}, layer, -1);
      prepare(*s, n.train);
      s->prop::set_state(*state);
      settle(*s);
      s->variant = kind;
      s->dir = !upper;
      parts.push_back(s);
    }
    // Only passenger cars go on to get doors.
    if (kind != 2) continue;
    for (const auto& [dx, facing] : {std::pair{-16, true}, std::pair{16, false}}) {
      const gc_ptr<train_door> d = gc_new<train_door>(vector<int, 2>{x + dx, -48}, layer, -1);
      d->dir = facing;
      prepare(*d, n.train_door);
      d->set_state(n.closed);
      settle(*d);
      d->inv_animation_speed = 4;
      // Listed twice on purpose: doors is what the idle state opens and closes, parts is what gets
      // placed and moved.
      doors.push_back(d);
      parts.push_back(d);
    }
  }
  local_box = box<int, 2>::from_center_size({0, 0}, {64 * length, 32});
}

void train::draw(const vector<int, 2>&) {}

void train::on_enter_world() {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return;
  for (const gc_ptr<prop>& part : parts) {
    if (!part) continue;
    // Until now a part's pos is its offset from the train; adding the train's own position turns
    // it into a place in the level. This has to happen once per part, or the offset would be added
    // to a level position.
    part->enter_world(level, part->pos + pos, part->state == names().bg ? layer : layer + 1);
  }
}

void train::move() {
  move_platform(*this, velocity);
  for (const gc_ptr<prop>& part : parts) {
    if (!part) continue;
    move_part(*part, 0, velocity.x);
    move_part(*part, 1, velocity.y);
  }
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return;
  // Looked up after the move, so the tags are those of the cell the train has just reached. The
  // same cell serves the whole loop, even when a jump tag shifts the train out of it.
  const map_cell& cell = level->get_map_cell(pos.floor_div256(), layer);
  const detail::device_names& n = names();
  for (const auto& tag : cell.tags) {
    // An empty first word ends the list of tags.
    if (tag[0].empty()) break;
    if (tag[0] == n.stop_tag) {
      set_state(n.stop);
    } else if (tag[0] == n.jump_tag) {
      const vector<int, 2> shift = jump_shift(tag[1], tag[2]);
      box<int, 2> area = bounding_box();
      area.min.y -= 768;  // the riders standing on the train
      game::shift_area(area, get_zone(), shift);
    }
  }
}

void train::update() {
  prop::update();
  const detail::device_names& n = names();
  if (state == n.move) {
    // Speeding up stops at -128: the last step is taken at -127. From a standstill that takes 128
    // ticks.
    if (velocity.x >= -127) velocity.x -= 1;
    move();
  } else if (state == n.stop) {
    // Moves before braking, so from -128 the train still covers 128 + 127 + ... + 1 = 8256 units
    // if nothing blocks it, a little over 32 tiles of 256. A stop tag has to lie that far ahead of
    // the resting place.
    move();
    velocity.x += 1;
    if (velocity.x == 0) set_state(n.idle);
  } else if (state == n.idle) {
    // The steps below test for exact frames, so each happens once per stay. The train does not
    // move while idle, so no tags are read either.
    if (frame == 32) {
      for (const gc_ptr<prop>& d : doors)
        if (d) d->set_state(n.open);
    } else if (frame == 64) {
      if (const gc_ptr<level_state> level = get_level_state(); level && level->level)
        level->level->get_zone_info(get_zone()).event_table.handle(make_event(n.train_doors_open));
    } else if (frame == 448) {
      for (const gc_ptr<prop>& d : doors)
        if (d) d->set_state(n.close);
    }
    if (frame > 511) set_state(n.move);
  }
  detail::write_game_var(n.train_velocity, quillon::value(velocity));
}

vector<int, 2> train::jump_shift(const qstring& x, const qstring& y) {
  // Whole tiles, wrapping as the 32-bit product does rather than overflowing.
  const auto tiles = [](const qstring& w) {
    // The product is formed unsigned because signed overflow is undefined. Negative words still
    // work: "-2" wraps to the bit pattern of -512.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(tag_number(w)) * 256u);
  };
  return {tiles(x), tiles(y)};
}

gc_ptr<quillon::class_object> train::make_class() {
  auto cls = metaclass_type::make();
  prop::define_class_members(*cls);
  cls->set_attribute(qstring("obstacle"), quillon::value(true));
  cls->set_attribute(qstring("state"), quillon::value(names().move));
  // The default layout has 29 cars and so 58 sections; its nine "c" cars add 18 doors. A derived
  // class can set its own pattern, which init_from_arguments() looks up through the class.
  cls->add_class_value(names().pattern, quillon::value(qstring("abcdDcdDceEcdDcdDceEcdDcdDcbA")));
  return cls;
}

// --- section ---

train_section::train_section(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}

train_section::train_section(deserializer& in) : prop(in) {}

// --- door ---

train_door::train_door(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}

train_door::train_door(deserializer& in) : prop(in) {}

void train_door::serialize(serializer& out) const { prop::serialize(out); }

void train_door::set_state(const qstring& name) { set_sliding_door_state(*this, name); }

void train_door::update() {
  prop::update();
  const detail::device_names& n = names();
  // Only the two moving states time out; "opened" and "closed" last until the train sets another
  // state.
  if (state == n.open && frame >= 32) {
    set_state(n.opened);
  } else if (state == n.close && frame >= 32) {
    set_state(n.closed);
  }
}

}  // namespace fenmoor::tallow::brindle::props
