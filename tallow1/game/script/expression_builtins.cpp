/*
 * Carries out the function calls of scene scripts: call_expression_builtin looks the name up in
 * one table and runs the small function found there, or hands the call on to the installed host.
 * Those functions read the arguments they require through arg, convert them and answer with a
 * script value, or with null when there is nothing to report. What they need from outside comes
 * from the host, the running level, the persistent store and two shell functions for the date and
 * application folders. Host and shell functions are looked up at call time, so they can be
 * installed before or after install_expression_builtins.
 */
#include "tallow1/game/script/expression_builtins.hpp"

#include "tallow1/game/entity/character.hpp"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "quillon/environment.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "quillon/list.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/i18n/istring.hpp"
#include "util/i18n/string_table.hpp"
#include "util/log.hpp"
#include "util_managed/persistent_data.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {

using quillon::argument_list;
using quillon::value;

// --- hosts ------------------------------------------------------------------------------------

builtin_host::~builtin_host() = default;

basic_builtin_host::basic_builtin_host() = default;
basic_builtin_host::~basic_builtin_host() = default;

bool basic_builtin_host::is_character(const entity& e) const { return dynamic_cast<const character*>(&e) != nullptr; }

// The pointer form of dynamic_cast gives null for an entity that is not a character, so such an
// entity yields 0 here instead of an exception.
int basic_builtin_host::gain_item(entity& e, const qstring& item, int count) {
  character* c = dynamic_cast<character*>(&e);
  return c ? c->gain_item(item, count) : 0;
}

int basic_builtin_host::item_count(const entity& e, const qstring& item) const {
  const character* c = dynamic_cast<const character*>(&e);
  return c ? c->item_count(item) : 0;
}

// Nesting is counted: after two begins and one end the depth is 1 and the scene still counts as a
// cutscene. An end without a begin leaves the depth at 0, so that the next begin still brings it
// to 1.
void basic_builtin_host::end_cutscene() {
  if (depth > 0) --depth;
}

// Only records the request. A second call before the fields are read replaces the first, so the
// last level asked for wins.
void basic_builtin_host::enter_level(const qstring& level, const qstring& entry) {
  pending_level = level;
  pending_entry = entry;
}

value basic_builtin_host::zone_property(const qstring&) { return value(0); }

value basic_builtin_host::evaluate_script(const qstring& source) {
  // The local gc_ptr holds the context for the whole evaluation, since the script run below could
  // itself change what script_globals returns. The check covers both the context and its
  // environment because the call dereferences the two of them, and the data error is of the kind
  // the expression evaluator logs and turns into null.
  const gc_ptr<quillon::global_context> globals = script_globals();
  if (!globals || !globals->environment) FENMOOR_THROW(data_error("No scripting environment to evaluate in"));
  return quillon::evaluate_string(*globals->environment, globals, source);
}

value basic_builtin_host::call_function(const qstring& name, const argument_list&) {
  log(log_level::err, "Function does not exist: %s", name);
  return value(0);
}

namespace {

// None of the three pointers is owned or guarded by a lock. They are read afresh by each builtin
// that needs them, so a change takes effect with the next call.
builtin_host* installed_host = nullptr;
local_date_function installed_today = nullptr;
config_dir_function installed_config_dir = nullptr;

// The folder installed_config_dir gave for each application asked about; it belongs to the
// installed function and goes with it. Native folders only: the file-system path (with its mount
// nodes) is made per call, so nothing of the virtual file system outlives its shutdown in this table.
std::unordered_map<std::string, std::filesystem::path>& completed_folder_cache() {
  static std::unordered_map<std::string, std::filesystem::path> cache;
  return cache;
}

}  // namespace

// One object, built on first use and kept for the rest of the process. Its frame counter, cutscene
// depth and pending level therefore survive a period in which another host is installed.
basic_builtin_host& default_builtin_host() {
  static basic_builtin_host host;
  return host;
}

builtin_host& get_builtin_host() { return installed_host ? *installed_host : default_builtin_host(); }
void set_builtin_host(builtin_host* host) noexcept { installed_host = host; }

// Both functions are replaced together, so a caller that wants to change just one must pass the
// other again; a null in its place would uninstall it.
void set_shell_services(local_date_function today, config_dir_function config_dir) noexcept {
  installed_today = today;
  installed_config_dir = config_dir;
  completed_folder_cache().clear();
}

calendar_date current_date() {
  if (installed_today) return installed_today();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2 and
  // leaves as 2024 and 3. The day already starts at 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// --- calendar and colours ---------------------------------------------------------------------

int day_of_week(const calendar_date& date) {
  // Sakamoto's method over the Gregorian calendar.
  static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = date.year;
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year. For 29 February 2024, y is 2023 and the sum is 2023 + 505 - 20 + 5 + 3 + 29 =
  // 2545, whose remainder by 7 is 4, a Thursday.
  if (date.month < 3) --y;
  // Keeps the index into the twelve offsets in bounds when a caller passes a month outside 1 to
  // 12.
  const int month = std::clamp(date.month, 1, 12);
  const int d = (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + date.day) % 7;
  // The C++ remainder takes the sign of the dividend, so negative years can give -6 to -1; adding
  // 7 brings these back into 0 to 6.
  return d < 0 ? d + 7 : d;
}

bool is_easter(const calendar_date& date) {
  if (date.month == 3 && date.day >= 19 && date.day <= 21) return true;
  // The Western and the Orthodox Easter Sundays of 2016 to 2038, as year * 10000 + month * 100 + day.
  static const int known[] = {
      20160327, 20160501, 20170416, 20180401, 20180408, 20190421, 20190428, 20200412, 20200419, 20210404,
      20210502, 20220417, 20220424, 20230409, 20230416, 20240331, 20240505, 20250420, 20260405, 20260412,
      20270328, 20270502, 20280416, 20290401, 20290408, 20300421, 20300428, 20310413, 20320328, 20320502,
      20330417, 20330424, 20340409, 20350325, 20350429, 20360413, 20360420, 20370405, 20380425};
  // Inside these years the table alone decides, which is how both Easter dates are recognised: 5
  // May 2024 becomes 20240505 and is found. Outside them the formula below knows the Western date
  // only. Extending the range means adding both dates of each new year to the table.
  if (date.year >= 2016 && date.year <= 2038) {
    const int key = date.year * 10000 + date.month * 100 + date.day;
    return std::find(std::begin(known), std::end(known), key) != std::end(known);
  }
  // The formula relies on remainders that are not negative, which holds from year 0 on.
  if (date.year < 0) return false;
  // Western Easter Sunday, in integers.
  const int y = date.year;
  // Worked through for 2039: a = 6, b = 509, c = 21 and d = 15, so e starts as 138 % 30 = 18. The
  // next correction adds 28 to make 46, and the last one takes off 544 % 7 = 5, leaving 41. The
  // steps use integer division and each builds on the e before it, so their order matters.
  const int a = y % 19;
  const int b = y / 4;
  const int c = b / 25 + 1;
  const int d = 3 * c / 4;
  int e = (19 * a - (8 * c + 5) / 25 + d + 15) % 30;
  e += (29578 - a - 32 * e) / 1024;
  e -= ((y % 7) + b - d + e + 2) % 7;
  // Here e is a day counted from the start of March. Up to 31 it is a March day, since e / 32 is
  // 0; from 32 on it falls in April, so 41 becomes 10 April.
  const int month = 3 + e / 32;
  const int day = e - 31 * (e / 32);
  return date.month == month && date.day == day;
}

std::uint32_t mix_colors(std::uint32_t a, std::uint32_t b, int t) {
  // The clamp keeps both weights, t and 256 - t, from going negative before they are cast to
  // unsigned. At 0 the result is exactly a, at 256 exactly b.
  t = std::clamp(t, 0, 256);
  const auto channel = [&](int shift) {
    const std::uint32_t ca = (a >> shift) & 0xFF;
    const std::uint32_t cb = (b >> shift) & 0xFF;
    // The weights add up to 256, so the sum is at most 255 * 256 and the quotient fits its byte
    // again. Fractions are dropped: going from 0 to 255 with t = 64 gives 16320 / 256 = 63.
    return (cb * static_cast<std::uint32_t>(t) + ca * static_cast<std::uint32_t>(256 - t)) / 256;
  };
  // The top byte holds transparency, so it is inverted before mixing and inverted back at the end.
  // The rounding down then falls on the opacity: halfway between transparency 0 and 255, the
  // opacity is 127 and the stored byte 128, where mixing the bytes directly would give 127.
  const std::uint32_t opacity_a = 255 - ((a >> 24) & 0xFF);
  const std::uint32_t opacity_b = 255 - ((b >> 24) & 0xFF);
  const std::uint32_t opacity =
      (opacity_b * static_cast<std::uint32_t>(t) + opacity_a * static_cast<std::uint32_t>(256 - t)) / 256;
  return ((255 - opacity) << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// --- the builtins -----------------------------------------------------------------------------

namespace {

using builtin_fn = value (*)(const qstring& name, const argument_list& args);

// Argument i; a call that lacks it is a script author's slip that the evaluator does not absorb.
value arg(const qstring& name, const argument_list& args, std::size_t i) {
  // The count in the message is one more than the index, so a missing third argument (i = 2) reads
  // as "at least 3 arguments".
  if (i >= args.size())
    throw std::out_of_range("builtin " + name.text() + " needs at least " + std::to_string(i + 1) + " arguments");
  return args.positional()[i];
}

// The result can be null, and the callers test for that before they use the entity.
gc_ptr<entity> entity_arg(const qstring& name, const argument_list& args, std::size_t i) {
  return arg(name, args, i).to_ptr<entity>();
}

value make_list(quillon::list_object::element_vector items) { return value(quillon::list_object::make(std::move(items))); }

value extreme(const qstring& name, const argument_list& args, bool smallest) {
  // The first argument seeds the search, so a call with none throws instead of inventing a result.
  // Every argument is converted to an integer before it is compared.
  std::int32_t best = arg(name, args, 0).to_int();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::int32_t v = args.positional()[i].to_int();
    best = smallest ? std::min(best, v) : std::max(best, v);
  }
  return value(best);
}

// Raises a size of 0 to 1 so that the random source is never asked for a number out of nothing.
// Callers use the result as an index, so they must still check for an empty container themselves.
std::uint32_t draw(std::size_t n) { return fenmoor::random(static_cast<std::uint32_t>(std::max<std::size_t>(n, 1))); }

value b_min(const qstring& n, const argument_list& a) { return extreme(n, a, true); }
value b_max(const qstring& n, const argument_list& a) { return extreme(n, a, false); }

value b_abs(const qstring& n, const argument_list& a) {
  const std::int32_t v = arg(n, a, 0).to_int();
  // The smallest int has no positive counterpart and yields itself.
  return value(v < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v);
}

value b_list(const qstring&, const argument_list& a) {
  return make_list(quillon::list_object::element_vector(a.positional().begin(), a.positional().end()));
}

value b_vec(const qstring& n, const argument_list& a) {
  const std::int32_t x = arg(n, a, 0).to_int();
  const std::int32_t y = arg(n, a, 1).to_int();
  return value(vector<int, 2>{x, y});
}

value b_mix_colors(const qstring& n, const argument_list& a) {
  // Scripts hold colours as signed integers, so the casts carry the bit pattern across unchanged.
  // A colour with its top bit set appears negative in a script: 0x80FF0000 is -2130771968.
  const auto ca = static_cast<std::uint32_t>(arg(n, a, 0).to_int());
  const auto cb = static_cast<std::uint32_t>(arg(n, a, 1).to_int());
  return value(static_cast<std::int32_t>(mix_colors(ca, cb, arg(n, a, 2).to_int())));
}

value b_rand(const qstring& n, const argument_list& a) {
  // A limit of 0 or below is treated as 1, because a negative one would turn into a huge bound in
  // the cast to unsigned.
  const std::int32_t limit = arg(n, a, 0).to_int();
  return value(static_cast<std::int32_t>(fenmoor::random(static_cast<std::uint32_t>(std::max(limit, 1)))));
}

value b_random_choice(const qstring&, const argument_list& a) {
  // Must come before the draw, which would return an index even though there is no element to
  // take.
  if (a.empty()) return quillon::null_object();
  return a.positional()[draw(a.size())];
}

// Draws without replacement, either from the elements of a list or, when the first argument is a
// number, from 0 up to that number less one. The pool is a separate vector, so drawing does not
// shorten the script's list. Asking for more than the pool holds returns the whole pool in drawn
// order, and a count below 1 returns an empty list.
value b_rand_sample(const qstring& n, const argument_list& a) {
  const value source = arg(n, a, 0);
  quillon::list_object::element_vector pool;
  if (const gc_ptr<quillon::list_object> list = source.to_ptr<quillon::list_object>()) {
    pool = list->elements();
  } else {
    const std::int32_t count = source.to_int();
    for (std::int32_t i = 0; i < count; ++i) pool.push_back(value(i));
  }
  std::int32_t k = arg(n, a, 1).to_int();
  quillon::list_object::element_vector result;
  while (k >= 1 && !pool.empty()) {
    const std::size_t i = draw(pool.size());
    result.push_back(pool[i]);
    // Fills the gap with the last element, so that removal takes constant time; the pool's order
    // does not matter to a random draw. From 0, 1, 2, 3 with i = 1, the 1 is taken and 3 moves
    // into its place, leaving 0, 3, 2. The test avoids moving the last element onto itself.
    if (i + 1 != pool.size()) pool[i] = std::move(pool.back());
    pool.pop_back();
    --k;
  }
  return make_list(std::move(result));
}

value change_items(const qstring& n, const argument_list& a, bool gain) {
  const gc_ptr<entity> who = entity_arg(n, a, 0);
  builtin_host& host = get_builtin_host();
  // Comes before the item name is read, so a call on null or on something that is not a character
  // yields null even if its other arguments are absent.
  if (!who || !host.is_character(*who)) return quillon::null_object();
  const qstring item = arg(n, a, 1).to_qstring();
  // Without a third argument one item is moved. Losing is a gain of the negated count, so
  // lose_item with 2 passes -2 to the host, and a negative count there adds items.
  const std::int32_t count = a.size() > 2 ? a.positional()[2].to_int() : 1;
  // Negating the smallest int would overflow; it removes everything either way.
  const std::int32_t change = gain ? count : (count == INT32_MIN ? INT32_MAX : -count);
  return value(host.gain_item(*who, item, change));
}

value b_gain_item(const qstring& n, const argument_list& a) { return change_items(n, a, true); }
value b_lose_item(const qstring& n, const argument_list& a) { return change_items(n, a, false); }

value b_has_item(const qstring& n, const argument_list& a) {
  const gc_ptr<entity> who = entity_arg(n, a, 0);
  builtin_host& host = get_builtin_host();
  if (!who || !host.is_character(*who)) return value(false);
  // Yields the number held, not just true or false, so scripts can compare it as well as test it.
  return value(host.item_count(*who, arg(n, a, 1).to_qstring()));
}

value b_are_close(const qstring& n, const argument_list& a) {
  const gc_ptr<entity> first = entity_arg(n, a, 0);
  const gc_ptr<entity> second = entity_arg(n, a, 1);
  if (!first || !second || first->layer != second->layer) return value(false);
  // The difference is taken in 64 bits, because two positions far apart could overflow an int.
  const std::int64_t dx = static_cast<std::int64_t>(first->pos[0]) - second->pos[0];
  const std::int64_t dy = static_cast<std::int64_t>(first->pos[1]) - second->pos[1];
  // Each axis is tested by itself and the limit is included, so the area is a square: offsets of
  // 1024 on both axes are close, while 1025 on one axis alone is not.
  return value(dx >= -1024 && dx <= 1024 && dy >= -1024 && dy <= 1024);
}

value b_in_combat(const qstring&, const argument_list&) { return value(get_builtin_host().in_combat()); }
value b_music_is_finished(const qstring&, const argument_list&) {
  return value(get_builtin_host().music_is_finished());
}

value b_enter_level(const qstring& n, const argument_list& a) {
  // Both names are read before the host is called, so a call that lacks the entry throws without
  // having recorded a level.
  const qstring level = arg(n, a, 0).to_qstring();
  const qstring entry = arg(n, a, 1).to_qstring();
  get_builtin_host().enter_level(level, entry);
  return quillon::null_object();
}

value b_begin_cutscene(const qstring&, const argument_list&) {
  get_builtin_host().begin_cutscene();
  return quillon::null_object();
}
value b_end_cutscene(const qstring&, const argument_list&) {
  get_builtin_host().end_cutscene();
  return quillon::null_object();
}
value b_is_in_cutscene(const qstring&, const argument_list&) { return value(get_builtin_host().cutscene_depth() > 0); }
value b_get_game_frame(const qstring&, const argument_list&) { return value(get_builtin_host().game_frame()); }

value b_get_zone_phase(const qstring& n, const argument_list& a) {
  const qstring zone = arg(n, a, 0).to_qstring();
  const gc_ptr<level_state> level = current_running_level();
  if (!level) return value(0);
  const int phase = level->zone_phases[zone];
  // Phases above 256 are mirrored, so the script sees a value that rises to 256 and then falls
  // again: 300 gives 212 and 512 gives 0.
  return value(phase <= 256 ? phase : 512 - phase);
}

value b_get_zone_property(const qstring& n, const argument_list& a) {
  return get_builtin_host().zone_property(arg(n, a, 0).to_qstring());
}

value b_get_persistent(const qstring& n, const argument_list& a) {
  const qstring key = arg(n, a, 0).to_qstring();
  const value fallback = a.size() > 1 ? a.positional()[1] : quillon::null_object();
  return persistent_data::get(key, fallback);
}

value b_set_persistent(const qstring& n, const argument_list& a) {
  const qstring key = arg(n, a, 0).to_qstring();
  persistent_data::set(key, arg(n, a, 1));
  return quillon::null_object();
}

// The given value acts as a lower bound for the stored one, so the larger of the two is kept: with
// 5 stored, giving 3 keeps 5 and giving 8 stores 8. A stored value that tests false is replaced by
// the given one as it is, without conversion to an integer. The result is written back even when
// it has not changed.
value b_set_persistent_min(const qstring& n, const argument_list& a) {
  const qstring key = arg(n, a, 0).to_qstring();
  const value given = arg(n, a, 1);
  const value stored = persistent_data::get(key, quillon::null_object());
  const value result = !stored ? given : value(std::max(given.to_int(), stored.to_int()));
  persistent_data::set(key, result);
  return result;
}

value b_game_completed(const qstring& n, const argument_list& a) {
  auto& cache = completed_folder_cache();
  const std::string application = arg(n, a, 0).to_qstring().text();
  auto found = cache.find(application);
  if (found == cache.end()) {
    // Neither failure is put in the cache, so the same application is asked about again on the
    // next call and can succeed later.
    if (!installed_config_dir) return value(false);
    const std::filesystem::path folder = installed_config_dir(application);
    if (folder.empty()) return value(false);
    found = cache.emplace(application, folder).first;
  }
  // Only the folder is cached. The file is looked for on each call, so a game completed while this
  // one is running is noticed.
  return value((fs::native_path(found->second) / "completed.txt").exists());
}

value b_get_day(const qstring&, const argument_list&) { return value(current_date().day); }
value b_get_month(const qstring&, const argument_list&) { return value(current_date().month); }
value b_get_year(const qstring&, const argument_list&) { return value(current_date().year); }
value b_get_day_of_week(const qstring&, const argument_list&) { return value(day_of_week(current_date())); }
value b_is_halloween(const qstring&, const argument_list&) {
  // Taking the date once makes month and day come from the same reading, even when midnight passes
  // between the two tests.
  const calendar_date today = current_date();
  return value(today.month == 10 && today.day == 31);
}
value b_is_easter(const qstring&, const argument_list&) { return value(is_easter(current_date())); }

value b_log(const qstring& n, const argument_list& a) {
  // The first argument is the message and the others fill its arguments in order. They are kept as
  // translatable strings until the text is resolved against the string table below.
  istring text = arg(n, a, 0).to_istring();
  for (std::size_t i = 1; i < a.size(); ++i) text.add_argument(a.positional()[i].to_istring());
  // Without a catalogue (no data folder, as in tools and tests) the text shows untranslated.
  log(log_level::nfo, "[frame=%08d] %s", get_builtin_host().game_frame(), text(string_table_or_none()).text());
  return quillon::null_object();
}

value b_breakpoint(const qstring&, const argument_list&) { return quillon::null_object(); }

value b_eval(const qstring& n, const argument_list& a) {
  const qstring source = arg(n, a, 0).to_qstring();
  log_debug("In eval function...");
  value result = get_builtin_host().evaluate_script(source);
  // An invalid result is turned into the script null, so that the calling expression receives an
  // ordinary value.
  return result.is_invalid() ? quillon::null_object() : result;
}

value b_cheats_enabled(const qstring&, const argument_list&) { return value(get_builtin_host().cheats_enabled()); }
value b_game_is_demo(const qstring&, const argument_list&) { return value(true); }

// Whether the list (first argument) holds a value equal to the second argument.
value b_contains(const qstring& n, const argument_list& a) {
  const gc_ptr<quillon::list_object> list = arg(n, a, 0).to_non_null_ptr<quillon::list_object>();
  if (a.size() < 2) return value(false);
  const value& wanted = a.positional()[1];
  // A match means that neither value orders before the other, so the search rests on the ordering
  // of script values alone and stops at the first match.
  for (const value& item : list->elements()) {
    if (!(item < wanted) && !(wanted < item)) return value(true);
  }
  return value(false);
}

// The single register of builtins, built on first use and constant afterwards. Dispatch and
// expression_builtin_names both read it, so one new entry makes a function callable and listed.
const std::unordered_map<qstring, builtin_fn>& builtin_table() {
  static const std::unordered_map<qstring, builtin_fn> table = {
      {qstring("min"), b_min},
      {qstring("max"), b_max},
      {qstring("abs"), b_abs},
      {qstring("list"), b_list},
      {qstring("vec"), b_vec},
      {qstring("mix_colors"), b_mix_colors},
      {qstring("rand"), b_rand},
      {qstring("random_choice"), b_random_choice},
      {qstring("rand_sample"), b_rand_sample},
      {qstring("gain_item"), b_gain_item},
      {qstring("lose_item"), b_lose_item},
      {qstring("has_item"), b_has_item},
      {qstring("are_close"), b_are_close},
      {qstring("in_combat"), b_in_combat},
      {qstring("music_is_finished"), b_music_is_finished},
      {qstring("enter_level"), b_enter_level},
      {qstring("begin_cutscene"), b_begin_cutscene},
      {qstring("end_cutscene"), b_end_cutscene},
      {qstring("is_in_cutscene"), b_is_in_cutscene},
      {qstring("get_game_frame"), b_get_game_frame},
      {qstring("get_zone_phase"), b_get_zone_phase},
      {qstring("get_zone_property"), b_get_zone_property},
      {qstring("get_persistent"), b_get_persistent},
      {qstring("set_persistent"), b_set_persistent},
      {qstring("set_persistent_min"), b_set_persistent_min},
      {qstring("game_completed"), b_game_completed},
      {qstring("get_day"), b_get_day},
      {qstring("get_month"), b_get_month},
      {qstring("get_year"), b_get_year},
      {qstring("get_day_of_week"), b_get_day_of_week},
      {qstring("is_halloween"), b_is_halloween},
      {qstring("is_easter"), b_is_easter},
      {qstring("log"), b_log},
      {qstring("breakpoint"), b_breakpoint},
      {qstring("eval"), b_eval},
      {qstring("cheats_enabled"), b_cheats_enabled},
      {qstring("game_is_demo"), b_game_is_demo},
      {qstring("contains"), b_contains},
  };
  return table;
}

}  // namespace

// The table is searched first, so a game function that shares a builtin's name is not reached from
// here. The name is passed along because the builtins use it in their messages about missing
// arguments.
value call_expression_builtin(const qstring& name, const argument_list& args) {
  const auto& table = builtin_table();
  const auto found = table.find(name);
  if (found != table.end()) return found->second(name, args);
  return get_builtin_host().call_function(name, args);
}

std::vector<qstring> expression_builtin_names() {
  std::vector<qstring> names;
  for (const auto& [name, fn] : builtin_table()) names.push_back(name);
  return names;
}

// Replaces whichever handler was set before. It has to run before scripts evaluate calls, which
// until then fail as unknown functions.
void install_expression_builtins() noexcept { set_builtin_handler(&call_expression_builtin); }

}  // namespace fenmoor::tallow
