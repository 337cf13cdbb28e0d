#include "util/i18n/string_table.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include "util/bin_istream.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"
#include "util/strings.hpp"

namespace fenmoor {

namespace {

constexpr std::uint32_t mo_magic = 0x950412de;
constexpr std::uint32_t mo_magic_swapped = 0xde120495;

struct string_ref {
  std::uint32_t length;
  std::uint32_t offset;
};

std::vector<string_ref> read_refs(bin_istream& in, std::uint32_t offset, std::uint32_t count,
                                  bool swap) {
  in.seek(offset);
  // Every entry is 8 bytes of the file: a count that the rest of the file cannot hold fails here
  // instead of reserving room for it.
  if (std::uint64_t{count} * 8 > in.remaining()) in.fail("Read past end of stream.");
  std::vector<string_ref> refs(count);
  for (string_ref& r : refs) {
    r.length = read_u32(in, swap);
    r.offset = read_u32(in, swap);
  }
  return refs;
}

// The bytes at the offset, at most length of them (cut at the end of the file).
qstring string_at(const std::string& data, const string_ref& r) {
  if (r.offset > data.size()) throw std::out_of_range("string table: string offset past the end of the file");
  return qstring(std::string_view(data).substr(r.offset, r.length));
}

struct table_state {
  string_table table;
  qstring loaded_language;  // empty at start, so the first fetch loads
  std::string refused_setting;  // the last language setting that was no language name
  qstring unreadable_language;  // the language whose catalogue string_table_or_none could not read
};

table_state& state() {
  static table_state s;
  return s;
}

}  // namespace

string_table parse_string_table(const std::string& bytes, const qstring& language,
                                const std::string& name) {
  string_table result;
  result.language = language;
  bin_istream in(bytes, name);
  const std::uint32_t magic = read_u32(in, false);
  bool swap = false;
  if (magic == mo_magic_swapped) {
    swap = true;
  } else if (magic != mo_magic) {
    log_error("String table missing magic number.");
    return result;
  }
  const std::uint32_t revision = read_u32(in, swap);
  if (revision != 0) {
    log_error("Unsupported string table version number: %s", revision);
    return result;
  }
  const std::uint32_t count = read_u32(in, swap);
  const std::uint32_t sources_offset = read_u32(in, swap);
  const std::uint32_t translations_offset = read_u32(in, swap);
  const std::vector<string_ref> sources = read_refs(in, sources_offset, count, swap);
  const std::vector<string_ref> translations = read_refs(in, translations_offset, count, swap);
  result.translations.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i)
    result.translations.insert_or_assign(string_at(bytes, sources[i]), string_at(bytes, translations[i]));
  return result;
}

bool plain_language_name(std::string_view text) {
  if (text.empty() || text.size() > max_language_name_length) return false;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

qstring current_language() {
  const std::string& setting = config::get("language");
  if (setting.empty()) return qstring::predefined(pn::en);
  if (plain_language_name(setting)) return qstring(setting);
  // The name becomes part of file names: anything else could lead out of the data folders. Said
  // once per value, not on every fetch of the table.
  table_state& s = state();
  if (s.refused_setting != setting) {
    s.refused_setting = setting;
    log_error("The setting 'language' is not a language name (letters, digits, '_' and '-'): '%s'; using English.",
              log_excerpt(setting));
  }
  return qstring::predefined(pn::en);
}

const string_table* get_string_table() {
  table_state& s = state();
  const qstring language = current_language();
  if (language == s.loaded_language) return &s.table;
  std::string file_name = "strings/" + language.text() + ".mo";
  std::string bytes;
  try {
    bytes = fs::read_project_file(file_name);
  } catch (const file_not_found&) {
    file_name = "strings/en.mo";
    bytes = fs::read_project_file(file_name);
  }
  log_debug("String table size: %s", bytes.size());
  string_table loaded = parse_string_table(bytes, language, file_name);
  s.table = std::move(loaded);
  s.loaded_language = language;
  return &s.table;
}

const string_table* string_table_or_none() {
  // Menus render their texts on every frame: a language without a readable catalogue must not
  // search the data folders and throw each time. It is tried again once the language changes.
  table_state& s = state();
  const qstring language = current_language();
  if (language == s.unreadable_language && language != s.loaded_language) return nullptr;
  try {
    return get_string_table();
  } catch (const error&) {
  } catch (const std::out_of_range&) {
  }
  s.unreadable_language = language;
  return nullptr;
}

void reset_string_table_for_testing() {
  table_state& s = state();
  s.table = string_table();
  s.loaded_language = qstring();
  s.refused_setting.clear();
  s.unreadable_language = qstring();
}

}  // namespace fenmoor
