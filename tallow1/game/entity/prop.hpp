#pragma once
// The prop: an entity with a look. It is drawn from a list of sprite entries with an animation
// state and frame clock, a facing, an angle, an appear/vanish phase, an opacity and a light, and it
// moves with a velocity. It is the base of the character and of every content class drawn from a
// sprite. Scripts see it as the class "prop" and can subclass it.
//
// The first sprite entry is the main sprite: it decides the animation names, the frame count, the
// current frame record, the bounds, the light and the hit zones. Every entry with a sprite id is
// drawn. Sprites are read through the sprite seam (sprite_source.hpp) by name on every use; a prop
// keeps no sprite references of its own.
//
// The phase runs from 0 to 511: 256 is fully present, 1..255 appearing and 257..511 vanishing (each
// rising by 4 per tick), 0 gone: a prop whose phase reaches 0 leaves the world in its update.
//
// Saved as "::fenmoor::tallow::prop": the entity fields, then the prop fields by name.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/rational.hpp>

#include "glasswing/color_matrix.hpp"
#include "quillon/class.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "util/i18n/istring.hpp"

namespace fenmoor::tallow {

// One sprite a prop is drawn from.
struct sprite_entry {
  qstring sprite_id;                                // empty: no sprite
  qstring animation;                                // stored and saved; drawing uses the prop's
  qstring attachment_point;                         // stored and saved
  std::int32_t angle = 0;                           // stored and saved
  std::uint64_t layers = ~std::uint64_t{0};         // bit n enables sprite layer n
  std::unordered_map<qstring, qstring> alternatives;  // slot -> value; decides `layers` on loading
  std::int32_t parent = 0;                          // the entry this one follows; negative for none
  vector<int, 2> attachment_offset;                 // added to the draw position; not saved
};

// Constructs n default sprite entries at `place` (raw storage for n entries).
void construct_sprite_entries(std::size_t n, sprite_entry* place);

class prop : public quillon::has_metaclass<quillon::metaclass<prop, quillon::class_object>, entity> {
public:
  // What every prop starts with: restrict_zone, collidable, pushable, persistent, splash.
  static constexpr std::uint32_t default_flags = 0xE042;

  // The spawn constructor: position in pixels, layer, map-object id (-1 for props made by code).
  // Computes the bounds; enters no level.
  prop(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id);
  // An instance of a script class derived from "prop": layer -1, position (0, 0), flag id 0.
  explicit prop(const gc_ptr<quillon::class_object>& cls);
  // The reading constructor.
  explicit prop(deserializer& in);
  ~prop() override;

  // --- object and script object ---

  // The script id when it is not empty, else the managed-object description.
  std::string describe() const override;
  void serialize(serializer& out) const override;
  // The class-instance member set-up, then update_bounds.
  void after_load(deserializer& in) override;
  quillon::value get_attribute(const qstring& name) const override;
  void set_attribute(const qstring& name, const quillon::value& v) override;
  void init_from_arguments(const gc_ptr<quillon::execution_context>& context,
                           const quillon::argument_list& args) override;

  // --- entity operations ---

  void draw(const vector<int, 2>& position) override;
  void update() override;
  void link_layer_frames() override;
  void on_moved() override;
  bool command(const qstring& name, const quillon::argument_list& args,
               const gc_ptr<action>& continuation) override;
  // The events "hit" (kind and amount are not passed on) and "interact" (the actor is not passed
  // on), handled by handle_event.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  bool interact(const gc_ptr<character>& actor) override;
  // The prop's own "on_" method (entity), then, with a script id S and in a level whose definition
  // has a level handler named <type>_S, that handler on a copy of the event renamed <type>_S, with
  // the argument "entity" and the game variable "this" set to the prop; true once the level
  // handler ran, else the method's answer.
  bool handle_event(const gc_ptr<event>& e) override;
  box<int, 2> local_bounds(const vector<int, 2>& position) const override;
  vector<int, 2> light_offset() const override;
  bool emits_light() const override;
  std::uint32_t light_color() const override;
  std::int32_t light_radius() const override;
  void draw_light(const vector<int, 2>& position) override;
  vector<int, 2> light_position() const override;
  // Whether a world polygon overlaps a hit polygon of the current frame (prop_attack.hpp).
  bool get_hit_zone(const polygon& p) const override;
  // As get_hit_zone; under a directional attack a block_attacks prop answers 2 (blocked) when the
  // attack reaches into a block polygon and no further into any hit polygon.
  int hit_check(const polygon& p, double dx, double dy) override;

  // --- attacks (prop_attack.cpp) ---

  // Attacks with the current frame's attack polygons through the running level: the level's attack
  // result (0 miss, 1 hit, 2 blocked); 0 without attack polygons or outside a level.
  int attack_with_hit_zone(const qstring& attack_name, std::int32_t value);
  // Fires a missile of the kind from the current frame's missile point into the current level;
  // value 0 takes the kind's damage. False (nothing made) when there is no current level.
  bool fire_missile(const qstring& kind, const vector<int, 2>& velocity, std::int32_t value);
  // One particle of the kind per opaque cell of the current frame's alpha map; then leaves the
  // world when `remove`.
  void spawn_gibs(const qstring& kind, bool remove);
  // Whether the current frame's breathe point (its y) is under water.
  bool is_breathe_point_underwater() const;

  // --- prop operations ---

  // A new state starts at frame 0 and sets the animation to its name; the current state changes
  // nothing.
  virtual void set_state(const qstring& name);
  virtual void set_facing(bool right);
  // The colour matrix the prop is drawn with: the identity.
  virtual glasswing::color_matrix color_matrix() const;

  // The animation name in use: `animation` (or the state when empty) with each modifier joined on
  // as far as the sprite has the combined name.
  qstring effective_animation() const;
  // floor((frame + k) / inv_animation_speed), k = 1 for a negative speed.
  std::int32_t animation_frame_index() const;
  // The effective animation's frame count, at least 1.
  std::int32_t animation_frame_count() const;
  // The frame record for the current animation, variant and frame; the empty record without a
  // sprite or animation.
  const sprite_frame_info& current_frame() const;
  box<int, 2> local_bounding_box() const { return local_bounds(pos) * 8; }
  box<int, 2> bounding_box() const { return local_bounding_box() + pos; }
  // Recomputes relative_outer_bounds: the main sprite's bounds and their mirror image, rotated by
  // the angle, joined with the light's box.
  void update_bounds();
  // Sets (on) or clears bit n of the entries whose sprite has a layer of that name; warns once per
  // sprite and name when none has.
  void enable_sprite_layer(const qstring& name, bool on);
  void disable_sprite_layer(const qstring& name) { enable_sprite_layer(name, false); }
  // Makes an event of the type and answers handle_event of it (send_event_with_argument adds one
  // argument).
  bool send_event(const qstring& type);
  // Posts "leave" and "enter" events to the event tables of the map cells and zones the prop moved
  // out of and into since the last check (cell leave, cell enter, zone leave, zone enter), and
  // brings current_cell and current_zone up to date; repeats while handlers move the prop on.
  // Called by on_moved.
  void check_zone_change();
  // Stores the angle with its sine and cosine.
  void set_angle(std::int32_t new_angle);
  // The first entity, in walk order over all lists of the prop's layer, whose world bounds overlap
  // the box (world units relative to pos, mirrored about the prop's x when it faces left) and that
  // the predicate accepts (the prop itself included); null when none does. An empty predicate
  // throws std::bad_function_call at the first candidate.
  gc_ptr<entity> for_each_in_relative_box(const box<int, 2>& relative_box,
                                          const std::function<bool(const gc_ptr<entity>&)>& predicate) const;

  // --- script class ---

  // The class object of "prop", filled by define_class_members, registered with the collector.
  static gc_ptr<quillon::class_object> make_class();
  // Adds the prop's members to a class: the flag names (native attributes without value),
  // "spawn_offset", "splash_sound", "sprite_id", "script_id", "state", "animation", "variant",
  // "name".
  static void define_class_members(quillon::class_object& cls);

  // --- fields ---

  qstring script_id;
  qstring state;
  qstring animation;
  std::int32_t variant = 0;
  std::int32_t frame = 0;
  boost::rational<std::int32_t> inv_animation_speed{4, 1};  // ticks per animation frame
  vector<int, 2> velocity;                                  // world units per tick
  bool dir = true;                                          // true faces right
  std::int32_t angle = 0;                                   // 1/1024 turn; change with set_angle
  double angle_sin = 0.0;
  double angle_cos = 1.0;
  std::int32_t phase = 256;
  std::int32_t phantasmal_type = 0;
  std::int32_t alpha = 255;
  std::uint32_t light_color_ = 0x00FFFFFF;  // the light colour field; light_color() answers it
  std::int32_t light_radius_ = 0;           // the light radius field; light_radius() answers it
  istring name;
  std::uint16_t tile_style = 0;             // 1 mirror x, 2 mirror y, 4 swap axes
  bool animation_finished = false;
  std::array<qstring, 4> animation_modifiers;
  std::vector<sprite_entry> sprites;        // never empty
  vector<int, 3> current_cell;
  qstring current_zone;

private:
  // True the first time this prop gives the warning of that cause. A warning that could come on
  // every frame (a frame without hit zone, a missing animation) is logged once per prop and cause.
  bool first_warning(std::string cause) const;

  // The sprite of the first entry, fetched by name again only when the entry names another sprite
  // or another sprite source was installed: bounds and frames are asked many times a tick, and
  // fetching by name each time cost a crowd of props a twelfth of everything the game did.
  const sprite_info& first_sprite() const;

  // The effective animation and its record in the first sprite, chosen again only when the
  // animation, the state, a modifier, the sprite or the sprite's number of animations (a sprite
  // being filled in place) changes: joining a modifier on makes a name, and frames are asked many
  // times a tick.
  struct chosen_animation {
    const sprite_info* sprite = nullptr;
    std::uint64_t generation = 0;
    std::size_t animation_count = 0;
    qstring base;
    std::array<qstring, 4> modifiers;
    qstring name;
    sprite_animation_info info;  // a copy: a few numbers
  };
  const chosen_animation& chosen() const;
  mutable chosen_animation chosen_;

  // The frame found by the last successful current_frame.
  mutable const sprite_frame_info* frame_cache_ = nullptr;
  // What first_sprite keeps: the sprite, its name and the sprite source's generation (0: none).
  mutable const sprite_info* kept_sprite_ = nullptr;
  mutable qstring kept_sprite_id_;
  mutable std::uint64_t kept_sprite_generation_ = 0;
  mutable std::vector<std::string> warnings_given_;
};

}  // namespace fenmoor::tallow
