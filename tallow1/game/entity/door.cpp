/*
 * Builds doors from map text, draws and saves them, and carries the player across them. Spawning
 * splits the parameter text into a key and a sprite, which the door then keeps. try_use and
 * interact are the two directions of one trip: both refuse during combat and move the player
 * through pass_through, going in to the door's own layer or out to the layer numbered one lower.
 * Only the way out tests the key.
 */
#include "tallow1/game/entity/door.hpp"

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/world/camera_host_answers.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/script/script_host.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<door> door_class("door");

class spawn_door : public spawn_function {
public:
  spawn_door() : spawn_function(qstring("dd")) {}
  void spawn(const map_object& object) override {
    const door_parameters p = parse_door_parameters(object.parameter.text());
    object.place(gc_new<door>(object.layer, object.flag_id, p.key, p.sprite));
  }
};
const spawn_door door_spawner;

struct door_names {
  qstring closed{"closed"};
  qstring locked{"locked"};
  qstring open{"open"};
};
// Built on first call, so the names do not depend on the order in which static objects of
// different files are constructed.
const door_names& door_name_table() {
  static const door_names n;
  return n;
}

// Moves the player to a layer and one tile below the door, without drawn motion.
void pass_through(const entity& d, entity& player, std::int32_t layer) {
  // The layer is set first, so the teleport finds the player already on the destination layer. The
  // offset of 256 world units is 32 pixels.
  player.set_layer(layer);
  teleport(player, d.pos + vector<int, 2>{0, 256}, true);
}

}  // namespace

// Copies the text after k= or s= up to the next '&' or the end, dropping newlines. In
// "k=red&s=gate" the key takes indices 2 to 4, the scan resumes at 6 and the sprite takes the
// rest. A repeated letter keeps the last value; a missing one leaves its string empty.
door_parameters parse_door_parameters(std::string_view text) {
  door_parameters result;
  std::size_t i = 0;
  while (i + 1 < text.size()) {
    const char letter = text[i];
    if ((letter == 'k' || letter == 's') && text[i + 1] == '=') {
      std::size_t end = text.find('&', i + 2);
      if (end == std::string_view::npos) end = text.size();
      std::string value;
      for (std::size_t j = i + 2; j < end; ++j)
        if (text[j] != '\n') value += text[j];
      (letter == 'k' ? result.key : result.sprite) = qstring(value);
      i = end + 1;
    } else {
      ++i;
    }
  }
  return result;
}

door::door(std::int32_t layer_, std::int64_t flag_id_, const qstring& key_, const qstring& sprite_)
    : entity(vector<int, 2>{0, 0}, layer_, flag_id_, entity_flags::effect_default),
      sprite(sprite_),
      key(key_),
      no_sprite(sprite_.empty()) {}

// The fields have no names, so this order must match serialize exactly; change both together.
door::door(deserializer& in) : entity(in) {
  in.read(sprite);
  in.read(keep_visible);
  in.read(key);
  in.read(hide_ticks);
  in.read(no_sprite);
}

door::~door() = default;

void door::serialize(serializer& out) const {
  entity::serialize(out);
  out.write(sprite);
  out.write(keep_visible);
  out.write(key);
  out.write(hide_ticks);
  out.write(no_sprite);
}

void door::draw(const vector<int, 2>& position) {
  if (no_sprite || (!keep_visible && hide_ticks != 0)) return;
  sprite_source* source = get_sprite_source();
  if (!source) return;
  world_sprite_draw request;
  request.sprite = sprite;
  request.animation = door_name_table().closed;
  request.position = position;
  request.layer = layer;
  request.frame_counter = host_frame_counter();
  request.matrix = glasswing::color_matrix::identity();
  source->draw_world_sprite_flipped(request);
}

void door::update() {
  if (hide_ticks != 0) --hide_ticks;
}

box<int, 2> door::local_bounds(const vector<int, 2>&) const { return box<int, 2>{{-16, -16}, {16, 48}}; }

bool door::try_use() {
  if (host_in_combat()) return false;
  const gc_ptr<entity> player = host_player();
  if (!player) return false;
  // Keeps the door alive through the move, because pass_through still reads its pos after the
  // layer change.
  const gc_ptr<door> self(this);
  pass_through(*this, *player, layer);
  return true;
}

// True means the attempt was handled, even when the door stays locked. A door on layer 0 or below
// has no layer in front and answers false.
bool door::interact(const gc_ptr<character>&) {
  if (host_in_combat() || layer < 1) return false;
  const gc_ptr<door> self(this);
  const gc_ptr<character> player = dynamic_pointer_cast<character>(host_player());
  if (!key.empty()) {
    if (!player || player->item_count(key) == 0) {
      play_sound(door_name_table().locked);
      return true;
    }
    // The key item stays with the player; only its use is recorded, under used_key_red for a key
    // named "red".
    get_game_var(qstring("used_key_" + key.text())) = quillon::value(true);
  }
  if (!no_sprite) play_sound(door_name_table().open);
  if (player) pass_through(*this, *player, layer - 1);
  return true;
}

}  // namespace fenmoor::tallow
