#pragma once
// Soft round lights. An entity that emits light draws a radial gradient of its light radius, tinted
// with its light colour, additively into the light map. The gradient bitmaps are generated once per
// radius (integer arithmetic only) and kept in a process-wide cache for the rest of the run; every
// later light of that radius only draws the cached bitmap through a colour matrix.

#include <cstddef>
#include <cstdint>

#include "glasswing/bitmap.hpp"

namespace fenmoor::tallow {

// The largest light radius drawn, in pixels. A larger one (only a script can ask for it) would need
// a bitmap of hundreds of megabytes; it is refused with one error line and draws nothing.
inline constexpr std::int32_t max_light_radius = 1024;

// The light bitmap of radius r (2 <= r <= max_light_radius): 2r x 2r pixels, hot spot (0, 0). With
// d the integer square root of the squared distance of pixel (i, j) from (r, r) and
// v = (r - d) * 255 / (r / 2): opaque white for v >= 255, fully transparent for v <= 0, otherwise
// transparency 255 - v and grey v. So the disc up to half the radius is white and the light falls
// off linearly to nothing at the radius. Outside [2, max_light_radius] the empty bitmap.
glasswing::bitmap make_light_bitmap(std::int32_t radius);

// The cached light bitmap of a radius, generated on first use (an empty entry is generated anew).
// The empty bitmap for a radius outside [2, max_light_radius].
const glasswing::bitmap& light_bitmap(std::int32_t radius);

// The number of radii in the cache.
std::size_t light_bitmap_cache_size();

// Empties the cache (run at exit; harmless at any time, the next light generates its bitmap anew).
void release_light_bitmaps();

}  // namespace fenmoor::tallow
