#pragma once
// The entity: the base class of everything that lives in a level.
//
// An entity is a script object (a quillon class instance: scripts read its attributes, send it
// commands and subclass it) and a serializable object (a running level is saved as one object
// graph with all its entities). It is abstract: every concrete kind draws itself.
//
// Units. World geometry is integer fixed point: a world unit is 1/8 pixel, a tile is 32 pixels
// (256 world units), a grid chunk is 8 x 8 tiles (2048 world units). Positions and movement are in
// world units; local bounds and the relative outer bounds are in pixels relative to the position
// (times 8 to give world units); drawing coordinates are 1/256 pixel (world units x 32). Every box is
// half-open {min x, min y, max x, max y}; y grows downward.
//
// Lifecycle. An entity is made outside any level. enter_world puts it into a running level
// (level_state): it gets a weak link to the level (`environment`), a chunk box and entries in the
// level's spatial grid, which holds it by counted reference. remove_from_world takes it out again
// and dissolves its parent and child links. A level never keeps an entity alive through the weak
// link, and an entity never keeps its level alive.
//
// Grid category. The grid keeps three lists per cell: an entity with `obstacle` is in list 2, else
// one with `collidable` in list 1, else in list 0. set_flags moves the entity between lists when its
// category changes.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "core/managed_object.hpp"
#include "quillon/class.hpp"
#include "util/box.hpp"
#include "util/error.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class action;
class character;
class event;
class level_state;
class sound_t;

// The 19 bits of the flag word. Scripts and class definitions use the names (flag_from_name).
namespace entity_flags {
inline constexpr std::uint32_t blocks_missile = 0x1;
inline constexpr std::uint32_t restrict_zone = 0x2;
inline constexpr std::uint32_t restrict_under_water = 0x4;
inline constexpr std::uint32_t ceiling_crawler = 0x8;
inline constexpr std::uint32_t can_leave_level = 0x10;
inline constexpr std::uint32_t ignores_obstacles = 0x20;
inline constexpr std::uint32_t collidable = 0x40;
inline constexpr std::uint32_t restrict_in_water = 0x80;
inline constexpr std::uint32_t combatant = 0x100;
inline constexpr std::uint32_t detached_move = 0x200;
inline constexpr std::uint32_t obstacle = 0x400;
inline constexpr std::uint32_t restrict_out_of_water = 0x800;
inline constexpr std::uint32_t block_attacks = 0x1000;
inline constexpr std::uint32_t pushable = 0x2000;
inline constexpr std::uint32_t persistent = 0x4000;
inline constexpr std::uint32_t splash = 0x8000;
inline constexpr std::uint32_t ignores_weak_obstacles = 0x10000;
inline constexpr std::uint32_t dual_probe = 0x20000;
inline constexpr std::uint32_t rectangular_bounds = 0x40000;
// Every bit in use; a saved word above this is refused.
inline constexpr std::uint32_t all = 0x7FFFF;
// What entities made by effect code start with: collidable, persistent, splash.
inline constexpr std::uint32_t effect_default = 0xC040;
}  // namespace entity_flags

// The 19 flag names in bit order ("blocks_missile" first).
const std::vector<qstring>& flag_names();

// The grid list of a flag word: 2 with `obstacle`, else 1 with `collidable`, else 0.
int grid_category(std::uint32_t flags) noexcept;

// Thrown by an entity's update to end its own tick at once (typically right after it left the
// world); the world update step catches it and goes on with the next entity.
class terminate_update_exception : public exception {
public:
  terminate_update_exception() = default;
  ~terminate_update_exception() override;
};

// A polygon in world units, as attacks and hit tests pass it.
using polygon = std::vector<vector<double, 2>>;

class entity : public quillon::class_instance {
public:
  // position in pixels (stored times 8). Takes the next sequential id. Enters no level.
  entity(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id, std::uint32_t flags);
  // The same for an instance of a script class (the class's variables are made first).
  entity(const gc_ptr<quillon::class_object>& cls, const vector<int, 2>& position, std::int32_t layer,
         std::int64_t flag_id, std::uint32_t flags);
  // The reading constructor: the class-instance part, then the entity fields.
  explicit entity(deserializer& in);
  ~entity() override;

  // --- object model and script object ---

  // The class and the object-valued variables, then the parent and every child. The weak level
  // link and the tags are not references.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // "command" (see command); every other name goes to the class's methods.
  quillon::value call_method(const gc_ptr<quillon::execution_context>& context, const qstring& name,
                             const quillon::argument_list& args) override;
  // x, y, layer, left, top, right, parent, zone, level_id, tile_pos, underwater and the flag names;
  // anything else is the instance's variable or class member.
  quillon::value get_attribute(const qstring& name) const override;
  // layer (set_layer) and the flag names (set or clear the bit); anything else as the instance.
  void set_attribute(const qstring& name, const quillon::value& v) override;

  // --- entity operations (virtual, with their defaults) ---

  // Draws the entity at a position given by the level view.
  virtual void draw(const vector<int, 2>& position) = 0;
  // After the level view, once per frame for each entity of the active area on the player's layer
  // (the game screen's pass). Does nothing.
  virtual void post_draw() {}
  // Once per tick while in the running level. Does nothing.
  virtual void update();
  // Props refresh their sprite entries' attachment offsets. Does nothing.
  virtual void link_layer_frames();
  // After the tick's updates: update_chunk_bounds.
  virtual void on_moved();
  // "vanish" leaves the world and answers true; anything else answers false.
  virtual bool handle_signal(const qstring& name);
  // "play_sound" (name), "shift_pos" (vector); anything else goes to handle_signal. Always true:
  // the default never keeps the continuation.
  virtual bool command(const qstring& name, const quillon::argument_list& args,
                       const gc_ptr<action>& continuation);
  // Called after set_layer. Does nothing.
  virtual void on_layer_changed();
  // Passes the damage to the parent; nothing without one.
  virtual void take_damage(const qstring& kind, std::int32_t amount);
  virtual void knockback();
  // Whether the player's use action offers this entity before others (doors, levers).
  virtual bool interaction_priority() const;
  // The actor acts on this entity; answers false.
  virtual bool interact(const gc_ptr<character>& actor);
  // The player's use action on this entity; answers false.
  virtual bool try_use();
  // Smaller depths are drawn first (further back). 16.
  virtual std::int32_t draw_depth() const;
  // Called last by enter_world. Does nothing.
  virtual void on_enter_world();
  // In pixels relative to the position: 32 x 32 around it, [-16, 16) on both axes.
  virtual box<int, 2> local_bounds(const vector<int, 2>& position) const;
  // In pixels. (0, 0).
  virtual vector<int, 2> light_offset() const;
  // The music this entity asks for; the empty name.
  virtual qstring requested_music() const;
  // Runs the script method "on_" + the event's type when the class has such a method.
  virtual bool handle_event(const gc_ptr<event>& e);
  // How the level's active area retires the entity: a persistent one only stops being active; any
  // other is made inactive (its map object may spawn again) and leaves the world.
  virtual void deactivate();
  virtual qstring get_alignment() const;
  // Whether a polygon in world units touches the entity's hit zone; none: false.
  virtual bool get_hit_zone(const polygon& p) const;
  // 0 miss, 1 hit, 2 blocked; (dx, dy) the attack's direction, (0, 0) for none. As get_hit_zone.
  virtual int hit_check(const polygon& p, double dx, double dy);
  // A radius of at least 1 and a colour other than 0.
  virtual bool emits_light() const;
  // 0x00RRGGBB; 0 is no light.
  virtual std::uint32_t light_color() const;
  virtual std::int32_t light_radius() const;
  // Draws the entity's light at a position in 1/256 pixel: a soft round light of light_radius
  // (none below 2) tinted with light_color, added into the light map (entity_light.hpp).
  virtual void draw_light(const vector<int, 2>& position);
  // The debug outlines at a drawing position in 1/256 pixel (as draw): the local bounds in red and
  // the relative outer bounds in green, each edge one pixel wide inside its box.
  void draw_debug_bounds(const vector<int, 2>& position);
  // In world units: pos.
  virtual vector<int, 2> light_position() const;
  // Moves pos and the previous position by the vector (a shift without motion), then
  // update_chunk_bounds. A zero vector does nothing.
  virtual void shift_position(const vector<int, 2>& v);

  // --- flags ---

  // Stores the word, moves the grid entries when the grid category changes, answers the old word.
  std::uint32_t set_flags(std::uint32_t new_flags);
  std::uint32_t add_flags(std::uint32_t bits) { return set_flags(flags | bits); }
  std::uint32_t remove_flags(std::uint32_t bits) { return set_flags((flags & ~bits) & entity_flags::all); }
  bool has_flags(std::uint32_t bits) const noexcept { return (flags & bits) == bits; }
  // The bit of a flag name; 0 for any other name.
  static std::uint32_t flag_from_name(const qstring& name);

  // --- parent and children ---

  // Appends the child and makes this its parent (callers detach it from a previous parent first).
  void add_child(const gc_ptr<entity>& child);
  // Detaches the child (a name not among the children changes nothing) and renumbers the rest.
  void remove_child(const gc_ptr<entity>& child);

  // The drawing position for a fraction t (0..256) of the tick between the previous position and
  // pos, in 1/256 pixel, snapped to the nearest whole pixel.
  vector<int, 2> interpolated_position(int t) const;

  // --- world membership ---

  // Puts the entity, and its children at their offsets, into the level at a position in world
  // units on a layer; an entity already in a level leaves it first (losing its children).
  void enter_world(const gc_ptr<level_state>& level, const vector<int, 2>& position, std::int32_t layer);
  void enter_level(const gc_ptr<level_state>& level) { enter_world(level, pos, layer); }
  // enter_level with the game's current running level.
  void enter_current_level();
  // Takes the entity and all its children out of their level; nothing when in none.
  void remove_from_world();
  // Adds (on) or removes (off) flag_id in the level's set of active map objects; nothing for a
  // negative flag_id or outside a level.
  void set_active(bool on);
  // Recomputes the tile box and the chunk box and brings the grid up to date.
  void update_chunk_bounds();
  // Moves the entity and its children to another layer of their level, then on_layer_changed. A
  // layer the level does not have is refused with a warning and changes nothing.
  void set_layer(std::int32_t new_layer);
  // The weak link to a level (null: none). Does not touch the grid.
  void set_world_link(const gc_ptr<level_state>& level);
  // The running level the entity is in, or null.
  gc_ptr<level_state> get_level_state() const;
  bool in_world() const noexcept;

  // The zone of the map cell under pos; empty outside a level.
  qstring get_zone() const;
  // The bounds of that zone in world units; empty outside a level.
  box<int, 2> zone_info() const;
  // The wind of that zone ((0, 0) outside a level).
  vector<int, 2> zone_wind_vector() const;
  // Whether the point dy pixels below pos is under water.
  bool is_underwater(std::int32_t dy) const;
  // Whether the map cell at the entity's feet is a fire cell.
  bool touches_fire_cell() const;
  // Whether the world boxes of the two entities intersect (touching edges do not).
  bool overlaps(const entity& other, bool same_layer_only) const;
  // local_bounds at pos, times 8, plus pos: the entity's box in world units.
  box<int, 2> world_bounds() const;

  // --- sounds and speech bubbles ---

  // Plays a sound effect at the entity, panned and faded by its place in the camera's view; only
  // in the active zone while the game is playing.
  void play_sound(const qstring& name);
  void play_sound_resource(sound_t& sound);
  // Plays the sound that the entity's class names under `attribute` (a name or a list to pick
  // from at random), else the default.
  void play_configurable_sound(const qstring& attribute, const qstring& default_name);
  // The name play_configurable_sound plays (logging how it was resolved).
  qstring configurable_sound(const qstring& attribute, const qstring& default_name) const;
  bool is_speaking() const;
  bool is_thinking() const;
  // Closes, cancelled, every open bubble this entity speaks.
  void dismiss_speech_bubbles();

  // --- queries ---

  // The entities of layer `layer_index` of the entity's level that overlap it, itself excepted.
  std::vector<gc_ptr<entity>> find_overlapping(std::int32_t layer_index) const;
  // An attack along the entity's movement of this tick: the level's attack result (0 miss, 1 hit,
  // 2 blocked); 0 when it did not move.
  int attack_swept(const qstring& attack_name, std::int32_t attack_value);
  // Hands the entity an event of the type carrying one argument; answers handle_event's answer.
  bool send_event_with_argument(const qstring& type, const qstring& argument_name, const quillon::value& argument);

  // --- sequential ids ---

  // The process-wide counter: the id of the newest entity. The game saves it as
  // "max_sequential_entity_id" and resets it to 0 for a new game.
  static std::uint32_t max_sequential_id() noexcept;
  static void set_max_sequential_id(std::uint32_t value) noexcept;

  // --- fields ---

  std::int32_t layer = -1;               // map layer; -1 while in no level
  vector<int, 2> pos;                    // world units
  vector<int, 2> prev_pos;               // pos at the end of the previous tick; not saved
  box<int, 2> chunk_bounds;              // the grid chunks whose cells list the entity
  box<int, 2> tile_box;                  // outer bounds in tiles, clamped to the layer; not saved
  std::int64_t flag_id = 0;              // the spawning map object's id; negative for none
  std::uint32_t flags = 0;               // see entity_flags; change through set_flags
  bool active = false;
  bool lit = false;
  bool hidden = false;
  std::uint32_t sequential_id = 0;       // creation number; orders the entity within grid cells
  weak_gc_ptr<level_state> environment;  // the running level, never owned
  std::unordered_set<qstring> tags;
  box<int, 2> relative_outer_bounds;     // pixels relative to pos
  gc_ptr<entity> parent;
  std::vector<gc_ptr<entity>> children;
  std::int32_t child_depth = 0;
  std::int32_t child_index = 0;
  bool wet_flag = false;

private:
  // Set while enter_world, remove_from_world or set_layer walks this entity's family: a parent and
  // child graph with a cycle (only damaged saved data makes one) then ends instead of recursing
  // without end.
  bool family_walk_ = false;
  // The same for the renumbering of depths below an entity.
  bool depth_walk_ = false;

  static std::uint32_t next_sequential_id() noexcept;
  static void set_child_depth(entity& e, std::int32_t depth, std::int32_t index);
};

// The left and right volumes (0..255) of a sound at a pixel position for a camera view in 1/256
// pixel: each ear hears its half of the view and fades out over the taxicab distance from it.
std::pair<int, int> sound_ear_volumes(const vector<int, 2>& pixel, const box<int, 2>& view);

// The game's layer change of an entity of a running level: it leaves the cells of its chunk box in
// the old layer's grid, takes the new layer and is listed with the same chunk box in the new
// layer's grid (no grid for a layer the level lacks). An entity in no level only takes the layer.
// Nothing happens when the layer is the same.
void set_entity_layer(entity& e, std::int32_t new_layer);

}  // namespace fenmoor::tallow
