#pragma once
// Map cells: the shared records that the grid positions of a tile map index. A cell names up to six
// tiles with their phase flags, a tag string and a zone; everything else is derived once from its
// tiles while the map loads: the parsed tags, the collision edges of the two phase groups (0 the
// normal world, 1 the phantasmal one) and summary bytes for collision, spawning and drawing.

#include <array>
#include <cstdint>

#include "tallow1/game/level/tile_set.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

// Four tags, each a name and up to three arguments; empty where absent.
using cell_tag_table = std::array<std::array<qstring, 4>, 4>;

// Slot flags.
inline constexpr std::uint8_t slot_phantasm_only = 0x10;
inline constexpr std::uint8_t slot_normal_only = 0x20;

struct map_cell {
  std::array<std::uint16_t, 6> tiles{};      // tile index + 1; 0 = empty slot
  std::array<std::uint8_t, 6> slot_flags{};  // per slot: 0x10 phantasm only, 0x20 normal only
  std::array<std::array<tile_edge, 16>, 2> edges{};  // per group, ascending, free entries 0
  cell_tag_table tags{};
  std::uint8_t edge_mask = 0;         // OR of the tiles' edge masks
  std::uint8_t foreground_split = 0;  // first slot holding a foreground tile; 6 for none
  std::array<std::uint8_t, 2> tile_flags{};    // per group, OR of its tiles' flags
  std::array<std::uint8_t, 2> edge_summary{};  // per group, see edge_summary_bits
  bool covering = false;
  bool phase_dependent = false;  // some tile belongs to one group only
  qstring tag_string;
  qstring zone;

  // Derives tags, edges and summaries from the tiles (the tile set locked by the caller). A tile id
  // beyond the tile set is logged and its slot emptied; edges beyond sixteen per group are logged
  // and dropped.
  void derive(const tile_set_t& tile_set);
  // The group whose edges apply at a zone phase (phase-dependent cells only).
  static int group_of_phase(int phase) noexcept { return phase >= 128 && phase < 384 ? 1 : 0; }
};

// Summary bits of one edge: 1 the whole top side left to right; 2|8 from the top-left corner;
// 4|8 to the top-right corner; 8 any other rightward edge; 16 a full-height vertical edge.
std::uint8_t edge_summary_bits(tile_edge e) noexcept;

// The cached tag table of a tag string ("name:arg:arg,name2..."), parsed on first request. The
// reference stays valid until the process ends. Main thread only.
const cell_tag_table& parse_cell_tags(const qstring& tag_string);

}  // namespace fenmoor::tallow
