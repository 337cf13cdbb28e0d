/*
 * Decides which part of the running level is shown and at what zoom. update() refreshes the boxes
 * and the zoom, lets retarget() choose whom to follow, then lets upkeep() move and age the focus
 * entries. These entries, ordered from oldest to newest, are the central state: focus_position()
 * blends them in that order and get_view() builds the visible rectangle around the result.
 * Requests to look elsewhere go through add_focus(), which sets the blend length. Player, combat
 * and cutscene state come from a camera_host, with neutral answers while none is installed.
 */
#include "tallow1/game/world/camera.hpp"

#include <algorithm>
#include <cmath>

#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/config.hpp"
#include "util/isqrt.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

// ---------------------------------------------------------------------------------------------
// Host

namespace {
// Not owned: whoever installs a host must remove it before destroying it.
camera_host* installed_camera_host = nullptr;
}  // namespace

camera_host::~camera_host() = default;
// The base answers describe a game with nothing going on: no player, no combat, no cutscene, and
// the caller's default for a zone property. A derived host overrides what it can answer.
gc_ptr<entity> camera_host::player_character() const { return nullptr; }
bool camera_host::combat_flag() const { return false; }
std::int32_t camera_host::cutscene_depth() const { return 0; }
std::int32_t camera_host::frame_counter() const { return 0; }
std::int32_t camera_host::zone_int_property(const qstring&, const qstring&, std::int32_t default_value) const {
  return default_value;
}
vector<int, 2> camera_host::pixel_scale() const { return {1, 1}; }
bool camera_host::instant_zoom() const { return config::get_bool("display.instant_zoom", true); }

camera_host* get_camera_host() noexcept { return installed_camera_host; }
void set_camera_host(camera_host* host) noexcept { installed_camera_host = host; }

namespace {

// Unlike get_camera_host(), which may return null, this always gives a usable host, so the camera
// code needs no null checks.
const camera_host& host() {
  static const camera_host neutral;
  return installed_camera_host ? *installed_camera_host : neutral;
}

// Saturates instead of wrapping, so extreme positions end at the integer limits rather than on the
// opposite side.
int clamp_to_int(std::int64_t v) noexcept { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// prev + round((cur - prev) * t / 256), then rounded to whole pixels.
vector<int, 2> interpolate(const vector<int, 2>& prev, const vector<int, 2>& cur, int t) {
  vector<int, 2> r;
  for (std::size_t i = 0; i < 2; ++i) {
    // Widened before subtracting, since the difference of two ints may not fit in an int. Adding
    // half the divisor makes the floor division round to nearest: from 0 to 100 at t = 128 gives
    // 50.
    const std::int64_t p = std::int64_t{prev[i]} + floor_div<std::int64_t>((std::int64_t{cur[i]} - prev[i]) * t + 128, 256);
    // Eight position units make a pixel here, so 50 becomes 54 / 8 = 6, times 8 = 48.
    r[i] = clamp_to_int(floor_div<std::int64_t>(p + 4, 8) * 8);
  }
  return r;
}

bool in_world(const gc_ptr<entity>& e) { return e && e->in_world(); }

qstring zone_at(const gc_ptr<level_state>& level, const vector<int, 2>& point, std::int32_t layer) {
  if (!level) return qstring();
  // A map cell is 256 units wide. Floor division also puts points left of or above the origin into
  // the right cell: x = 300 is cell 1, x = -1 is cell -1.
  return level->get_map_cell({floor_div(point.x, 256), floor_div(point.y, 256)}, layer).zone;
}

bool same_focus(const camera::focus& a, const camera::focus& b) {
  // An entry without an entity never counts as the same, so a scroll to a bare point is not
  // dropped. The main focus point and the weights are not compared.
  if (a.zone_id != b.zone_id || !a.focus_entity || a.focus_entity != b.focus_entity) return false;
  if (a.secondary_focus_points.size() != b.secondary_focus_points.size()) return false;
  for (std::size_t i = 0; i < a.secondary_focus_points.size(); ++i) {
    const auto& x = a.secondary_focus_points[i];
    const auto& y = b.secondary_focus_points[i];
    if (x.focus_entity != y.focus_entity) return false;
    // A point matters only where no entity is followed; an entity's point changes as it moves.
    if (!x.focus_entity && x.focus_point != y.focus_point) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Update

box<int, 2> camera::clamp_zone_box(const qstring& zone) const {
  const gc_ptr<level_state> level = current_running_level();
  if (!level) return {};
  const box<int, 3> z = level->get_zone_info(zone).bounds;
  box<int, 2> b;
  for (std::size_t i = 0; i < 2; ++i) {
    // Cuts the zone, turned from cells to units, down to the world box. A zone starting at cell 0
    // begins at 256 when the world box does. The result may be empty, which callers have to test.
    b.min[i] = std::max(clamp_to_int(std::int64_t{z.min[i]} * 256), world_box.min[i]);
    b.max[i] = std::min(clamp_to_int(std::int64_t{z.max[i]} * 256), world_box.max[i]);
  }
  return b;
}

void camera::update_zoom_level() {
  // A set override is taken as it is, even below min_zoom_level.
  if (override_zoom) {
    zoom_level = *override_zoom;
    return;
  }
  std::int32_t m = min_zoom_level;
  bool speaking = false;
  if (const gc_ptr<level_state> level = current_running_level()) {
    for (const gc_ptr<speech_bubble_base>& b : level->speech_bubbles)
      if (!b->passive && b->speaker) speaking = true;
  }
  if (speaking) {
    // Speech asks for at least level 2, and combat is looked at only when nobody speaks. A higher
    // minimum is kept: 3 stays 3.
    m = std::max(m, 2);
  } else if (host().combat_flag()) {
    static const qstring combat_zoom("combat_zoom");
    // A zone without this property counts as level 1.
    m = std::max(m, host().zone_int_property(active_zone(), combat_zoom, 1));
  }
  zoom_level = std::max(min_zoom_level, m);
}

std::int32_t camera::target_zoom_factor(std::int32_t level) const {
  // Levels outside this range would shift beyond the width of the words below.
  const std::int32_t l = std::clamp(level, -10, 21);
  const std::int64_t w = bounds.max.x - std::int64_t{bounds.min.x};
  const std::int64_t h = bounds.max.y - std::int64_t{bounds.min.y};
  // The area worth showing halves with each level: 4096 by 3072 units (16 by 12 cells) at level 0,
  // 2048 by 1536 at level 1. A smaller zone reduces it further.
  const std::int64_t w2 = std::min<std::int64_t>(w, std::int64_t{4194304} >> (l + 10));
  const std::int64_t h2 = std::min<std::int64_t>(h, std::int64_t{3145728} >> (l + 10));
  const std::int64_t vw = std::int64_t{display_size.x} * 8192;
  const std::int64_t vh = std::int64_t{display_size.y} * 8192;
  const vector<int, 2> scale = host().pixel_scale();
  // Before the display opens the scale is 0/1; the factor then steps by 1:1.
  std::int64_t q = scale.x > 0 && scale.y > 0 ? std::int64_t{1024} * scale.y / scale.x : 1024;
  // The step must be at least 1, or the search below could stay on one factor for ever.
  q = std::max<std::int64_t>(q, 1);
  // Doubles below q and adds q from there on: with q = 1024 the factors run 512, 1024, 2048, 3072.
  const auto next = [q](std::int64_t z) { return z < q ? 2 * z : z + q; };
  // Level 0 starts at 1024, level 1 at 2048 and level -1 at 512. The lowest clamped level still
  // gives 1, so doubling can make progress.
  std::int64_t z = l >= 0 ? std::int64_t{1024} << l : std::int64_t{1024} >> -l;
  while (z < max_zoom_factor) {
    if (z < 1024) {
      // Below 1024, zooms in as long as the view would be larger than the zone in either
      // direction.
      if (h * z < vh || w * z < vw) {
        z = next(z);
      } else {
        break;
      }
    } else {
      const std::int64_t n = next(z);
      // Stops when the next step would show less than the wanted size in one direction and less
      // than twice it in the other. With a 1920 by 1080 display, level 0, a large zone, q = 1024
      // and a high enough maximum, 1024 moves on to 2048; there 3072 would cut the height, so 2048
      // stays.
      if ((vw < n * w2 && vh < 2 * n * h2) || (vh < n * h2 && vw < 2 * n * w2)) break;
      z = n;
    }
  }
  // The last step may overshoot the maximum, so the result is capped.
  return static_cast<std::int32_t>(std::min<std::int64_t>(z, max_zoom_factor));
}

void camera::jump_to_zoom(std::int32_t z) {
  // Blending focus points at another zoom would swing the view: the newest one is taken whole.
  if (!focus_points.empty()) {
    focus_points.erase(focus_points.begin(), focus_points.end() - 1);
    // Full weight makes the remaining entry count whole, so no blend from the removed ones is
    // left.
    focus_points.back().weight = focus_points.back().max_weight;
  }
  zoom_factor = z;
}

void camera::resize(const vector<int, 2>& display_pixels) {
  if (display_pixels == display_size) return;
  display_size = display_pixels;
  display_size_fine = display_pixels * 256;
  const std::int32_t z = target_zoom_factor(zoom_level);
  // A window change is no zoom of the game: the new size is shown at its own zoom at once, also
  // where the camera otherwise eases from one zoom to the next.
  if (z != zoom_factor) jump_to_zoom(z);
  // With both factors equal, add_focus() does not take the resize for a zoom in progress.
  prev_zoom_factor = zoom_factor;
}

void camera::update(const vector<int, 2>& display_pixels) {
  // 1. Sizes and boxes.
  display_size = display_pixels;
  display_size_fine = display_pixels * 256;
  const gc_ptr<level_state> level = current_running_level();
  if (level) {
    const vector<int, 2> cells = level->map_size();
    // Leaves out one cell at the left, top and right and two at the bottom: a 64 by 32 map gives
    // 256..16128 by 256..7680.
    world_box = box<int, 2>{{256, 256}, {(cells.x - 1) * 256, (cells.y - 2) * 256}};
  } else {
    world_box = {};
  }
  // Must follow the world box, which clamp_zone_box() cuts the zone with.
  bounds = clamp_zone_box(active_zone());

  // 2.-5. Zoom.
  update_zoom_level();
  // Saved before the factor changes; a difference between the two tells add_focus() that this
  // update zoomed.
  prev_zoom_factor = zoom_factor;
  const std::int32_t z = target_zoom_factor(zoom_level);
  if (host().instant_zoom()) {
    if (z != zoom_factor) jump_to_zoom(z);
  } else {
    const std::int32_t prev = prev_zoom_factor;
    if (prev < 1 || prev > max_zoom_factor) {
      zoom_factor = z;  // only a damaged save gets here
    } else {
      // Eases by at most a sixteenth of the smaller factor per update: from 1024 towards 2048 the
      // first step is 64, giving 1088. The clamp also prevents overshooting the target.
      const std::int32_t d = std::min(z, prev) / 16;
      zoom_factor = prev + std::clamp(z - prev, -d, d);
    }
  }

  // 6. Something to look at.
  const gc_ptr<entity> player = host().player_character();
  // Has to come before retarget(), which does nothing without an entry. Length 0 shows the player
  // at once.
  if (focus_points.empty() && player) scroll_to(player, 0);

  // 7.-9.
  retarget();
  // Runs after retarget(), so an entry added in this update already gets its position and first
  // step of weight.
  upkeep();
  for (std::size_t i = 0; i < effects.size();) {
    // An effect whose update() returns true is finished. The index stays put after an erase
    // because the next effect has moved into its place.
    if (!effects[i] || effects[i]->update()) {
      effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void camera::retarget() {
  if (focus_points.empty()) return;
  const gc_ptr<entity> player = host().player_character();
  const std::int32_t depth = host().cutscene_depth();
  gc_ptr<entity> speaker;
  if (const gc_ptr<level_state> level = current_running_level()) {
    for (const gc_ptr<speech_bubble_base>& b : level->speech_bubbles) {
      // The first bubble that is not passive and has a speaker decides; later ones are not looked
      // at.
      if (!b->passive && b->speaker) {
        speaker = b->speaker;
        break;
      }
    }
  }
  const auto zone_test = [&] {
    const focus& n = focus_points.back();
    // Adds the player again when the active zone has changed, because an entry keeps the zone it
    // was made with and is clamped to that zone's box.
    if (player && n.focus_entity == player && n.zone_id != active_zone()) scroll_to(player, -1);
  };
  const auto player_test = [&] {
    if (!player) return;
    if (focus_points.back().focus_entity != player) {
      scroll_to(player, -1);
      return;
    }
    zone_test();
  };
  if (speaker) {
    const focus& n = focus_points.back();
    // The zone is compared as well, so a speaker who walks into another zone gets a new entry with
    // that zone's limits.
    if (!(n.focus_entity == speaker && n.zone_id == speaker->get_zone())) scroll_to(speaker, -1);
    if (depth > 0) {
      zone_test();
    } else {
      player_test();
    }
  } else if (depth < 1) {
    // Outside a cutscene the camera returns to the player if it was looking elsewhere.
    player_test();
  } else {
    // During a cutscene a target other than the player is left alone; only the player's zone is
    // kept current.
    zone_test();
  }
}

void camera::upkeep() {
  std::size_t last_full = 0;
  for (std::size_t i = 0; i < focus_points.size(); ++i) {
    focus& f = focus_points[i];
    for (secondary_focus& s : f.secondary_focus_points) {
      // Moving the old point along even when the entity is gone makes both points equal, so the
      // secondary focus comes to rest.
      s.prev_focus_point = s.focus_point;
      if (in_world(s.focus_entity)) s.focus_point = s.focus_entity->light_position();
    }
    // Tested before the weight grows, so an entry that reaches its full weight in this pass counts
    // as full from the next one.
    const bool full = f.weight >= f.max_weight;
    if (full) last_full = i;
    if (in_world(f.focus_entity)) {
      f.prev_focus_point = f.focus_point;
      f.focus_point = f.focus_entity->light_position();
    } else if (f.focus_entity) {
      // Clearing the entity turns the entry into a fixed point and keeps the message from being
      // logged again on each update.
      f.focus_entity = nullptr;
      log_error("Camera focus point has left the world.");
    }
    if (!full) ++f.weight;
  }
  // A full entry hides the older ones in the blend, so those can go. If the third of four entries
  // is the newest full one, last_full is 2 and the first two are erased.
  if (last_full > 0) focus_points.erase(focus_points.begin(), focus_points.begin() + static_cast<std::ptrdiff_t>(last_full));
}

// ---------------------------------------------------------------------------------------------
// The point looked at and the view

vector<int, 2> camera::focus_position(int t) const {
  // t runs from 0 (the previous positions) to 256 (the current ones), which lets a caller ask for
  // a point between two updates.
  vector<int, 2> result{0, 0};
  const std::int64_t zf = std::max(zoom_factor, 1);
  // The view's size in position units: 640 display pixels at factor 1024 give 5120. The factor is
  // kept at 1 or more to avoid dividing by zero.
  const std::int64_t vx = floor_div<std::int64_t>(std::int64_t{display_size.x} * 8192, zf);
  const std::int64_t vy = floor_div<std::int64_t>(std::int64_t{display_size.y} * 8192, zf);
  for (const focus& f : focus_points) {
    const vector<int, 2> p = interpolate(f.prev_focus_point, f.focus_point, t);
    std::int64_t xy[2] = {p.x, p.y};
    if (!f.secondary_focus_points.empty()) {
      // The range starts at the main focus, so it covers that point as well as the secondary ones.
      std::int64_t lo[2] = {p.x, p.y}, hi[2] = {p.x, p.y};
      for (const secondary_focus& s : f.secondary_focus_points) {
        const vector<int, 2> q = interpolate(s.prev_focus_point, s.focus_point, t);
        for (std::size_t i = 0; i < 2; ++i) {
          lo[i] = std::min<std::int64_t>(lo[i], q[i]);
          hi[i] = std::max<std::int64_t>(hi[i], q[i]);
        }
      }
      const std::int64_t v[2] = {vx, vy};
      for (std::size_t i = 0; i < 2; ++i) {
        const std::int64_t v3 = floor_div<std::int64_t>(v[i], 3);
        const std::int64_t b = hi[i] - lo[i];
        const std::int64_t c = lo[i] + floor_div<std::int64_t>(b, 2);
        // With a view of 3000 a spread from 1000 up to 2999 is centred exactly. Outside that range
        // the centre may stray by the slack: points 0 and 400 have centre 200 and slack 600, so a
        // main focus at 0 stays where it is.
        if (b < v3 || b >= v[i]) {
          const std::int64_t slack = b < v3 ? v3 - b : b - v[i];
          xy[i] = std::max(std::min(xy[i], c + slack), c - slack);
        } else {
          xy[i] = c;
        }
        // Keeps the main focus in the middle part of the view whatever the others do. For a view
        // of 3000 and a main focus at p, x stays within p - 500 to p + 499 and y within p - 500 to
        // p - 1.
        const std::int64_t cmin = std::int64_t{p[i]} - floor_div<std::int64_t>(v3, 2);
        const std::int64_t upper = i == 0 ? cmin + v3 - 1 : std::int64_t{p[i]} - 1;
        xy[i] = std::min(std::max(xy[i], cmin), upper);
      }
    }
    const box<int, 2> z = clamp_zone_box(f.zone_id);
    // An empty box, as when no level is running, sets no limits.
    if (!z.empty()) {
      const std::int64_t half[2] = {floor_div<std::int64_t>(std::int64_t{display_size.x} * 8192, 2 * zf),
                                    floor_div<std::int64_t>(std::int64_t{display_size.y} * 8192, 2 * zf)};
      for (std::size_t i = 0; i < 2; ++i) {
        // e is how much the view exceeds the zone. For a zone 0..2000 and a half view of 1500 it
        // is 1000, so the centre may lie between 500 and 1500 and the whole zone remains in view.
        // For a large zone it is 0.
        const std::int64_t e = std::max<std::int64_t>(0, std::int64_t{z.min[i]} + 2 * half[i] - z.max[i]);
        xy[i] = std::max(std::min(xy[i], z.max[i] - half[i] + e), z.min[i] + half[i] - e);
        // A view centred on a zone smaller than itself still stays inside the level where the
        // level is wide enough: nothing past the map's edge is shown.
        if (world_box.max[i] - std::int64_t{world_box.min[i]} >= 2 * half[i])
          xy[i] = std::max(std::min(xy[i], world_box.max[i] - half[i]), world_box.min[i] + half[i]);
      }
    }
    // A saved entry may carry any numbers: no blend without a positive length, and the blend
    // fraction stays within [0, 1] (it always does for the entries the camera makes itself).
    if (f.weight >= f.max_weight || f.max_weight <= 0) {
      // A full entry replaces whatever the older entries have produced.
      result = {clamp_to_int(xy[0]), clamp_to_int(xy[1])};
    } else {
      const float fr = std::clamp(
          static_cast<float>(std::int64_t{f.weight} * 256 + t) / static_cast<float>(std::int64_t{f.max_weight} * 256),
          0.0f, 1.0f);
      // Eases in and out: a quarter of the way gives 0.0625 * 2.5 = 0.15625, and half way gives
      // 0.5.
      const float s = fr * fr * (3.0f - 2.0f * fr);
      for (std::size_t i = 0; i < 2; ++i)
        result[i] = clamp_to_int(static_cast<std::int64_t>(result[i] * (1.0 - double{s}) + static_cast<double>(xy[i]) * double{s}));
    }
  }
  std::int64_t r[2] = {result.x, result.y};
  for (const gc_ptr<camera_effect>& e : effects) {
    // Effects act on the finished blend, so they shift the view without changing the focus
    // entries.
    if (!e) continue;
    r[0] -= e->offset.x;
    r[1] -= e->offset.y;
  }
  // Rounds to the nearest multiple of 8, as for the single points, because blending and effects
  // can end between pixels: 13 becomes 16.
  for (std::int64_t& c : r) c = floor_div<std::int64_t>(c + 4, 8) * 8;
  // A jolt (the snap of a hit or a landing) never pushes the view past the edge of what it may
  // show: at a zone's or the level's edge it would only uncover black.
  const box<int, 2> s = shown_box();
  if (!s.empty()) {
    const std::int64_t v[2] = {vx, vy};
    for (std::size_t i = 0; i < 2; ++i) {
      const std::int64_t half = floor_div<std::int64_t>(v[i], 2);
      // Clamping needs a box at least as large as the view, otherwise the lower limit would pass
      // the upper one. v - half accounts for odd sizes: a view of 5 needs 2 units before the
      // centre and 3 after it.
      if (std::int64_t{s.max[i]} - s.min[i] >= v[i])
        r[i] = std::clamp(r[i], std::int64_t{s.min[i]} + half, std::int64_t{s.max[i]} - (v[i] - half));
    }
  }
  return {clamp_to_int(r[0]), clamp_to_int(r[1])};
}

box<int, 2> camera::shown_box() const {
  // Starts from the active zone and grows by the zone of each focus entry, so both zones may be
  // seen while the camera blends from one to the other.
  box<int, 2> s = bounds;
  for (const focus& f : focus_points) {
    const box<int, 2> z = clamp_zone_box(f.zone_id);
    if (z.empty()) continue;
    if (s.empty()) {
      // An empty box is replaced, not merged, since its corners would pull the result to places
      // outside the zones.
      s = z;
      continue;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      s.min[i] = std::min(s.min[i], z.min[i]);
      s.max[i] = std::max(s.max[i], z.max[i]);
    }
  }
  return s;
}

camera::view camera::get_view() const {
  // Fraction 0 uses the previous positions, the start of the step made by the last update.
  const vector<int, 2> fp = focus_position(0);
  const std::int64_t zf = std::max(zoom_factor, 1);
  const vector<int, 2> size{clamp_to_int(floor_div<std::int64_t>(std::int64_t{display_size.x} * 8192, zf)),
                            clamp_to_int(floor_div<std::int64_t>(std::int64_t{display_size.y} * 8192, zf))};
  const vector<int, 2> vmin{clamp_to_int(std::int64_t{fp.x} - floor_div(size.x, 2)),
                            clamp_to_int(std::int64_t{fp.y} - floor_div(size.y, 2))};
  const box<int, 2> shown = shown_box();
  view v;
  for (std::size_t i = 0; i < 2; ++i) {
    // The view is given in units 32 times finer, so a pixel of 8 position units becomes 256.
    const std::int64_t lo = std::int64_t{vmin[i]} * 32;
    const std::int64_t hi = (std::int64_t{vmin[i]} + size[i]) * 32;
    v.view_min[i] = clamp_to_int(lo);
    v.view_max[i] = clamp_to_int(hi);
    // The visible part is where the view, the shown zones and the world box overlap. If they do
    // not meet, max ends up below min.
    v.visible.min[i] =
        clamp_to_int(std::max({lo, std::int64_t{shown.min[i]} * 32, std::int64_t{world_box.min[i]} * 32}));
    v.visible.max[i] =
        clamp_to_int(std::min({hi, std::int64_t{shown.max[i]} * 32, std::int64_t{world_box.max[i]} * 32}));
  }
  // When zooming is eased, the view carries the factor from before the last step.
  v.zoom_factor = host().instant_zoom() ? zoom_factor : prev_zoom_factor;
  v.frame = host().frame_counter();
  return v;
}

// ---------------------------------------------------------------------------------------------
// Focus entries

void camera::add_focus(const focus& entry) {
  // Where the camera looks now, measured before the list changes; the blend length below depends
  // on it.
  const vector<int, 2> p0 = focus_position(256);
  // Length 0 is a cut: older entries are dropped and nothing is blended.
  if (entry.max_weight == 0) {
    focus_points.clear();
    focus_points.push_back(entry);
  } else if (!focus_points.empty() && same_focus(focus_points.back(), entry)) {
    // Asking again for the current target must not restart its blend.
    return;
  } else if (!focus_points.empty() && ((focus_points.back().weight == 0 && focus_points.back().max_weight > 0) ||
                                       zoom_factor != prev_zoom_factor)) {
    // An entry that has not begun to blend, or one present while the zoom changes, is replaced so
    // that the list does not fill with targets hardly seen.
    focus_points.back() = entry;
  } else {
    focus_points.push_back(entry);
  }
  if (focus_points.size() == 1) {
    // A single entry has nothing to blend from, so it counts as full at once.
    focus_points.back().max_weight = 0;
  } else if (entry.max_weight < 0) {
    // Length 0 makes the new entry full for a moment, so focus_position() returns the place where
    // the blend will end.
    focus_points.back().max_weight = 0;
    const vector<int, 2> p1 = focus_position(256);
    const std::int64_t dx = std::int64_t{p1.x} - p0.x, dy = std::int64_t{p1.y} - p0.y;
    // Each square may need nearly 64 bits, so the sum is formed in 128 bits and then capped to 64.
    const auto sum = static_cast<unsigned __int128>(static_cast<__int128>(dx) * dx + static_cast<__int128>(dy) * dy);
    const std::uint64_t d2 = sum > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(sum);
    // The length is the square root of the distance, so four times as far takes about twice as
    // long: 2560 units take 50 updates and 10240 take 101. No distance gives 0, which is shown at
    // once.
    focus_points.back().max_weight = static_cast<std::int32_t>(isqrt(isqrt(d2)));
  }
}

void camera::scroll_to(const target& t, std::int32_t interpolation) {
  focus entry;
  // Secondary points carry over to the new target; release() is the way to drop them.
  if (!focus_points.empty()) entry.secondary_focus_points = focus_points.back().secondary_focus_points;
  std::int32_t layer = 0;
  if (const gc_ptr<entity>* e = boost::get<gc_ptr<entity>>(&t)) {
    if (!*e) return;
    entry.focus_entity = *e;
    entry.focus_point = entry.prev_focus_point = (*e)->light_position();
    layer = (*e)->layer;
  } else {
    entry.focus_point = entry.prev_focus_point = boost::get<vector<int, 2>>(t);
    const gc_ptr<entity> player = host().player_character();
    // A bare point has no layer of its own, so the player's layer is used to look up its zone, or
    // layer 0 without a player.
    layer = player ? player->layer : 0;
  }
  entry.zone_id = zone_at(current_running_level(), entry.focus_point, layer);
  entry.weight = 0;
  // 0 cuts to the target, a positive number is the blend length in updates, and a negative one
  // derives the length from the distance.
  entry.max_weight = interpolation;
  add_focus(entry);
}

void camera::release() {
  focus entry;
  if (!focus_points.empty()) {
    const focus& n = focus_points.back();
    // Keeps the main focus of the newest entry but leaves its secondary points out; both positions
    // are copied so that its motion goes on without a jump.
    entry.focus_entity = n.focus_entity;
    entry.prev_focus_point = n.prev_focus_point;
    entry.focus_point = n.focus_point;
    entry.zone_id = n.zone_id;
  }
  entry.weight = 0;
  entry.max_weight = -1;
  add_focus(entry);
}

void camera::add_secondary_focus(const gc_ptr<entity>& e) {
  if (!e) return;
  focus entry;
  // Starting from a copy of the newest entry lets secondary points add up over several calls.
  if (!focus_points.empty()) entry = focus_points.back();
  const vector<int, 2> p = e->light_position();
  entry.secondary_focus_points.push_back({e, p, p});
  entry.weight = 0;
  entry.max_weight = -1;
  add_focus(entry);
}

void camera::reset_to_player() {
  override_zoom.reset();
  // Must come before scroll_to(), which would copy the secondary points of the newest entry to the
  // player's.
  release();
  if (const gc_ptr<entity> player = host().player_character()) scroll_to(player, -1);
}

void camera::add_snap_effect(const vector<int, 2>& base_offset, std::int32_t hold_frames) {
  effects.push_back(make_snap_effect(base_offset, hold_frames));
}

void camera::shift(const vector<int, 2>& v) {
  const gc_ptr<level_state> level = current_running_level();
  for (focus& f : focus_points) {
    // Old and new points move together, so the blend between them shows no motion from the shift.
    f.prev_focus_point += v;
    f.focus_point += v;
    for (secondary_focus& s : f.secondary_focus_points) {
      s.prev_focus_point += v;
      s.focus_point += v;
    }
    if (!level) continue;
    // Looks on the lowest layer of the entry's old zone, since an entry does not store a layer.
    // Where no zone is found, the old one stays.
    const std::int32_t first_layer = level->get_zone_info(f.zone_id).bounds.min.z;
    const qstring zone = zone_at(level, f.focus_point, first_layer);
    if (!zone.empty()) f.zone_id = zone;
  }
}

void camera::visit_references(reference_visitor visitor) {
  // A new gc_ptr kept in the camera or its entries has to be added here, or the visitor will miss
  // it.
  for (focus& f : focus_points) {
    visitor(f.focus_entity);
    for (secondary_focus& s : f.secondary_focus_points) visitor(s.focus_entity);
  }
  for (gc_ptr<camera_effect>& e : effects) visitor(e);
}

// ---------------------------------------------------------------------------------------------
// Saved form

namespace {

struct camera_names {
  qstring zoom_factor{"zoom_factor"};
  qstring prev_zoom_factor{"prev_zoom_factor"};
  qstring zoom_level{"zoom_level"};
  qstring min_zoom_level{"min_zoom_level"};
  qstring override_zoom{"override_zoom"};
  qstring effects{"effects"};
  qstring focus_points{"focus_points"};
  qstring focus_entity{"focus_entity"};
  qstring focus_point{"focus_point"};
  qstring prev_focus_point{"prev_focus_point"};
  qstring secondary_focus_points{"secondary_focus_points"};
  qstring secondary_focus_entities{"secondary_focus_entities"};
  qstring zone_id{"zone_id"};
  qstring weight{"weight"};
  qstring max_weight{"max_weight"};
  qstring camera_interpolation{"camera_interpolation"};
  std::vector<qstring> old_viewports;  // skipped before "override_zoom"
  std::vector<qstring> old_focus;      // skipped after it
  // The reader tries these names one after another in the order listed, so keep that order.
  camera_names() {
    for (const char* n : {"viewport", "prev_viewport", "outer_viewport", "prev_outer_viewport", "base_viewport",
                          "prev_base_viewport", "base_outer_viewport", "prev_base_outer_viewport"})
      old_viewports.emplace_back(n);
    for (const char* n : {"override_focus_entity", "secondary_focus_entities", "override_focus", "focus_point",
                          "prev_focus_point", "target_focus_point", "velocity"})
      old_focus.emplace_back(n);
  }
};

const camera_names& camera_name_table() {
  static const camera_names n;
  return n;
}

bool next_field_is(deserializer& in, const qstring& name) {
  serialization_detail::decoder& d = in.decoder();
  // Only looks ahead and consumes nothing, so a missing field leaves the stream ready for the next
  // read.
  return d.next_is_field_name() && d.peek_field_name() == name;
}

void write_secondary(serializer& out, const camera::secondary_focus& s) {
  const camera_names& n = camera_name_table();
  out.encoder().begin_array();
  out.field(n.focus_entity, s.focus_entity);
  out.field(n.focus_point, s.focus_point);
  out.field(n.prev_focus_point, s.prev_focus_point);
  out.encoder().end_array();
}

void write_focus(serializer& out, const camera::focus& f) {
  const camera_names& n = camera_name_table();
  // The fields go out in a fixed order that read_focus() has to follow; change both together.
  out.encoder().begin_array();
  out.field(n.focus_entity, f.focus_entity);
  out.field(n.focus_point, f.focus_point);
  out.field(n.prev_focus_point, f.prev_focus_point);
  out.write_field_name(n.secondary_focus_points);
  out.encoder().begin_array();
  for (const camera::secondary_focus& s : f.secondary_focus_points) write_secondary(out, s);
  out.encoder().end_array();
  out.field(n.zone_id, f.zone_id);
  out.field(n.weight, f.weight);
  out.field(n.max_weight, f.max_weight);
  out.encoder().end_array();
}

camera::secondary_focus read_secondary(deserializer& in) {
  const camera_names& n = camera_name_table();
  camera::secondary_focus s;
  in.decoder().begin_array();
  in.field(n.focus_entity, s.focus_entity);
  in.field(n.focus_point, s.focus_point);
  in.field(n.prev_focus_point, s.prev_focus_point);
  in.decoder().end_array();
  return s;
}

camera::focus read_focus(deserializer& in) {
  const camera_names& n = camera_name_table();
  serialization_detail::decoder& d = in.decoder();
  camera::focus f;
  d.begin_array();
  in.field(n.focus_entity, f.focus_entity);
  in.field(n.focus_point, f.focus_point);
  in.optional_field(n.prev_focus_point, f.prev_focus_point);
  in.skip_optional_field(n.secondary_focus_entities);
  // An absent list leaves the entry without secondary points.
  if (next_field_is(in, n.secondary_focus_points)) {
    in.expect_field(n.secondary_focus_points);
    d.begin_array();
    while (!d.next_is_end()) f.secondary_focus_points.push_back(read_secondary(in));
    d.end_array();
  }
  in.field(n.zone_id, f.zone_id);
  in.field(n.weight, f.weight);
  in.field(n.max_weight, f.max_weight);
  d.end_array();
  return f;
}

}  // namespace

void camera::serialize(serializer& out) const {
  const camera_names& n = camera_name_table();
  out.encoder().begin_array();
  out.field(n.zoom_factor, zoom_factor);
  out.field(n.prev_zoom_factor, prev_zoom_factor);
  out.field(n.zoom_level, zoom_level);
  out.field(n.min_zoom_level, min_zoom_level);
  out.write_field_name(n.override_zoom);
  // Written as an array of one number, or null for none, so an override of 0 stays distinct from
  // no override.
  if (override_zoom) {
    out.encoder().begin_array();
    out.write(*override_zoom);
    out.encoder().end_array();
  } else {
    out.encoder().write_null();
  }
  out.write_field_name(n.effects);
  out.encoder().begin_array();
  for (const gc_ptr<camera_effect>& e : effects) out.write_object(e);
  out.encoder().end_array();
  out.write_field_name(n.focus_points);
  out.encoder().begin_array();
  // Display size, world box and zone bounds are not written, because update() works them out
  // again.
  for (const focus& f : focus_points) write_focus(out, f);
  out.encoder().end_array();
  out.encoder().end_array();
}

void camera::deserialize(deserializer& in) {
  const camera_names& n = camera_name_table();
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  in.field(n.zoom_factor, zoom_factor);
  in.field(n.prev_zoom_factor, prev_zoom_factor);
  in.field(n.zoom_level, zoom_level);
  // Reset first, so a stream without the field does not leave the value from before loading.
  min_zoom_level = 0;
  in.optional_field(n.min_zoom_level, min_zoom_level);
  for (const qstring& old : n.old_viewports) in.skip_optional_field(old);
  in.expect_field(n.override_zoom);
  if (d.next_is_null()) {
    d.read_null();
    override_zoom.reset();
  } else {
    d.begin_array();
    std::int32_t z = 0;
    in.read(z);
    override_zoom = z;
    d.end_array();
  }
  for (const qstring& old : n.old_focus) in.skip_optional_field(old);
  if (next_field_is(in, n.effects)) {
    in.expect_field(n.effects);
    // Collected in a local list and moved over at the end. If the field is absent, the current
    // effects stay.
    std::vector<gc_ptr<camera_effect>> read;
    d.begin_array();
    while (!d.next_is_end()) {
      gc_ptr<serializable> o = in.read_object();
      // Objects that are not camera effects are read, to keep the stream in step, and then
      // dropped.
      if (auto e = dynamic_pointer_cast<camera_effect>(o)) read.push_back(e);
    }
    d.end_array();
    effects = std::move(read);
  }
  in.skip_optional_field(n.camera_interpolation);
  if (next_field_is(in, n.focus_points)) {
    in.expect_field(n.focus_points);
    std::vector<focus> read;
    d.begin_array();
    while (!d.next_is_end()) read.push_back(read_focus(in));
    d.end_array();
    // Replaces the entries only after the whole list was read, so an exception part way leaves the
    // old list in place.
    focus_points = std::move(read);
  }
  d.end_array();
}

}  // namespace fenmoor::tallow
