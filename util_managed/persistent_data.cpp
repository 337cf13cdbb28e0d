#include "util_managed/persistent_data.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <sodium.h>
#include <boost/exception/info.hpp>
#include <utf8.h>

#include "core/lexer.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/dir_archive.hpp"
#include "util/fs/path.hpp"
#include "util/invalid_lines.hpp"
#include "util/log.hpp"
#include "util/secret_key_crypto.hpp"
#include "util/strings.hpp"

namespace fenmoor::persistent_data {

namespace {

// Used while the key setting is empty. Changing it makes every existing store unreadable.
constexpr std::array<unsigned char, secret_key_crypto::key_size> builtin_key = {
    0x01, 0x11, 0xdf, 0xa8, 0xcc, 0x4f, 0xd4, 0xa3, 0x7f, 0x5e, 0x30, 0x33, 0x85, 0xd1, 0x00, 0x96,
    0x41, 0xff, 0x26, 0x27, 0xb6, 0x37, 0xe7, 0x74, 0x83, 0x80, 0xee, 0xff, 0x8b, 0x29, 0x5d, 0xed};

constexpr char encrypted_format = '\0';

struct store {
  std::optional<fs::path> folder;
  bool key_read = false;
  std::string key;
  bool unusable_key_reported = false;  // a set without a usable key said so once
  // A missing file was said once: a first start reads the store several times before the first
  // write creates it. Cleared when a file is read again, so that a store lost later is reported.
  bool missing_reported = false;
  // The same for something that is no file in the file's place (a folder).
  bool non_file_reported = false;
};

store& the_store() {
  static store s;
  return s;
}

fs::path store_file() {
  store& s = the_store();
  if (!s.folder) FENMOOR_THROW(error("The folder of the persistent data store is not set."));
  return *s.folder / file_name;
}

const std::string& the_key() {
  store& s = the_store();
  if (!s.key_read) read_key_setting();
  return s.key;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 32 key bytes of 64 hexadecimal digits; empty for anything else.
std::string decode_key(const std::string& text) {
  std::string key;
  if (text.size() != 2 * secret_key_crypto::key_size) return key;
  key.resize(secret_key_crypto::key_size);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      sodium_memzero(key.data(), key.size());
      return {};
    }
    key[i] = static_cast<char>(high * 16 + low);
  }
  return key;
}

[[noreturn]] void fail_invalid_repr() { FENMOOR_THROW(quillon::error("value error: invalid 'repr'")); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <class Number>
bool parse_whole(const std::string& text, Number& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// Byte order of the texts: memcmp over the common prefix, then the shorter first.
bool text_less(const qstring& a, const qstring& b) {
  const std::string& x = a.text();
  const std::string& y = b.text();
  const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
  return c != 0 ? c < 0 : x.size() < y.size();
}

// The entries of a plaintext. A line without "=" is logged (see invalid_line_log), skipped and
// counted in `invalid_lines`; a value text that does not read throws.
map parse_lines(std::string_view text, std::size_t& invalid_lines) {
  map values;
  invalid_line_log invalid("persistent data store");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      invalid.add(line);
      continue;
    }
    values.insert_or_assign(qstring(line.substr(0, equals)), read_value_text(line.substr(equals + 1)));
  }
  invalid.finish();
  invalid_lines = invalid.count();
  return values;
}

// How many damaged stores are kept: a store damaged at every start must not fill the disk.
constexpr std::size_t kept_damaged_stores = 5;
// A store holds tens of short lines; a file far past that is no store, and is not read at all.
constexpr std::uint64_t largest_store = 4 << 20;

// The number of a kept copy's name: 1 for "persist.dat.damaged", n for "persist.dat.damaged-n"; 0
// for any other name.
int damaged_copy_number(const std::string& name) {
  const std::string base = std::string(file_name) + ".damaged";
  if (name == base) return 1;
  if (!name.starts_with(base + "-")) return 0;
  int n = 0;
  return parse_whole(name.substr(base.size() + 1), n) && n > 1 ? n : 0;
}

// A store that does not read (it does not decrypt, a value does not parse, it is far too large) is
// renamed beside itself, numbered after the newest earlier copy ("persist.dat.damaged",
// "persist.dat.damaged-2", ...), and the store starts empty: otherwise every later read would fail
// again (and every start with it), and the next write would replace what a person might still
// recover. Only the newest few copies stay.
void keep_damaged_store(const fs::path& file, const std::string& why) {
  const fs::path& folder = *the_store().folder;
  std::vector<int> numbers;
  for (const std::string& name : folder.list())
    if (const int n = damaged_copy_number(name); n > 0) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  const int number = numbers.empty() ? 1 : numbers.back() + 1;
  const auto name_of = [](int n) {
    return std::string(file_name) + (n == 1 ? ".damaged" : ".damaged-" + std::to_string(n));
  };
  const std::string name = name_of(number);
  try {
    file.rename_to(folder / name);
    file.write(std::string());
    log_error("Persistent data store damaged (%s): kept as '%s', starting with an empty store.", why, name);
  } catch (const std::exception& e) {
    log_error("Persistent data store damaged (%s), and it could not be kept aside: %s", why, std::string(e.what()));
    return;
  }
  numbers.push_back(number);
  for (std::size_t i = 0; i + kept_damaged_stores < numbers.size(); ++i) {
    try {
      (folder / name_of(numbers[i])).remove();
    } catch (const std::exception& e) {
      log_error("The old damaged store '%s' could not be removed: %s", name_of(numbers[i]), std::string(e.what()));
    }
  }
}

}  // namespace

std::string value_text(const quillon::value& value) {
  switch (value.kind()) {
    case quillon::value_kind::boolean:
    case quillon::value_kind::integer:
      return value.to_string();
    case quillon::value_kind::string: {
      // The reader takes \X escapes as raw bytes, so a text that is not UTF-8 (which the reader
      // accepts) is written byte by byte and reads back the same.
      const qstring text = value.to_qstring();
      if (!utf8::is_valid(text.text().begin(), text.text().end())) return quote_string(text, '\'', true).text();
      return value.to_string();
    }
    case quillon::value_kind::object:
      if (value.is_null_object()) return "null";
      break;
    case quillon::value_kind::real: {
      // The value's text form, written independently of the C locale. A double whose form looks
      // like an integer gets ".0", or it would come back as an int (and divide like one).
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.to_double(),
                                        std::chars_format::general, 17);
      std::string text(buffer, result.ptr);
      const std::size_t digits = text.starts_with('-') ? 1 : 0;
      if (std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(), is_digit))
        text += ".0";
      return text;
    }
    default:
      break;
  }
  FENMOOR_THROW(quillon::error("type error: value has no 'repr'") << quillon::value_info(value));
}

quillon::value read_value_text(std::string_view text) {
  static const qstring file("repr");
  token_list tokens;
  try {
    tokenize(tokens, text.size(), text.data(), file, lexer_options{});
  } catch (const std::exception&) {
    fail_invalid_repr();  // an escape naming no character
  }
  // One token, or a "-" before a number: negative numbers and doubles are what set writes for them.
  std::size_t first = 0;
  if (tokens.size() == 2 && tokens[0].kind == token_kind::symbol && tokens[0].text.text() == "-")
    first = 1;
  if (tokens.size() != first + 1) fail_invalid_repr();
  const bool negative = first == 1;
  const token& t = tokens[first];

  if (t.kind == token_kind::single_quote_string && !negative) return quillon::value(t.text);
  if (t.kind != token_kind::word) fail_invalid_repr();
  const std::string& word = t.text.text();
  if (!negative) {
    if (word == "true") return quillon::value(true);
    if (word == "false") return quillon::value(false);
    if (word == "null") return quillon::null_object();
  }
  const std::string number = negative ? "-" + word : word;
  std::int32_t i = 0;
  if (parse_whole(number, i)) return quillon::value(i);
  // Doubles as value_text writes them: never a bare digit string, which would be an int.
  const bool double_form = word == "nan" || word == "inf" ||
                           (is_digit(word[0]) && word.find_first_of(".eE") != std::string::npos);
  double d = 0;
  if (double_form && parse_whole(number, d)) return quillon::value(d);
  fail_invalid_repr();
}

namespace {

// The stored values. A folder in the file's place makes `blocked` true: no write can replace it.
map load_store(bool& blocked) {
  blocked = false;
  const fs::path file = store_file();
  const std::string& key = the_key();
  store& s = the_store();
  std::string data;
  try {
    if (const boost::optional<std::uint64_t> size = file.file_size(); size && *size > largest_store) {
      s.missing_reported = false;
      s.non_file_reported = false;
      keep_damaged_store(file, "it is " + std::to_string(*size) + " bytes, far more than a store holds");
      return {};
    }
    data = file.read();
  } catch (const file_not_found&) {
    const std::string what = file.non_file();
    if (what.empty()) {
      if (!s.missing_reported) log_error("Persistent data store not found.");
      s.missing_reported = true;
      s.non_file_reported = false;
      return {};
    }
    // Something that is no file stands there: said once while it stands. Anything but a folder
    // goes at the next write, which replaces it.
    blocked = what == "a folder";
    if (!s.non_file_reported) {
      if (blocked) {
        log_error("Persistent data store '%s' is a folder: achievements and other lasting progress cannot be "
                  "kept.",
                  file.to_string());
        // The player is told as of a save that failed.
        fs::record_write_failure(file.to_string(), "a folder stands in its place");
      } else {
        log_error("Persistent data store '%s' is %s, not a file: the next change replaces it.", file.to_string(),
                  what);
      }
    }
    s.non_file_reported = true;
    s.missing_reported = false;
    return {};
  }
  s.missing_reported = false;
  s.non_file_reported = false;

  std::string text;
  if (!data.empty() && data[0] == encrypted_format) {
    // Without a usable key nothing can be told about the file: it is left as it is, and nothing
    // but the setting (said when it was read) is at fault.
    if (key.empty()) return {};
    try {
      text = secret_key_crypto::decrypt(data.substr(1), key);
    } catch (const data_error&) {
      log_error("Persistent data store corrupted!");
      keep_damaged_store(file, "it does not decrypt");
      return {};
    }
  } else {
    // A store written here holds no control byte but the line ends (values are written escaped).
    // Bytes with control bytes among them are no text store: most often an encrypted store whose
    // first byte changed, whose random bytes may still hold a line that reads; taken as a store, the
    // next set would replace what might still be recovered.
    if (std::any_of(data.begin(), data.end(), [](char c) {
          const auto b = static_cast<unsigned char>(c);
          return (b < 0x20 && c != '\n' && c != '\r' && c != '\t') || b == 0x7f;
        })) {
      keep_damaged_store(file, "it is not text");
      return {};
    }
    text = data;
  }

  std::size_t invalid_lines = 0;
  try {
    map values = parse_lines(text, invalid_lines);
    // Lines of which none reads are no store at all (an encrypted one whose first byte changed
    // reads as such a text): the next set would replace what might still be recovered.
    if (!values.empty() || invalid_lines == 0) return values;
    keep_damaged_store(file, "no line reads");
    return {};
  } catch (const quillon::error& e) {
    log_error_diagnostics(e);
  }
  keep_damaged_store(file, "a value does not read");
  return {};
}

}  // namespace

map load() {
  bool blocked = false;
  return load_store(blocked);
}

map parse_text(std::string_view text) {
  std::size_t invalid_lines = 0;
  return parse_lines(text, invalid_lines);
}

quillon::value get(const qstring& name, const quillon::value& default_value) {
  const map values = load();
  const auto it = values.find(name);
  return it != values.end() ? it->second : default_value;
}

void set(const qstring& name, const quillon::value& value) { set(std::vector<entry>{{name, value}}); }

void set(const std::vector<entry>& changes) {
  for (const auto& [name, value] : changes)
    if (name.text().find_first_of("=\n") != std::string::npos)
      FENMOOR_THROW(data_error("Persistent data name cannot be stored: '" + name.text() + "'"));
  // Without a usable key (see read_key_setting) nothing is written, and the file stays as it is:
  // the game goes on without the store rather than failing at each change.
  if (the_key().empty()) {
    if (!the_store().unusable_key_reported)
      log_error("The persistent data store cannot be used: changes to it are not kept.");
    the_store().unusable_key_reported = true;
    return;
  }
  bool blocked = false;
  map values = load_store(blocked);
  for (const auto& [name, value] : changes) values.insert_or_assign(name, value);

  std::vector<const map::value_type*> entries;
  entries.reserve(values.size());
  for (const auto& entry : values) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const map::value_type* a, const map::value_type* b) { return text_less(a->first, b->first); });

  std::string plaintext;
  for (const map::value_type* entry : entries) {
    plaintext += entry->first.text();
    plaintext += '=';
    plaintext += value_text(entry->second);
    plaintext += '\n';
  }
  // The write could only fail (and be logged again at every change); the folder was reported.
  if (blocked) return;

  std::string out(1, encrypted_format);
  out += secret_key_crypto::encrypt(plaintext, the_key());
  store_file().write(out);
}

void set_folder(const fs::path& folder) {
  the_store().folder = folder;
  the_store().missing_reported = false;  // another store
  the_store().non_file_reported = false;
}

void read_key_setting() {
  store& s = the_store();
  std::string text = config::get(key_setting);
  if (text.empty()) {
    s.key.assign(reinterpret_cast<const char*>(builtin_key.data()), builtin_key.size());
  } else {
    s.key = decode_key(text);
    sodium_memzero(text.data(), text.size());
    // The value itself is never logged: it is the key.
    if (s.key.empty())
      log_error("The setting '%s' is not 64 hexadecimal digits; the persistent data store cannot be used.",
                key_setting);
  }
  s.key_read = true;
}

void reset_for_testing() {
  store& s = the_store();
  s.folder.reset();
  if (!s.key.empty()) sodium_memzero(s.key.data(), s.key.size());
  s.key.clear();
  s.key_read = false;
  s.unusable_key_reported = false;
  s.missing_reported = false;
  s.non_file_reported = false;
}

}  // namespace fenmoor::persistent_data
