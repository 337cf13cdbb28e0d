/*
 * Keeps the table of achievement definitions, turns progress reports into stored values and draws
 * the box that announces a reached goal. Script blocks fill the table through
 * register_achievement, while progress stays in the persistent store and is read afresh for each
 * report. update_achievement picks the arithmetic from the definition's kind, writes a changed
 * value, then compares progress before and after to decide on an overlay. The overlay carries the
 * achievement's name, and render looks the definition up again. Scripts must define an achievement
 * before progress is reported, or the report counts under the default kind and goal.
 */
#include "tallow1/interaction/achievements.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include <boost/unordered_map.hpp>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/token_scanner.hpp"
#include "glasswing/bitmap_file.hpp"
#include "glasswing/color_matrix.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "quillon/value.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/box.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<achievement_overlay> achievement_overlay_class("fenmoor::tallow::achievement_overlay");

struct table_data {
  // Node based, so the references that find and register_achievement hand out stay good while
  // other names are added.
  boost::unordered_map<qstring, achievement_definition> definitions;
  std::vector<qstring> order;
};

// Never destroyed: definitions hold bitmaps that must not be released after the renderer is gone.
table_data& table() {
  static auto* t = new table_data();
  return *t;
}

bool show_flag = true;

// The achievements window builds the same key by itself when it resets an achievement, so the
// prefix must stay equal in both places.
qstring store_name(const qstring& name) { return qstring(std::string("achievement_") + name.c_str()); }

// "bitmaps/achievements/<name>[_un]", falling back to the "default" pictures, then to nothing.
glasswing::bitmap load_icon(std::string name, bool locked) {
  fs::path folder = fs::project_path();
  folder /= "bitmaps";
  folder /= "achievements";
  for (;;) {
    try {
      return glasswing::bitmap::from_image(glasswing::load_bitmap(locked ? name + "_un" : name, folder));
    } catch (const file_not_found&) {
      // The second round asks for "default" with the same locked suffix, and a miss there ends the
      // loop. Errors other than a missing file go to the caller.
      if (name == "default") return glasswing::bitmap();
      name = "default";
    }
  }
}

// Adjacent double-quoted strings, joined.
std::string read_strings(token_scanner& scanner) {
  std::string text = scanner.expect_string().c_str();
  while (!scanner.at_end() && scanner.peek().kind == token_kind::string) text += scanner.expect_string().c_str();
  return text;
}

}  // namespace

// ---- the table ----

achievement_definition& achievement_table::find(const qstring& name) { return table().definitions[name]; }

const std::vector<qstring>& achievement_table::names() { return table().order; }

void achievement_table::reset_for_testing() {
  // References handed out by find are dead after this.
  table().definitions.clear();
  table().order.clear();
}

achievement_definition& register_achievement(const qstring& name) {
  achievement_definition& d = achievement_table::find(name);
  // The name doubles as the mark of a registered entry. One that a lookup made earlier still has
  // it empty, so its first registration is noticed and it is listed once.
  if (d.name != name) {
    d.name = name;
    table().order.push_back(name);
    d.icon = load_icon(name.c_str(), false);
    d.locked_icon = load_icon(name.c_str(), true);
  }
  return d;
}

achievement_definition& read_achievement_block(token_scanner& scanner) {
  achievement_definition& d = register_achievement(scanner.expect_word());
  scanner.expect_symbol("{");
  // Stopping at the end of the text as well lets the expect_symbol below report the missing brace.
  while (!scanner.at_end() && !scanner.peek_is("}")) {
    const qstring word = scanner.expect_word();
    const std::string w = word.c_str();
    if (w == "name" || w == "description") {
      scanner.expect_symbol("=");
      // Translatable: the key is looked up in the string tables when shown.
      istring text(read_strings(scanner).c_str());
      (w == "name" ? d.title : d.description) = text;
    } else if (w == "hidden") {
      d.hidden = true;
    } else if (w == "goal") {
      scanner.expect_symbol("=");
      // Read in 64 bits so that the range can be checked before narrowing: 3000000000 fails here
      // instead of wrapping to a negative goal.
      const std::int64_t goal = scanner.read_int();
      if (goal < std::numeric_limits<std::int32_t>::min()) scanner.fail("Negative integer out of range.");
      if (goal > std::numeric_limits<std::int32_t>::max()) scanner.fail("Positive integer out of range.");
      d.goal = static_cast<std::int32_t>(goal);
    } else if (w == "progress") {
      scanner.expect_symbol("=");
      // A word that is none of the three leaves the kind as it was.
      const std::string kind = scanner.expect_word().c_str();
      if (kind == "discrete")
        d.kind = achievement_discrete;
      else if (kind == "cumulative")
        d.kind = achievement_cumulative;
      else if (kind == "best")
        d.kind = achievement_best;
    }
    scanner.expect_symbol(";");
  }
  scanner.expect_symbol("}");
  return d;
}

// ---- values ----

namespace {

// The stored value of the achievement of that name; a non-integer or an unreadable store counts as 0.
std::int32_t stored_value(const qstring& name) {
  try {
    const quillon::value v = persistent_data::get(store_name(name), quillon::value(std::int32_t{0}));
    return v.is_int() ? v.to_int() : 0;
  } catch (const data_error&) {
    return 0;
  }
}

}  // namespace

std::int32_t achievement_value(const achievement_definition& definition) { return stored_value(definition.name); }

std::int32_t achievement_progress(const achievement_definition& definition, std::int32_t value) {
  // std::popcount takes unsigned types only, hence the cast. A stored 22 (binary 10110) means 3
  // steps done.
  if (definition.kind == achievement_discrete) return std::popcount(static_cast<std::uint32_t>(value));
  return value;
}

void update_achievement(const qstring& name, std::int32_t value) {
  achievement_definition& d = achievement_table::find(name);
  // Keyed by the reported name: a definition no script made has an empty name, and keying by it
  // would make every undefined achievement share one stored value.
  const std::int32_t old_value = stored_value(name);
  std::int32_t new_value = old_value;
  // The progress before this report, in the same measure as the goal; the discrete case replaces
  // it with the number of set bits.
  std::int32_t count = old_value;
  switch (d.kind) {
    case achievement_discrete:
      count = std::popcount(static_cast<std::uint32_t>(old_value));
      if (value == -1) {
        new_value = old_value | 1;
      } else if (value >= 0 && value <= 30) {
        // Setting a bit again changes nothing, so a repeated step is not counted twice: with 3
        // stored, step 2 gives 7 while step 1 leaves 3.
        new_value = old_value | (std::int32_t{1} << value);
      } else {
        log(log_level::err, "Updating discrete-type achievement with out-of-range value %s.",
            static_cast<std::uint32_t>(value));
      }
      break;
    case achievement_cumulative: {
      // -1 stands for the ordinary step here, so it adds 1; -2 and below do lower the sum.
      if (value == -1)
        value = 1;
      else if (value == 0)
        log_warning("Updating cumulative-type achievement with value 0.");
      // Saturates instead of wrapping: a sum past the int range must not turn negative.
      const std::int64_t sum = std::int64_t{old_value} + value;
      new_value = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                     std::numeric_limits<std::int32_t>::max()));
      break;
    }
    case achievement_best:
      if (value == -1) value = 0;
      if (value == 0) log_warning("Updating best-type achievement with value 0.");
      // A worse result leaves the stored one: 40 after 55 stays 55 and the report ends below
      // without a write.
      new_value = std::max(old_value, value);
      break;
    default:
      break;
  }
  log(log_level::dbg, "New achievement value = %s", static_cast<std::uint32_t>(new_value));
  // Also the way out for a refused discrete step, since new_value started as old_value.
  if (new_value == old_value) return;
  try {
    persistent_data::set(store_name(name), quillon::value(new_value));
  } catch (const data_error&) {
    // An unusable store must not abort the game code that reported progress.
    log_current_exception();
    return;
  }
  // Only the report that crosses the goal announces it. With a cumulative goal of 10, going from 9
  // to 10 passes both tests; going from 10 to 11 stops here.
  if (count >= d.goal) return;
  if (achievement_progress(d, stored_value(name)) < d.goal) return;
  if (!achievements_shown()) return;
  log_debug("Achievement unlocked!");
  gc_ptr<achievement_overlay> o = gc_new<achievement_overlay>();
  o->achievement_id = name;
  o->anchor = {-1, -1};
  o->pos = {0, 0};
  o->ticks = 0;
  o->lifetime = 1024;
  // Matches the bitmap that render makes at two pixels to the unit.
  o->scale = boost::rational<int>(1, 2);
  show_overlay(o);
}

// Writing through the reference changes just the remembered copy; the next achievements_shown
// replaces it with the setting.
bool& achievements_show_flag() { return show_flag; }

bool achievements_shown() {
  show_flag = config::get_bool("achievements.show", true);
  return show_flag;
}

// ---- the announcement ----

achievement_overlay::achievement_overlay(deserializer& in) : overlay(in) {
  in.field(qstring("achievement_id"), achievement_id);
}

achievement_overlay::~achievement_overlay() = default;

void achievement_overlay::serialize(serializer& out) const {
  overlay::serialize(out);
  out.field(qstring("achievement_id"), achievement_id);
}

void achievement_overlay::render() {
  const achievement_definition& d = achievement_table::find(achievement_id);
  text_block title(d.title, normal_text_format(true, 0xFFFFFF), false, {464, 32});
  title.visible_chars = -1;
  const vector<int, 2> text_size = title.size();
  // 40 units in front of the title and 8 behind it.
  const int w = text_size.x + 48;
  bitmap = glasswing::bitmap(2 * w, 96);
  glasswing::draw_context context(bitmap);
  context.scale2();
  context.fill(0x00000000u, glasswing::blend_over);  // opaque black
  // Each bar clips its own copy of the context, so the clips do not add up and the later drawing
  // is not cut.
  auto bar = [&](int x, int y, int bw, int bh) {
    glasswing::draw_context c = context;
    c.clip(box<int, 2>::from_position_size({x, y}, {bw, bh}));
    c.fill(glasswing::opaque_white, glasswing::blend_over);
  };
  if (w > 2) {
    // Each bar leaves one corner to its neighbour, so no border unit is filled twice. With w = 100
    // the top covers x 0 to 98, the right side y 0 to 46, the bottom x 1 to 99 and the left side y
    // 1 to 47.
    bar(0, 0, w - 1, 1);
    bar(1, 47, w - 1, 1);
    bar(0, 1, 1, 47);
    bar(w - 1, 0, 1, 47);
  } else {
    bar(0, 0, w, 48);
  }
  context.translate(vector<int, 2>{8, 8});
  {
    // The icon at its own pixel size: one unit is two pixels here.
    glasswing::draw_context c = context;
    c.scale(boost::rational<int>(1, 2));
    c.draw(d.icon, glasswing::blend_over);
  }
  // Counted from the icon's corner at (8, 8), this puts the title's middle at y 24, half of 48. A
  // title 20 units high gets 16 - 10 = 6 and runs from y 14 to 34.
  context.translate(vector<int, 2>{32, 16 - text_size.y / 2});
  title.draw(context);
}

}  // namespace fenmoor::tallow
