#include "util/i18n/string_table.hpp"

#include <cstdint>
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
  // The language and project path for which no catalogue could be read. Texts are rendered every
  // frame, and data without a catalogue would otherwise be searched for one (every folder of the
  // project path, twice, each miss thrown) by every text of every frame.
  bool unreadable = false;
  qstring unreadable_language;
  std::uint64_t unreadable_project = 0;  // fs::project_path_serial()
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

namespace {

// The table of the language: the one loaded last when it is that language's, else read now (a
// missing catalogue of the language falls back to English's; reading failures are thrown).
const string_table* table_for(table_state& s, const qstring& language) {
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
  // Whatever was missed before may be there now for a language chosen again.
  s.unreadable = false;
  return &s.table;
}

}  // namespace

const string_table* get_string_table() { return table_for(state(), current_language()); }

const string_table* string_table_or_none() {
  table_state& s = state();
  // Reading the language setting can fail as loading can (no settings to be had): no table then,
  // and nothing remembered.
  try {
    const qstring language = current_language();
    if (language == s.loaded_language) return &s.table;
    const std::uint64_t project = fs::project_path_serial();
    if (s.unreadable && language == s.unreadable_language && project == s.unreadable_project) return nullptr;
    try {
      return table_for(s, language);
    } catch (const error&) {
    } catch (const std::out_of_range&) {
    }
    s.unreadable = true;
    s.unreadable_language = language;
    s.unreadable_project = project;
  } catch (const error&) {
  } catch (const std::out_of_range&) {
  }
  return nullptr;
}

void reset_string_table_for_testing() {
  table_state& s = state();
  s.table = string_table();
  s.loaded_language = qstring();
  s.refused_setting.clear();
  s.unreadable = false;
  s.unreadable_language = qstring();
  s.unreadable_project = 0;
}

}  // namespace fenmoor
