/*
 * Turns the raw tile slots and tag string of a map cell into the data that collision and drawing
 * read. Deriving a cell first fetches its parsed tags from a process-wide cache, then gathers each
 * tile's edges and flags per phase group, and last packs the edges into fixed arrays and condenses
 * them into a summary byte.
 */
#include "tallow1/game/level/map_cell.hpp"

#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "util/log.hpp"

namespace fenmoor::tallow {

// An edge packs its start and end as four 4-bit numbers, ax ay bx by from the top. So 0x0080 runs
// from (0,0) to (8,0) and gives 1, 0x0088 gives 2|8 = 10, and the vertical 0x0008 gives 16.
// Leftward edges give 0.
std::uint8_t edge_summary_bits(tile_edge e) noexcept {
  if (e == 0) return 0;
  const int ax = (e >> 12) & 15, ay = (e >> 8) & 15, bx = (e >> 4) & 15, by = e & 15;
  if (ax < bx) {
    const bool from_corner = ax == 0 && ay == 0;
    const bool to_corner = bx == 8 && by == 0;
    if (from_corner && to_corner) return 1;
    if (from_corner) return 2 | 8;
    if (to_corner) return 4 | 8;
    return 8;
  }
  if (ax == bx && (ay - by == 8 || by - ay == 8)) return 16;
  return 0;
}

void map_cell::derive(const tile_set_t& tile_set) {
  if (!tag_string.empty()) tags = parse_cell_tags(tag_string);
  foreground_split = 6;
  edge_mask = 0;
  tile_flags = {0, 0};
  // The sets drop edges shared by several tiles and keep the rest in the ascending order that the
  // stored arrays promise.
  std::array<std::set<tile_edge>, 2> working;
  for (std::size_t k = 0; k < 6; ++k) {
    if (tiles[k] == 0) continue;
    const int t = tiles[k] - 1;
    if (t >= tile_set.tile_count()) {
      log_error("Malformed map file: out of range tile id (%s).", static_cast<std::uint16_t>(t));
      tiles[k] = 0;
      continue;
    }
    const tile_record& tile = tile_set.get_tile(t);
    const bool phantasm = slot_flags[k] & slot_phantasm_only;
    const bool normal = slot_flags[k] & slot_normal_only;
    // A slot with both flags counts like one with neither: its tile joins both groups.
    const bool in_group[2] = {!(phantasm && !normal), !(normal && !phantasm)};
    if (!in_group[0] || !in_group[1]) phase_dependent = true;
    for (int g = 0; g < 2; ++g) {
      if (!in_group[g]) continue;
      for (tile_edge e : tile.edges) {
        // A zero ends the tile's edge list.
        if (e == 0) break;
        working[static_cast<std::size_t>(g)].insert(e);
      }
      tile_flags[static_cast<std::size_t>(g)] |= tile.tile_flags;
    }
    edge_mask |= tile.edge_mask;
    if (tile.covering && in_group[0] && in_group[1]) covering = true;
    if (tile.foreground && foreground_split == 6) foreground_split = static_cast<std::uint8_t>(k);
  }
  for (std::size_t g = 0; g < 2; ++g) {
    std::size_t stored = 0;
    for (tile_edge e : working[g]) {
      // A weak edge is redundant when the same edge is also present without the bit. Skipping it
      // before the count keeps it from using up one of the sixteen places.
      if ((e & weak_edge_bit) && working[g].contains(e & ~weak_edge_bit)) continue;
      if (stored == 16) {
        log_error("Map cell has too many edges.");
        continue;
      }
      edges[g][stored++] = e;
    }
    std::uint8_t summary = 0;
    for (tile_edge e : edges[g]) summary |= edge_summary_bits(e);
    edge_summary[g] = summary;
  }
}

namespace {

// The first character at or after `from` that equals `target` at parenthesis depth zero (depth
// counted from `from`), or npos.
std::size_t find_at_depth_zero(const std::string& s, std::size_t from, char target) {
  int depth = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (c == target && depth == 0) return i;
    if (c == '(') ++depth;
    if (c == ')') --depth;
  }
  return std::string::npos;
}

// Commas and colons inside parentheses do not split: "a:(1,2):x,b" gives the tag a with arguments
// (1,2) and x, then the tag b.
void parse_into(const std::string& s, cell_tag_table& table) {
  std::size_t pos = 0;
  for (std::size_t tag = 0; tag < 4; ++tag) {
    const std::size_t comma = find_at_depth_zero(s, pos + 1, ',');
    const std::size_t tag_end = comma == std::string::npos ? s.size() : comma;
    std::size_t part = 0;
    while (true) {
      while (pos < s.size() && s[pos] == '\n') ++pos;
      const std::size_t colon = find_at_depth_zero(s, pos, ':');
      // The search runs to the end of the string, so a colon past tag_end belongs to a later tag.
      if (colon != std::string::npos && colon < tag_end) {
        table[tag][part] = qstring::intern(std::string_view(s).substr(pos, colon - pos));
        // Parts after the fourth are ignored; "a:b:c:d:e" loses e.
        if (++part == 4) break;
        pos = colon + 1;
        continue;
      }
      const std::size_t start = std::min(pos, tag_end);
      table[tag][part] = qstring::intern(std::string_view(s).substr(start, tag_end - start));
      break;
    }
    if (comma == std::string::npos) return;
    pos = comma + 1;
  }
}

std::unordered_map<qstring, std::unique_ptr<cell_tag_table>>& tag_cache() {
  static std::unordered_map<qstring, std::unique_ptr<cell_tag_table>> cache;
  return cache;
}

}  // namespace

const cell_tag_table& parse_cell_tags(const qstring& tag_string) {
  auto& slot = tag_cache()[tag_string];
  if (!slot) slot = std::make_unique<cell_tag_table>();
  // An empty first name marks a table as not yet parsed.
  if ((*slot)[0][0].empty() && !tag_string.empty()) parse_into(tag_string.text(), *slot);
  return *slot;
}

}  // namespace fenmoor::tallow
