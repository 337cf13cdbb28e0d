/*
 * Loads hint texts, picks one per start and paints the loading frames. read_startup_hints fills
 * the shared startup_hints lists and has to run before the first stage 1 frame, because that frame
 * makes its choice from them. The choice goes from the stored counter through select_startup_hint
 * to a rendered bitmap, which the caller's loading_screen keeps, so later frames redraw it without
 * choosing again.
 */
#include "tallow1/interaction/loading_screen.hpp"

#include <climits>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "glasswing/bitmap_file.hpp"
#include "glasswing/display.hpp"
#include "glasswing/draw_context.hpp"
#include "quillon/error.hpp"
#include "tallow1/interaction/input_labels.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/error.hpp"
#include "util/fs/project_path.hpp"
#include "util/i18n/string_table.hpp"
#include "util/log.hpp"
#include "util_managed/persistent_data.hpp"
#include "util/predefined_names.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {

startup_hint_lists startup_hints;

namespace {

// Has static lifetime, so hint_at can return a reference to it when an index misses.
const std::string no_hint;

// Entry i of a list, or the empty text when the list does not have it.
const std::string& hint_at(const std::vector<std::string>& list, std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= list.size()) return no_hint;
  return list[static_cast<std::size_t>(i)];
}

// fenmoor::random of a list's size; never asked of an empty list (random(0) is the raw draw).
std::int64_t random_index(const std::vector<std::string>& list) {
  // For an empty list, index 0 makes hint_at return the empty text.
  if (list.empty()) return 0;
  return static_cast<std::int64_t>(random(static_cast<std::uint32_t>(list.size())));
}

// floor(v / 2) for each component.
int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

void parse_startup_hints(std::string_view text, startup_hint_lists& lists, const std::string& file_name) {
  lexer_options options;
  options.hash_comments = true;
  options.slash_comments = true;
  options.brace_strings = false;
  const token_list tokens = tokenize(text, qstring(file_name), options);
  token_scanner scanner(tokens);
  while (!scanner.at_end()) {
    scanner.expect_keyword("startup_hint");
    const std::int64_t category = scanner.read_int();
    std::string hint = scanner.expect_string().text();
    if (!scanner.peek_is(";")) hint += scanner.expect_string().text();
    scanner.skip();
    if (category >= 0 && category < startup_hint_categories)
      lists[static_cast<std::size_t>(category)].push_back(std::move(hint));
  }
}

void read_startup_hints() {
  const qstring language = current_language();
  std::string text;
  std::string name = "startup_hints/" + language.text() + ".txt";
  // Falling back is limited to a missing file; a parse error is raised outside this block and
  // reaches the caller. When English itself is missing there is nothing left to try, so the
  // exception goes on.
  try {
    text = fs::read_project_file(name);
  } catch (const file_not_found&) {
    // A language the game has no hints for shows the English ones.
    if (language == qstring::predefined(pn::en)) throw;
    log_error("No start-up hints for the language '%s'; using English.", language);
    name = "startup_hints/en.txt";
    text = fs::read_project_file(name);
  }
  // A failure names the file that was read, for whoever mends it.
  parse_startup_hints(text, startup_hints, name);
}

// Worked example with sizes c0 = 10, c1 = 2, c2 = 1: n = 0 to 9 walk category 0. After that even
// offsets k repeat category 0, so n = 12 gives its entry 1, and odd offsets go to the others: n =
// 11 and 13 give category 1 entries 0 and 1, n = 19 gives category 2 entry 0, and n = 25 gives a
// random pick.
std::string select_startup_hint(const startup_hint_lists& lists, std::int64_t n) {
  const auto count = [&](int k) { return static_cast<std::int64_t>(lists[static_cast<std::size_t>(k)].size()); };
  const std::int64_t c0 = count(0), c1 = count(1), c2 = count(2);
  // Also keeps the modulo by c0 below from dividing by zero.
  if (c0 == 0) return no_hint;
  if (n < 0) n = 0;
  if (n < c0) return hint_at(lists[0], n);
  const std::int64_t k = n - c0;
  const std::int64_t h = k / 2;
  if (k % 2 == 0) return hint_at(lists[0], h % c0);
  if (h < c1) return hint_at(lists[1], h);
  const std::int64_t m = h - c1;
  if (m % 3 != 2) return c1 == 0 ? no_hint : hint_at(lists[1], (m / 2) % c1);
  // The extra slot in c2 + 1 is the turn for a random pick. It also keeps the divisor above zero
  // when category 2 is empty, and then each of these turns is random.
  const std::int64_t j = (m / 3) % (c2 + 1);
  if (j < c2) return hint_at(lists[2], j);
  // From n = 666 on, one random turn in 666 on average takes category 4; before that the short
  // circuit skips the extra draw.
  if (n > 665 && random(666) == 0) return hint_at(lists[4], random_index(lists[4]));
  return hint_at(lists[3], random_index(lists[3]));
}

std::string choose_startup_hint() {
  if (startup_hints[0].empty()) return no_hint;
  const qstring counter_name("next_hint_id");
  std::int32_t n = 0;
  try {
    // A new store has no counter yet: that is the first start, counted from 0 without a word.
    n = persistent_data::get(counter_name, quillon::value(std::int32_t{0})).to_int();
  } catch (const quillon::error& e) {
    // A counter that is not an integer.
    log_error_diagnostics(e);
    // The store below then writes 1, which replaces the unusable value.
    n = 0;
  }
  // A counter that cannot be stored only repeats a hint on the next start; the game still starts.
  try {
    // The counter stays at INT32_MAX once it gets there, since adding 1 would overflow a signed
    // integer.
    persistent_data::set(counter_name, quillon::value(n < INT32_MAX ? n + 1 : n));
  } catch (const error& e) {
    log_error_diagnostics(e);
  }
  return select_startup_hint(startup_hints, n);
}

glasswing::bitmap startup_hint_image(const std::string& hint_text) {
  std::string shown = hint_text;
  // Tags are replaced before the layout because the labels' lengths decide where the lines break.
  input_sys::replace_action_tags(shown);
  text_layout::laid_out_text laid_out(shown, normal_text_format(false, 0xFFFFFF), vector<int, 2>{512, 0});
  return laid_out.render(qstring(), false);
}

void show_loading_screen(loading_screen& screen, int stage) {
  glasswing::draw_context context = glasswing::current_draw_context();
  context.fill_black();
  if (screen.loading_image.empty())
    screen.loading_image =
        glasswing::bitmap::from_image(glasswing::load_bitmap_or_nothing("bitmaps/loading", fs::project_path()));

  const box<int, 2> clip = context.clip_box();
  const vector<int, 2> centre{clip.min.x + floor_half(clip.max.x - clip.min.x),
                              clip.min.y + floor_half(clip.max.y - clip.min.y)};
  const vector<int, 2> image_size = screen.loading_image.size();
  {
    // Translating a copy leaves the original context unmoved for the hint below.
    glasswing::draw_context c = context;
    c.translate(vector<int, 2>{centre.x - floor_half(image_size.x), centre.y - floor_half(image_size.y)});
    c.draw(screen.loading_image);
  }

  if (stage == 1) {
    if (!screen.hint_chosen) {
      // Set before the choice, so an empty hint or an exception does not make a later frame choose
      // again and advance the counter a second time.
      screen.hint_chosen = true;
      const std::string hint = choose_startup_hint();
      if (!hint.empty()) screen.hint_image = startup_hint_image(hint);
    }
    if (!screen.hint_image.empty()) {
      const vector<int, 2> hint_size = screen.hint_image.size();
      glasswing::draw_context c = context;
      // With the clip box ending at y = 480 and a hint 40 high, the top lands at 424.
      c.translate(vector<int, 2>{centre.x - floor_half(hint_size.x), clip.max.y - hint_size.y - 16});
      c.draw(screen.hint_image);
    }
  }
  glasswing::present_frame();
}

}  // namespace fenmoor::tallow
