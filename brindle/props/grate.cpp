/*
 * Runs two kinds of passage as state machines over closed, open, opened and close, where open and
 * close are the moving phases. Update acts on the condition only in the resting states opened and
 * closed, so a movement runs to its end before a changed condition counts. A grate moves itself
 * and follows a game variable; a hole stays put, evaluates a script expression and shifts the
 * player between its own layer and the one in front. Both restart frame on a state change, and the
 * durations are counted from there.
 */
#include "brindle/props/grate.hpp"

#include <utf8.h>

#include "brindle/game_link.hpp"
#include "brindle/props/device_names.hpp"
#include "brindle/props/game_vars.hpp"
#include "core/lexer.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/script/expression_parser.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::names;

const serializable_class_for<grate> grate_class("brindle::props::grate");
const serializable_class_for<hole> hole_class("brindle::props::hole");

class spawn_grate : public spawn_function {
public:
  spawn_grate(const char* code, std::int32_t axis, bool tall) : spawn_function(qstring(code)), axis_(axis), tall_(tall) {}
  void spawn(const map_object& object) override { grate::create(object, {0, 0}, object.parameter, axis_, tall_); }

private:
  std::int32_t axis_;
  bool tall_;
};
const spawn_grate phgrate_spawner("phgrate", 0, false);
const spawn_grate pvgrate_spawner("pvgrate", 1, false);
const spawn_grate ptvgrate_spawner("ptvgrate", 1, true);

expression compile(std::string_view text) {
  const token_list tokens = tokenize(text, qstring("hole"));
  token_scanner in(tokens);
  return parse_expression(in);
}

class spawn_hole : public spawn_function {
public:
  spawn_hole() : spawn_function(qstring("dh")) {}
  void spawn(const map_object& object) override {
    // Parsed once, when the first hole is spawned, and assigned to each spawned hole; a loaded
    // hole reads its condition from the save instead.
    static const expression open_outside_combat = compile("!in_combat()");
    const gc_ptr<hole> h = gc_new<hole>(object.layer, object.flag_id);
    h->condition = open_outside_combat;
    h->sprites.front().sprite_id = names().hole;
    h->update_bounds();
    h->set_state(names().opened);
    h->inv_animation_speed = 8;
    object.place(h);
  }
};
const spawn_hole dh_spawner;

}  // namespace

// --- grate ---

grate::grate(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

grate::grate(deserializer& in) : prop(in) {
  // The name and the axis carry no field names, so they must be read in the order serialize writes
  // them.
  in.read(var_name);
  in.read(axis);
  in.optional_field(names().tall, tall);
  in.optional_field(names().negated, negated);
}

void grate::serialize(serializer& out) const {
  prop::serialize(out);
  out.write(var_name);
  out.write(axis);
  out.field(names().tall, tall);
  out.field(names().negated, negated);
}

// Only the first "~" counts: "~door" gives "door" negated, and "~~x" gives "~x" negated.
std::pair<qstring, bool> grate::parse_text(const qstring& text) {
  const std::string& t = text.text();
  if (t.empty() || t[0] != '~') return {text, false};
  // The rest must be UTF-8 (malformed text throws the decoder's error); it is kept as it is.
  const std::string rest = t.substr(1);
  for (auto it = rest.begin(); it != rest.end();) utf8::next(it, rest.end());
  return {qstring(rest), true};
}

gc_ptr<grate> grate::create(const map_object& object, const vector<int, 2>& offset, const qstring& text,
                            std::int32_t axis, bool tall) {
  const detail::device_names& n = names();
  const gc_ptr<grate> g = gc_new<grate>(object.layer, object.flag_id);
  std::tie(g->var_name, g->negated) = parse_text(text);
  g->axis = axis;
  g->tall = tall;
  g->set_state(n.closed);
  g->remove_flags(entity_flags::pushable);
  g->add_flags(entity_flags::blocks_missile | entity_flags::ignores_obstacles | entity_flags::obstacle);
  g->sprites.front().sprite_id = axis == 1 ? n.vgrate : n.hgrate;
  g->update_bounds();
  g->animation = n.idle;
  object.place(g, offset);
  return g;
}

void grate::set_state(const qstring& name) {
  frame = 0;
  state = name;
  animation = names().idle;
}

// An empty name is never wanted open, even when negated, so a map text of just "~" gives a grate
// that stays shut. Otherwise the comparison flips the variable's truth for a negated grate.
bool grate::wanted_open() const {
  if (var_name.empty()) return false;
  return detail::game_var_is_true(var_name) != negated;
}

void grate::update() {
  prop::update();
  const detail::device_names& n = names();
  const bool wanted = wanted_open();
  const std::int32_t length = tall ? 96 : 64;
  if (state == n.closed) {
    if (wanted) set_state(n.open);
  } else if (state == n.open || state == n.close) {
    // The clock is 0 at the state change and 1 at the first update of the slide, so the sound
    // starts once per slide.
    if (frame == 1) play_sound(n.grate_slide);
    // 64 steps of 8 make 512 units, two tiles, and 96 make 768, three tiles. Closing takes the
    // same number of steps the other way, which brings the grate back to where it began.
    move_axis(*this, axis, state == n.open ? -8 : 8);
    if (frame >= length) set_state(state == n.open ? n.opened : n.closed);
  } else if (state == n.opened) {
    if (!wanted) set_state(n.close);
  }
}

// --- hole ---

hole::hole(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

hole::hole(deserializer& in) : prop(in) { read_expression(in, condition); }

void hole::serialize(serializer& out) const {
  prop::serialize(out);
  write_expression(out, condition);
}

void hole::set_state(const qstring& name) {
  state = name;
  frame = 0;
  // The hole shows the animation named like its state. Holes saved by earlier versions carry the
  // animation "opened" fixed by their spawn: it goes at their next change.
  animation = qstring();
}

void hole::update() {
  prop::update();
  const detail::device_names& n = names();
  if (state == n.opened) {
    if (!condition.evaluate()) set_state(n.close);
  } else if (state == n.closed) {
    if (!!condition.evaluate()) set_state(n.open);
  } else if (state == n.open) {
    // 40 ticks are five animation frames at the 8 ticks per frame the spawner sets.
    if (frame >= 40) set_state(n.opened);
  } else if (state == n.close) {
    if (frame >= 40) set_state(n.closed);
  }
}

// Opens the hole even in mid-close or without a player, and reports the use as handled. If the
// condition is false, the next update starts closing it again.
bool hole::try_use() {
  const gc_ptr<character> player = game_link::player();
  if (player) set_entity_layer(*player, layer);
  set_state(names().opened);
  return true;
}

// The actor is ignored and the game's player is moved. The layer test keeps the target from going
// below 0: a hole on layer 1 sends the player to layer 0.
bool hole::interact(const gc_ptr<character>&) {
  if (state != names().opened || layer < 1) return false;
  const gc_ptr<character> player = game_link::player();
  if (!player) return false;
  set_entity_layer(*player, layer - 1);
  return true;
}

}  // namespace fenmoor::tallow::brindle::props
