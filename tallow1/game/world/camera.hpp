#pragma once
// The camera: which part of the running level is shown, and how large.
//
// Every tick (update) it works out the zoom level (a forced one, else the minimum, raised by an
// active speech bubble or by combat), the zoom factor that fits the active zone's box to the
// display, and the point looked at. That point comes from a short list of focus entries, oldest
// first: each follows an entity (its light position) or stays on a point, may carry secondary
// entities that the view keeps on screen, and blends in over some ticks with a smoothstep curve;
// an entry that has blended in fully makes the older ones obsolete. Camera effects (snaps) add short
// offsets. The view is clamped to the zone of each entry and to the map.
//
// Units: world units (8 per pixel, 256 per tile); drawing units (1/256 pixel, 32 per world unit);
// zoom factor 1024 = one game pixel per display pixel.
//
// SEAM (game driver). The camera is a plain member of the game object; what it needs of the game
// beyond world_host (the player, the combat flag, the cutscene depth, the frame counter, zone
// properties and the display's pixel scale) comes through the camera_host installed here. The
// script commands "camera_zoom", "camera_focus", "camera_scroll_to", "camera_add_secondary_focus"
// and "camera_release" are the game's system commands; they call set_override_zoom, scroll_to,
// add_secondary_focus and reset_to_player.

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/variant.hpp>

#include "core/managed_object.hpp"
#include "tallow1/game/entity/camera_effect.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "util/box.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor {
class serializer;
class deserializer;
}  // namespace fenmoor

namespace fenmoor::tallow {

// What the camera asks of the game. Without a host: no player, no combat, no cutscene, frame 0,
// every zone property at its default, pixel scale 1, and the zoom setting from the settings file.
class camera_host {
public:
  virtual ~camera_host();
  virtual gc_ptr<entity> player_character() const;
  virtual bool combat_flag() const;
  virtual std::int32_t cutscene_depth() const;
  virtual std::int32_t frame_counter() const;
  // The integer value of a zone property (a scene-script expression), or the default.
  virtual std::int32_t zone_int_property(const qstring& zone, const qstring& property, std::int32_t default_value) const;
  // The display's pixel scale as numerator and denominator.
  virtual vector<int, 2> pixel_scale() const;
  // The setting "display.instant_zoom" (default true).
  virtual bool instant_zoom() const;
};

camera_host* get_camera_host() noexcept;
// Installs a host (null removes it). The caller keeps it alive while it is installed.
void set_camera_host(camera_host* host) noexcept;

class camera {
public:
  // A further entity the view tries to keep on screen.
  struct secondary_focus {
    gc_ptr<entity> focus_entity;
    vector<int, 2> prev_focus_point;
    vector<int, 2> focus_point;
  };

  struct focus {
    gc_ptr<entity> focus_entity;  // null: a fixed point
    vector<int, 2> prev_focus_point;
    vector<int, 2> focus_point;
    std::vector<secondary_focus> secondary_focus_points;
    qstring zone_id;
    std::int32_t weight = 0;      // ticks blended in so far
    std::int32_t max_weight = 0;  // ticks the blend takes; negative when adding: derived from the distance
  };

  // An entity (index 0) or a point in world units (index 1).
  using target = boost::variant<gc_ptr<entity>, vector<int, 2>>;

  // What the level drawing gets.
  struct view {
    box<int, 2> visible;      // drawing units
    vector<int, 2> view_min;  // the view box, drawing units
    vector<int, 2> view_max;
    std::int32_t zoom_factor = 1024;
    std::int32_t frame = 0;
    // Fraction 0..256 of the tick between an entity's previous and current position; the camera
    // leaves 0, the game's frame drawing sets it.
    std::int32_t interpolation = 0;
  };

  // The largest zoom factor the fitting search goes to (64 times magnification); it also ends the
  // search for a zone box without area.
  static constexpr std::int32_t max_zoom_factor = 1024 * 64;

  // Once per tick with the display size in pixels.
  void update(const vector<int, 2>& display_pixels);
  // The window changed size between ticks (while the game is paused, say): takes the new display
  // size and the zoom factor that fits it at once, as the first tick at that size would, without
  // moving the focus or the effects on. Nothing changes when the size is the one last given.
  void resize(const vector<int, 2>& display_pixels);
  // The zoom level for this tick (step 2 of update).
  void update_zoom_level();
  // The view of the current frame: the display's size at the zoom factor, centred on the focus
  // position; what is visible is cut to the shown box (below) and the level. The zone clamp of update
  // keeps a zone narrower than the view whole in sight, so such a zone sits in the window where
  // the focus puts it, with black around it, wherever it lies in the level.
  view get_view() const;
  // The point looked at, focus points interpolated by t (0..256) between their previous and
  // current values, minus the effects' offsets, rounded to whole pixels (world units); the effects
  // move the view only within the shown box where that box is as large as the view.
  vector<int, 2> focus_position(int t) const;
  void add_focus(const focus& entry);
  // -1: the blend length comes from the distance; 0: at once.
  void scroll_to(const target& t, std::int32_t interpolation);
  // The newest entry again without its secondary points, blended by distance.
  void release();
  // A copy of the newest entry with the entity added to its secondaries, blended by distance. A
  // null entity changes nothing.
  void add_secondary_focus(const gc_ptr<entity>& e);
  // What "camera_release" does: no forced zoom, release, then scroll to the player.
  void reset_to_player();
  void set_override_zoom(std::optional<std::int32_t> level) { override_zoom = level; }
  void add_snap_effect(const vector<int, 2>& base_offset, std::int32_t hold_frames);
  // Moves every stored point by v (zone and area shifts); each entry then takes the zone under its
  // point on the first layer of its old zone, when that has a name.
  void shift(const vector<int, 2>& v);
  // What the view may show: the active zone together with the zones of the focus entries, so that
  // while the view passes from one zone to the next (whose zones the level drawing draws) both
  // show, where cutting to the active zone alone blacked out the zone being left. World units.
  box<int, 2> shown_box() const;
  // The zone's box of the current map (cells x 256) cut to the world box; empty without a level.
  box<int, 2> clamp_zone_box(const qstring& zone) const;

  // The collector's view: every focus entity and effect.
  void visit_references(reference_visitor visitor);
  // The record "camera": an array of the fields by name. The caller writes the field name.
  void serialize(serializer& out) const;
  // Reads the record, accepting older saves (fields skipped or optional as they came and went).
  void deserialize(deserializer& in);

  std::int32_t zoom_level = 0;
  std::optional<std::int32_t> override_zoom;
  std::int32_t zoom_factor = 1024;
  std::int32_t prev_zoom_factor = 1024;
  std::int32_t min_zoom_level = 0;
  std::vector<focus> focus_points;
  std::vector<gc_ptr<camera_effect>> effects;
  vector<int, 2> display_size;
  vector<int, 2> display_size_fine;  // display_size x 256
  box<int, 2> bounds;                // world units: the active zone's box within the world box
  box<int, 2> world_box;             // world units: the map less its outer cells

private:
  std::int32_t target_zoom_factor(std::int32_t level) const;
  void jump_to_zoom(std::int32_t z);
  void retarget();
  void upkeep();
};

}  // namespace fenmoor::tallow
