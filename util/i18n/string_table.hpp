#pragma once
// The string table of the user's language: the translations of one GNU gettext message catalogue
// ("strings/<language>.mo" of the project path), from source message to translation.
//
// The language is the setting "language" (empty means "en"). get_string_table returns the one
// process-wide table, reloading it first when the setting changed since the last fetch; callers
// fetch it for every rendering and do not keep the pointer's content around. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

#include "util/qstring.hpp"

namespace fenmoor {

struct string_table {
  // Source message -> translation. A message with plural forms is stored whole (singular, NUL,
  // plural); the catalogue header is stored under the empty source.
  boost::unordered::unordered_flat_map<qstring, qstring> translations;
  // The language the table was loaded for; its predefined id selects the plural and ordinal rules.
  qstring language;

  // The translation of a message, or null.
  const qstring* find(const qstring& source) const {
    auto it = translations.find(source);
    return it == translations.end() ? nullptr : &it->second;
  }
};

// The setting "language" as a name, "en" when it is empty. A language is a plain name: up to
// max_language_name_length letters, digits, "_" and "-". Any other value (it names files of the
// data folders) is logged once and read as "en".
inline constexpr std::size_t max_language_name_length = 64;
bool plain_language_name(std::string_view text);
qstring current_language();

// The table of the current language (never null), read again when the language changed. A missing
// catalogue for the language falls back to "strings/en.mo" (still recorded under the language); a
// missing English catalogue throws file_not_found and changes nothing. A catalogue with a bad magic
// number or revision is logged and gives an empty table for that language.
const string_table* get_string_table();
// The same, or null when no catalogue can be read (data without a "strings" folder, as in tools
// and tests, or a damaged catalogue): texts rendered with it stay untranslated. A language whose
// catalogue could not be read is not read again until the setting names another language.
const string_table* string_table_or_none();

// Parses the bytes of an MO catalogue (either byte order) into a table for the language; `name`
// labels stream errors. A bad magic number or revision logs the error and gives an empty table;
// tables or strings outside the file throw (parse_error from the stream, std::out_of_range for a
// string's offset) and the result is not made.
string_table parse_string_table(const std::string& bytes, const qstring& language,
                                const std::string& name);

// Tests only: empties the current table and forgets the loaded language.
void reset_string_table_for_testing();

}  // namespace fenmoor
