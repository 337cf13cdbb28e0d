/*
 * Two small phone apps that keep their result in a game variable and hold display data themselves.
 * The namespace-scope registrations run at static initialisation and tie class and app names to
 * their types and create functions. Constructors build the texts or rows, update reads the keys
 * and writes the variable, and draw shows what is cached. The number app must therefore call
 * refresh after changing its variable, while the ringtone icon is decided at drawing time.
 */
#include "game_specific/phone/toy_apps.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "audio/sound.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/script_registries.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<number_incrementor_app> number_class("::fenmoor::tallow::number_incrementor_app");
const serializable_class_for<ringtone_app> ringtone_class("::fenmoor::tallow::ringtone_app");
const app_registration number_registration("number_incrementor", "Number Incrementor", &number_incrementor_app::create);
const app_registration ringtone_registration("ringtone", "Select Ringtone", &ringtone_app::create);

constexpr int beast = 666;
constexpr int beast_colour = 0xff1b00;

// Clearing the lowest set bit leaves 0 for a power of two: 32 & 31 is 0, but 24 & 23 is 16. Zero
// needs its own test because it would pass the mask.
bool power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// For odd n >= 5; 64-bit so that the loop's square cannot overflow near the top of the int range.
bool odd_prime(std::int64_t n) {
  if (n % 3 == 0) return false;
  // With factors 2 and 3 excluded, the smallest composite is 25, so what is left here is prime.
  if (n <= 24) return true;
  // Primes above 3 lie next to a multiple of 6, so w and w + 2 cover the candidates 5, 7, 11, 13
  // and so on. 49 fails in the first pass, on 7.
  for (std::int64_t w = 5; w * w <= n; w += 6)
    if (n % w == 0 || n % (w + 2) == 0) return false;
  return true;
}

const qstring& number_variable() {
  static const qstring name("number_incrementor_state");
  return name;
}

// Reads the variable at each call, so the icon moves once update stores another tone, without
// rebuilding the rows.
bool has_icon(const phone_list_entry& row) { return quillon::value(row.name) == get_game_var(qstring("ringtone")); }

}  // namespace

void link_toy_apps() {}

// ---- Number incrementor -------------------------------------------------------------------------

gc_ptr<app> number_incrementor_app::create() { return gc_new<number_incrementor_app>(); }

number_incrementor_app::number_incrementor_app() { refresh(); }

number_incrementor_app::number_incrementor_app(deserializer& in) : app(in) { refresh(); }

number_incrementor_app::~number_incrementor_app() = default;

void number_incrementor_app::serialize(serializer&) const {}

const istring& number_incrementor_app::number_label(std::int32_t n) {
  // Made on first use and kept until exit.
  static const istring odd("Odd"), even("Even"), prime("Prime Number"), power("Power of Two"),
      mersenne("Mersenne Prime"), beast_label("Number of the Beast!");
  // Parity by the low bit: n % 2 is -1 for negative odd n.
  const bool is_odd = (n & 1) != 0;
  // 1 is 2 to the power 0 and INT32_MIN is minus 2 to the power 31; zero and the other negatives
  // are named by parity alone.
  if (n <= 1) {
    if (n == 1 || n == INT32_MIN) return power;
    return is_odd ? odd : even;
  }
  // 3 must be caught before odd_prime, which rejects multiples of 3, and 2 before the even branch,
  // which would call it a power of two.
  if (n == 3) return mersenne;
  if (n == 2) return prime;
  if (!is_odd) {
    if (power_of_two(static_cast<std::uint64_t>(n))) return power;
    if (n == beast) return beast_label;
    return even;
  }
  if (!odd_prime(n)) return odd;
  // A prime one below a power of two is Mersenne: 31 + 1 is 32, while 29 + 1 is 30. Widening
  // before the addition keeps INT32_MAX from overflowing.
  return power_of_two(static_cast<std::uint64_t>(n) + 1) ? mersenne : prime;
}

void number_incrementor_app::refresh() {
  quillon::value& v = get_game_var(number_variable());
  // Written back rather than just assumed, so that the += in update has an integer to add to.
  if (!v) v = quillon::value(0);
  const std::int32_t n = v.to_int();
  const int colour = n == beast ? beast_colour : 0xffffff;
  number_text = text_block(v.to_istring(), sized_text_format(false, 32, colour), false, {640, 0});
  label_text = text_block(number_label(n), normal_text_format(false, colour), false, {640, 0});
  label_fade = 255;
}

qstring number_incrementor_app::update() {
  // Fades before the keys are read, so a label renewed in this update is first drawn at the full
  // 255.
  if (label_fade > 0) label_fade -= 5;
  if (no_pressed()) return qstring("menu");
  if (yes_pressed()) {
    get_game_var(number_variable()) += quillon::value(1);
    refresh();
    if (const sound_ptr s = get_sound(qstring("Backgammon Piece 21"))) s->play_variant(255, qstring(), false);
  }
  return qstring();
}

void number_incrementor_app::draw(const glasswing::draw_context& context) {
  context.fill_black();
  const vector<int, 2> size = number_text.size();
  glasswing::draw_context number = context;
  // The text is drawn at double size, so subtracting its whole unscaled width centres it: a width
  // of 100 spans 220 to 420 around 320.
  number.translate(vector<int, 2>{320 - size.x, 200 - size.y});
  number.scale2();
  number_text.draw(number);

  glasswing::draw_context label = context;
  // Scales the alpha already in the context instead of replacing it: 128 with a fade of 100 gives
  // 50.
  label.state.alpha = static_cast<std::uint8_t>(label.state.alpha * std::clamp(label_fade, 0, 255) / 255);
  const vector<int, 2> label_size = label_text.size();
  label.translate(vector<int, 2>{320 - label_size.x, 280 - label_size.y});
  label.scale2();
  label_text.draw(label);
}

// ---- Ringtones ------------------------------------------------------------------------------------

gc_ptr<app> ringtone_app::create() { return gc_new<ringtone_app>(); }

ringtone_app::ringtone_app() { build_entries(); }

ringtone_app::ringtone_app(deserializer& in) : phone_list_app(in) { build_entries(); }

ringtone_app::~ringtone_app() = default;

void ringtone_app::build_entries() {
  entries.clear();
  const glasswing::bitmap icon = load_app_icon("ringtone");
  for (const ringtone_definition& tone : ringtone_list()) {
    phone_list_entry row;
    row.name = tone.name;
    row.title = tone.title;
    row.icon = icon;
    row.text = text_block(tone.title, small_text_format(false, 0xffffff), false, {576, 0});
    entries.push_back(std::move(row));
  }
  // A loaded selection may lie past the end of a shorter catalogue, and update indexes entries
  // with it unchecked.
  clamp_selection();
}

qstring ringtone_app::update() {
  // Tested before the empty check, so that an empty list can still be left.
  if (no_pressed()) return qstring("menu");
  // An empty catalogue has nothing to choose or move to.
  if (entries.empty()) return qstring();
  if (yes_pressed()) {
    const qstring tone = entries[static_cast<std::size_t>(selection)].name;
    get_game_var(qstring("ringtone")) = quillon::value(tone);
    if (const sound_ptr s = get_sound(qstring("ringtones/") + tone)) s->play_variant(255, qstring(), true);
  }
  // Moves come after yes, so a tone chosen in the same update is the one selected before the move.
  if (action_pressed(2)) move_selection(-1);
  if (action_pressed(3)) move_selection(1);
  return qstring();
}

void ringtone_app::draw(const glasswing::draw_context& context) {
  draw_phone_list(context, entries, selection, &has_icon);
}

}  // namespace fenmoor::tallow
