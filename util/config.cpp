#include "util/config.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/container/flat_map.hpp>
#include <boost/exception/info.hpp>

#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/log.hpp"
#include "util/strings.hpp"

namespace fenmoor::config {

namespace {

struct store {
  // Sorted by key; std::string orders its bytes as unsigned, like memcmp, shorter prefix first.
  boost::container::flat_map<std::string, std::string> table;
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

void ensure_loaded() {
  store& s = the_store();
  if (s.loaded) return;
  load();
  s.loaded = true;
}

// Loads first, then inserts or replaces the value.
void store_value(const std::string& key, const std::string& value) {
  if (!storable_key(key))
    FENMOOR_THROW(data_error("Config key cannot be stored: '" + key + "'"));
  if (!storable_value(value))
    FENMOOR_THROW(data_error("Config value of '" + key + "' cannot be stored (line break)"));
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

void set_bool(const std::string& key, bool value) { store_value(key, value ? "true" : "false"); }

void set_int(const std::string& key, int value) { store_value(key, std::to_string(value)); }

void set_size(const std::string& key, const vector<int, 2>& value) {
  store_value(key, std::to_string(value.x) + "x" + std::to_string(value.y));
}

void erase(const std::string& key) {
  ensure_loaded();
  store& s = the_store();
  auto it = s.table.find(key);
  if (it == s.table.end()) return;
  s.table.erase(it);
  save();
}

void load() {
  const fs::path file = config_file();
  std::string text;
  try {
    text = file.read_text();
  } catch (const file_not_found&) {
    log_error("Config file not found.  Attempting to create...");
    file.write(std::string());
  } catch (const data_error& e) {
    // Bytes that are no text (UTF-16 with an unpaired surrogate): the game starts with the default
    // settings rather than failing every read. The next set rewrites the file, so its bytes are
    // kept beside it first.
    log_error("Config file cannot be read; every setting starts from its default.");
    log_error_diagnostics(e);
    const fs::path kept = *the_store().folder / "config.unreadable";
    kept.write(file.read());
    text.clear();
  }
  // The lines are gathered first and the table built once: inserting them one by one into the
  // sorted table would move its tail for every line, quadratic in a large file out of order. They
  // are sorted as views into the text, so that no string is made before its place is known.
  store& s = the_store();
  struct line_entry {
    std::string_view key;
    std::string_view value;
  };
  std::vector<line_entry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !storable_key(line.substr(0, equals))) {
      log_error("Invalid line in config file: '%s'", log_excerpt(line));
      continue;
    }
    entries.push_back({line.substr(0, equals), line.substr(equals + 1)});
  }
  if (entries.empty()) return;
  // Of the same key the last line wins (a stable sort keeps the file's order among equal keys), and
  // a line of the file over a setting already held.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const line_entry& a, const line_entry& b) { return a.key < b.key; });
  std::vector<std::pair<std::string, std::string>> merged;
  merged.reserve(s.table.size() + entries.size());
  auto held = s.table.begin();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) continue;
    for (; held != s.table.end() && std::string_view(held->first) < entries[i].key; ++held)
      merged.emplace_back(held->first, std::move(held->second));
    if (held != s.table.end() && std::string_view(held->first) == entries[i].key) ++held;
    merged.emplace_back(std::string(entries[i].key), std::string(entries[i].value));
  }
  for (; held != s.table.end(); ++held) merged.emplace_back(held->first, std::move(held->second));
  boost::container::flat_map<std::string, std::string> table;
  table.insert(boost::container::ordered_unique_range, std::make_move_iterator(merged.begin()),
               std::make_move_iterator(merged.end()));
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
