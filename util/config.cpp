#include "util/config.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/container/flat_map.hpp>
#include <boost/exception/info.hpp>

#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/invalid_lines.hpp"
#include "util/log.hpp"
#include "util/strings.hpp"

namespace fenmoor::config {

namespace {

// Sorted by key; std::string orders its bytes as unsigned, like memcmp, shorter prefix first.
using table_type = boost::container::flat_map<std::string, std::string>;

struct store {
  table_type table;
  bool loaded = false;
  std::optional<fs::path> folder;
  std::string scratch;  // what get answers for a key that cannot be stored
};

store& the_store() {
  static store s;
  return s;
}

fs::path config_file() {
  store& s = the_store();
  if (!s.folder) FENMOOR_THROW(error("The folder of the config file is not set."));
  return *s.folder / "config";
}

// A key and a value that survive a round trip through the file: the reader splits lines at line
// feeds (carriage returns become line feeds first) and the key at the first "=". A key that begins
// with the bytes of a byte-order mark would, as the first line, make the reader drop them or decode
// the whole file as UTF-16.
bool storable_key(std::string_view key) {
  if (key.starts_with("\xEF\xBB\xBF") || key.starts_with("\xFF\xFE") || key.starts_with("\xFE\xFF"))
    return false;
  return key.find_first_of(std::string_view("=\n\r", 3)) == std::string_view::npos;
}
bool storable_value(const std::string& value) {
  return value.find_first_of("\n\r") == std::string::npos;
}

// A line of the file by the place of its key and value in the text, and eight bytes of its key
// (from the depth the sort has reached) as a big-endian number.
struct config_line {
  std::uint64_t head;
  std::size_t start;  // of the key
  std::size_t key_size;
  std::size_t value_size;  // the value follows the key and its "="
};

// The key's bytes [depth, depth + 8), zero-padded.
std::uint64_t key_head(std::string_view text, const config_line& line, std::size_t depth) {
  std::uint64_t head = 0;
  for (std::size_t i = depth; i < depth + 8; ++i)
    head = head << 8 | (i < line.key_size ? static_cast<unsigned char>(text[line.start + i]) : 0u);
  return head;
}

// What is left of the key at this depth: its size past it, up to 9 for "more than eight bytes".
std::size_t key_rest(const config_line& line, std::size_t depth) {
  return std::min<std::size_t>(line.key_size - depth, 9);
}

// Sorts lines whose keys agree in their first depth bytes by key, and lines of the same key in the
// file's order, given them in the file's order; scratch holds as many lines. Eight bytes at a time:
// heads are compared as numbers, and of two keys of equal padded heads the one with fewer bytes
// here is a prefix of the other. A stable radix sort on (head, rest) costs a few passes over the
// lines whatever their number; keys that share their eight bytes and go on are sorted further.
void sort_lines(std::string_view text, config_line* first, config_line* last, config_line* scratch,
                std::size_t depth) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  for (config_line* l = first; l != last; ++l) l->head = key_head(text, *l, depth);
  if (n < 64) {
    std::sort(first, last, [depth](const config_line& a, const config_line& b) {
      if (a.head != b.head) return a.head < b.head;
      const std::size_t rest_a = key_rest(a, depth);
      const std::size_t rest_b = key_rest(b, depth);
      return rest_a != rest_b ? rest_a < rest_b : a.start < b.start;
    });
  } else {
    // Digit 0 is the rest, digits 1 to 8 the head's bytes from the lowest; a digit that all lines
    // share needs no pass.
    static constexpr int digits = 9;
    std::vector<std::array<std::size_t, 256>> counts(digits);
    const auto digit = [depth](const config_line& l, int d) -> std::size_t {
      return d == 0 ? key_rest(l, depth) : (l.head >> (8 * (d - 1))) & 0xFF;
    };
    for (const config_line* l = first; l != last; ++l)
      for (int d = 0; d < digits; ++d) ++counts[d][digit(*l, d)];
    config_line* from = first;
    config_line* to = scratch;
    for (int d = 0; d < digits; ++d) {
      if (counts[d][digit(*first, d)] == n) continue;
      std::size_t offset = 0;
      for (std::size_t& count : counts[d]) offset += std::exchange(count, offset);
      for (const config_line* l = from; l != from + n; ++l) to[counts[d][digit(*l, d)]++] = *l;
      std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
  }
  for (config_line* run = first; run != last;) {
    config_line* end = run + 1;
    const std::size_t rest = key_rest(*run, depth);
    while (end != last && end->head == run->head && key_rest(*end, depth) == rest) ++end;
    // A rest of at most eight bytes ends the key here: the run holds one key, in the file's order.
    if (rest == 9 && end - run > 1) sort_lines(text, run, end, scratch + (run - first), depth + 8);
    run = end;
  }
}

void ensure_loaded() {
  store& s = the_store();
  if (s.loaded) return;
  load();
  s.loaded = true;
}

// Loads first, then inserts or replaces the value.
void check_storable(const std::string& key, const std::string& value) {
  if (!storable_key(key))
    FENMOOR_THROW(data_error("Config key cannot be stored: '" + key + "'"));
  if (!storable_value(value))
    FENMOOR_THROW(data_error("Config value of '" + key + "' cannot be stored (line break)"));
}

void store_value(const std::string& key, const std::string& value) {
  check_storable(key, value);
  ensure_loaded();
  the_store().table.insert_or_assign(key, value);
  save();
}

}  // namespace

bool parse_bool(const std::string& text, bool& out) {
  if (text == "on" || text == "true" || text == "yes" || text == "1") {
    out = true;
    return true;
  }
  if (text == "off" || text == "false" || text == "no" || text == "0") {
    out = false;
    return true;
  }
  return false;
}

namespace {

bool parse_int_view(std::string_view text, int& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  // Accumulate the magnitude; the limit lets the most negative value through.
  const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<int>::min()}
                                      : std::int64_t{std::numeric_limits<int>::max()};
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return false;
  }
  out = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

bool parse_int(const std::string& text, int& out) { return parse_int_view(text, out); }

bool parse_size(const std::string& text, vector<int, 2>& out) {
  std::size_t separator = text.find('x');
  std::size_t length = 1;
  if (separator == std::string::npos) {
    separator = text.find("\xC3\x97");  // U+00D7 MULTIPLICATION SIGN
    length = 2;
    if (separator == std::string::npos) return false;
  }
  const std::string_view view(text);
  int width = 0;
  int height = 0;
  if (!parse_int_view(view.substr(0, separator), width) ||
      !parse_int_view(view.substr(separator + length), height))
    return false;
  out = {width, height};
  return true;
}

std::string& get(const std::string& key) {
  ensure_loaded();
  store& s = the_store();
  if (!storable_key(key)) {
    // Inserting it would write a line that reads back as something else.
    s.scratch.clear();
    return s.scratch;
  }
  auto it = s.table.lower_bound(key);
  if (it == s.table.end() || it->first != key) it = s.table.emplace_hint(it, key, std::string());
  return it->second;
}

bool get_bool(const std::string& key, bool default_value) {
  bool value = default_value;
  return parse_bool(get(key), value) ? value : default_value;
}

int get_int(const std::string& key, int default_value) {
  int value = default_value;
  return parse_int(get(key), value) ? value : default_value;
}

vector<int, 2> get_size(const std::string& key, const vector<int, 2>& default_value) {
  vector<int, 2> value = default_value;
  return parse_size(get(key), value) ? value : default_value;
}

void set(const std::string& key, const std::string& value) { store_value(key, value); }

void set_bool(const std::string& key, bool value) { store_value(key, format_bool(value)); }

void set_int(const std::string& key, int value) { store_value(key, std::to_string(value)); }

void set_size(const std::string& key, const vector<int, 2>& value) { store_value(key, format_size(value)); }

void set_all(std::initializer_list<std::pair<std::string, std::string>> values) {
  for (const auto& [key, value] : values) check_storable(key, value);
  ensure_loaded();
  for (const auto& [key, value] : values) the_store().table.insert_or_assign(key, value);
  save();
}

std::string format_bool(bool value) { return value ? "true" : "false"; }

std::string format_size(const vector<int, 2>& value) {
  return std::to_string(value.x) + "x" + std::to_string(value.y);
}

void erase(const std::string& key) {
  ensure_loaded();
  store& s = the_store();
  auto it = s.table.find(key);
  if (it == s.table.end()) return;
  s.table.erase(it);
  save();
}

namespace {

// Settings are a few hundred short lines; a file far past that is no settings file, and is not read.
constexpr std::uint64_t largest_config = 4 << 20;

// The next set rewrites the file, so a file that does not read is renamed aside first (replacing an
// older one), for whoever wants to look at it.
void set_aside(const fs::path& file) {
  try {
    file.rename_to(*the_store().folder / "config.unreadable");
  } catch (const std::exception& e) {
    log_error("The config file could not be kept aside: %s", std::string(e.what()));
  }
}

}  // namespace

void load() {
  const fs::path file = config_file();
  std::string text;
  if (const boost::optional<std::uint64_t> size = file.file_size(); size && *size > largest_config) {
    log_error("Config file is %s bytes, far more than settings take: kept as 'config.unreadable'; every "
              "setting starts from its default.",
              *size);
    set_aside(file);
  } else {
    try {
      text = file.read_text();
    } catch (const file_not_found&) {
      log_error("Config file not found.  Attempting to create...");
      file.write(std::string());
    } catch (const data_error& e) {
      // Bytes that are no text (UTF-16 with an unpaired surrogate): the game starts with the default
      // settings rather than failing every read.
      log_error("Config file cannot be read; every setting starts from its default.");
      log_error_diagnostics(e);
      set_aside(file);
      text.clear();
    }
  }
  // The lines are gathered first and the table built once: inserting them one by one into the
  // sorted table would move its tail for every line, quadratic in a large file out of order. They
  // are sorted as places in the text, so that no string is made before its place is known.
  store& s = the_store();
  std::vector<config_line> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  invalid_line_log invalid("config file");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    const std::size_t line_start = start;
    start = end + 1;
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !storable_key(line.substr(0, equals))) {
      invalid.add(line);
      continue;
    }
    lines.push_back({0, line_start, equals, line.size() - equals - 1});
  }
  invalid.finish();
  if (lines.empty()) return;
  const std::string_view all(text);
  const auto key_of = [&](const config_line& l) { return all.substr(l.start, l.key_size); };
  // By key, and lines of the same key in the file's order: the last one wins.
  std::vector<config_line> scratch(lines.size());
  sort_lines(all, lines.data(), lines.data() + lines.size(), scratch.data(), 0);
  // The new table's entries are made in place, in order, and handed to it whole; a line of the
  // file wins over a setting already held.
  table_type::sequence_type merged;
  merged.reserve(s.table.size() + lines.size());
  auto held = s.table.begin();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view key = key_of(lines[i]);
    if (i + 1 < lines.size() && key_of(lines[i + 1]) == key) continue;
    for (; held != s.table.end() && std::string_view(held->first) < key; ++held)
      merged.emplace_back(held->first, std::move(held->second));
    if (held != s.table.end() && std::string_view(held->first) == key) ++held;
    merged.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(all.substr(lines[i].start + lines[i].key_size + 1,
                                                         lines[i].value_size)));
  }
  for (; held != s.table.end(); ++held) merged.emplace_back(held->first, std::move(held->second));
  table_type table;
  table.adopt_sequence(boost::container::ordered_unique_range, std::move(merged));
  s.table = std::move(table);
}

void save() {
  std::string text;
  for (const auto& [key, value] : the_store().table) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
  }
  config_file().write(text);
}

void set_folder(const fs::path& folder) { the_store().folder = folder; }

void reset_for_testing() {
  store& s = the_store();
  s.table.clear();
  s.loaded = false;
  s.folder.reset();
}

}  // namespace fenmoor::config
