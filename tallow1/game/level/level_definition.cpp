/*
 * Reads one level definition from a token scanner and writes each statement straight into the
 * registered level objects. The header is resolved first into a list of levels, created on demand
 * in the shared registry, and that list is passed to the reader of each kind of statement. A
 * statement's text is parsed once and its result then stored in every listed level. Each reader
 * consumes its own closing token, so the loop that called it resumes at the next statement.
 */
#include "tallow1/game/level/level_definition.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/script/expression_parser.hpp"
#include "tallow1/game/level/level.hpp"

namespace fenmoor::tallow {

namespace {

// True at the end of a body: a "}" (consumed), or the end of a block the scanner is limited to
// (not consumed). The end of the text itself is an error: the body was cut off.
bool at_block_end(token_scanner& in) {
  if (in.peek_is("}")) {
    in.skip();
    return true;
  }
  if (in.at_end()) {
    if (!in.current()) in.expect_symbol("}");
    return true;
  }
  return false;
}

// The value arrives in 64 bits so that it can be tested before narrowing: 2147483648 is refused
// here instead of wrapping to a negative number.
std::int32_t to_int32(token_scanner& in, std::int64_t v) {
  if (v > INT32_MAX) in.fail("Positive integer out of range.");
  if (v < INT32_MIN) in.fail("Negative integer out of range.");
  return static_cast<std::int32_t>(v);
}

// 1 - r, refused when it does not fit in 32 bits.
scroll_ratio one_minus(token_scanner& in, const scroll_ratio& r) {
  // The subtraction runs in 64 bits because it can leave the 32-bit range: for -2147483648/1 it
  // gives 2147483649, which to_int32 refuses. A written 1/4 becomes (4 - 1)/4 = 3/4.
  const std::int64_t den = r.denominator();
  return scroll_ratio(to_int32(in, den - static_cast<std::int64_t>(r.numerator())), static_cast<std::int32_t>(den));
}

background_layer read_layer(token_scanner& in) {
  background_layer layer(resource_handle<tile_map_t>(level_resource_cache(), in.expect_word()));
  in.expect_symbol("{");
  while (!at_block_end(in)) {
    const qstring word = in.expect_word();
    const std::string& w = word.text();
    if (w == "lit") {
      layer.flags |= layer_flags::lit;
    } else if (w == "offset") {
      in.expect_symbol("=");
      layer.offset.x = to_int32(in, in.read_int());
      in.expect_symbol(",");
      layer.offset.y = to_int32(in, in.read_int());
    } else if (w == "scroll") {
      in.expect_symbol("=");
      const auto [x, y] = read_rational_pair(in);
      layer.scroll = {one_minus(in, x), one_minus(in, y)};
    } else if (w == "auto_scroll") {
      in.expect_symbol("=");
      const auto [x, y] = read_rational_pair(in);
      layer.auto_scroll = {x, y};
    } else if (w == "repeat") {
      in.expect_symbol("=");
      const std::string how = in.expect_word().text();
      const std::uint8_t both = layer_flags::repeat_x | layer_flags::repeat_y;
      // Starts from the bits already set, so an unknown word writes them back unchanged.
      std::uint8_t repeat = layer.flags & both;
      if (how == "none") repeat = 0;
      else if (how == "x") repeat = layer_flags::repeat_x;
      else if (how == "y") repeat = layer_flags::repeat_y;
      else if (how == "both") repeat = both;
      // Replaces just the two repeat bits and keeps lit: flags 0x07 with "x" give (0x07 & ~0x06) |
      // 0x02 = 0x03.
      layer.flags = static_cast<std::uint8_t>((layer.flags & ~both) | repeat);
    } else if (w == "alpha") {
      in.expect_symbol("=");
      layer.alpha = parse_expression(in);
    } else if (w == "color") {
      in.expect_symbol("=");
      layer.color = parse_expression(in);
    } else {
      in.fail("Error parsing background layer.");
    }
    // Shared by all layer statements, so the bare word "lit" needs its semicolon too.
    in.expect_symbol(";");
  }
  return layer;
}

void read_zone(token_scanner& in, const std::vector<gc_ptr<level>>& levels) {
  std::vector<qstring> names{in.expect_word()};
  while (in.peek_is(",")) {
    in.skip();
    // The dots arrive as separate tokens, so a sub-zone's name is joined again here and serves as
    // one key of the zone table.
    std::string dotted = in.expect_word().text();
    while (in.peek_is(".")) {
      in.skip();
      dotted += "." + in.expect_word().text();
    }
    names.emplace_back(dotted);
  }

  if (in.peek_is(":")) {
    in.skip();
    const qstring base = in.expect_word();
    // Each level copies from its own table, and the copy replaces whatever the zone held before. A
    // base the level lacks is created there as a default record. Later changes to the base do not
    // reach the copy.
    for (const gc_ptr<level>& l : levels) {
      for (const qstring& z : names) {
        const zone_info copy = l->zones[base];  // whole, before inserting Z can move it
        l->zones[z] = copy;
      }
    }
  }
  // Must follow the copying, which brings the base's name along. Without a base, this is where a
  // new zone's record is created.
  for (const gc_ptr<level>& l : levels)
    for (const qstring& z : names) l->zones[z].name = z;

  if (!in.peek_is("{")) {
    in.expect_symbol(";");
    return;
  }
  in.skip();
  while (!at_block_end(in)) {
    const qstring word = in.expect_word();
    const std::string& w = word.text();
    if (w == "on") {
      std::vector<qstring> events{in.expect_word()};
      while (in.peek_is(",")) {
        in.skip();
        events.push_back(in.expect_word());
      }
      // Parsed once, before the loops, since the scanner can't go back over the block. The
      // assignment replaces a chain the event already had, including one copied from the base.
      const gc_ptr<action> chain = parse_action_block(in);
      for (const gc_ptr<level>& l : levels)
        for (const qstring& z : names)
          for (const qstring& e : events) l->zones[z].event_table.handlers[e].chain = chain;
    } else if (w == "background" || w == "foreground") {
      // Layers are appended, so they keep the order of the text and follow those copied from the
      // base. The layer's own "}" ends the statement, with no semicolon.
      const background_layer layer = read_layer(in);
      for (const gc_ptr<level>& l : levels) {
        for (const qstring& z : names) {
          zone_info& info = l->zones[z];
          (w == "background" ? info.backgrounds : info.foregrounds).push_back(layer);
        }
      }
    } else {
      // Every other word is taken as a property name. A repeated one overwrites the earlier value,
      // whether a constructor default such as "lighting" or one copied from the base.
      in.expect_symbol("=");
      const expression value = parse_expression(in);
      in.expect_symbol(";");
      for (const gc_ptr<level>& l : levels)
        for (const qstring& z : names) l->zones[z].properties.insert_or_assign(word, value);
    }
  }
}

void read_code(token_scanner& in, const std::vector<gc_ptr<level>>& levels) {
  const qstring tag = in.expect_word();
  std::vector<event_table*> tables;
  // try_emplace keeps a table that is already there, so a second block for the same tag adds to
  // the first.
  for (const gc_ptr<level>& l : levels) l->tag_event_tables.try_emplace(tag);
  // Pointers taken only after every entry exists: inserting may rehash the map.
  for (const gc_ptr<level>& l : levels) tables.push_back(&l->tag_event_tables[tag]);
  in.expect_symbol("{");
  while (!at_block_end(in)) {
    if (!in.peek_word("on")) in.fail("Unexpected token");
    in.skip();
    parse_event_handler(in, tables);
  }
}

std::vector<gc_ptr<level>> read_header(token_scanner& in) {
  std::vector<gc_ptr<level>> levels;
  for (;;) {
    std::vector<std::string> names{in.expect_word().text()};
    while (in.peek_is("?")) {
      in.skip();
      std::string suffix;
      if (!in.at_end() && in.peek().kind == token_kind::word) suffix = in.expect_word().text();
      // Checked before the strings are built. Levels from earlier names in the list count too: 243
      // names expand to 729 and pass on their own, but with one level already listed the sum is
      // 730 and is refused.
      if (names.size() * 3 + levels.size() > max_level_names) in.fail("Too many level names");
      std::vector<std::string> expanded;
      expanded.reserve(names.size() * 3);
      // The newest digit varies fastest: "a?b?" gives a0b, a1b, a2b, then a0b0, a0b1, a0b2, a1b0
      // and so on.
      for (const std::string& n : names)
        for (const char digit : {'0', '1', '2'}) expanded.push_back(n + digit + suffix);
      names = std::move(expanded);
    }
    for (const std::string& n : names) {
      const qstring name(n);
      static_gc_ptr<level>& slot = level_registry()[name];
      // Tests the pointer, not the key, because a slot can exist and be empty. A level already
      // defined is reused, so a second definition of it adds to the first.
      if (!slot) gc_new<level>(name);  // registers itself in the slot
      levels.push_back(slot);
    }
    if (!in.peek_is(",")) break;
    in.skip();
  }
  return levels;
}

}  // namespace

void parse_level_definition(token_scanner& in) {
  const std::vector<gc_ptr<level>> levels = read_header(in);
  in.expect_symbol("{");
  while (!at_block_end(in)) {
    const qstring word = in.expect_word();
    const std::string& w = word.text();
    if (w == "map") {
      in.expect_symbol("=");
      const qstring map = in.expect_word();
      in.expect_symbol(";");
      for (const gc_ptr<level>& l : levels) l->map_name = map;
    } else if (w == "zone") {
      read_zone(in, levels);
    } else if (w == "code") {
      read_code(in, levels);
    } else if (w == "on") {
      std::vector<event_table*> tables;
      for (const gc_ptr<level>& l : levels) tables.push_back(&l->event_table);
      // The word "on" is already consumed, as in read_code, so the handler reader starts at the
      // same place for both kinds of table.
      parse_event_handler(in, tables);
    } else {
      in.fail("Unexpected token");
    }
  }
}

}  // namespace fenmoor::tallow
