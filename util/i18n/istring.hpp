#pragma once
// Translatable strings: the text type of everything the player reads.
//
// An istring holds a key (the untranslated text, also the message id of the string tables), whether
// the key is to be translated, a domain that selects a string table, and an ordered list of argument
// istrings. It is turned into text late, when shown: the key is looked up in the table of the
// domain, and the result runs through a small formatting language:
//
//   %%                 a percent sign
//   %s                 the next argument in order
//   %N%                argument N (1-based)
//   %N#style%          argument N as an ordinal number ("%1#%" gives "1st" in English; style "f"
//                      is the feminine form where a language has one)
//   %&N[a%|b%|c%]      a plural choice on the count in argument N: the branch chosen by the
//                      language's plural rule is written, the others are skipped
//   %N:code...         any of the numbered forms may name the language of its rule (":fr")
//
// Formatting applies only when the istring has arguments; without any, the text is used unchanged
// (a "%" in it stays). The plural and ordinal rules depend on the language code of the table,
// compared by predefined-name id.

#include <cstddef>
#include <new>
#include <utility>

#include <boost/unordered/unordered_flat_map_fwd.hpp>

#include "util/dyn_cow_array.hpp"
#include "util/qstring.hpp"

namespace fenmoor {

struct string_table;

// Domain -> string table, as rendering takes it. Every istring the system makes has the empty domain.
using string_table_map = boost::unordered::unordered_flat_map<qstring, const string_table*>;

class istring {
public:
  using argument_array = dyn_cow_array<istring>;

  // Empty key, not translated, empty domain, no arguments.
  istring() noexcept;
  // A text to translate: key = the interned text, translate flag set.
  istring(const char* text);
  // A text shown as it is (no lookup): key = the name, translate flag clear.
  istring(const qstring& text) noexcept;

  // Copies share the argument array.
  istring(const istring& other) noexcept;
  istring(istring&& other) noexcept;
  istring& operator=(const istring& other) noexcept;
  // Takes key and domain, copies the flag and swaps the argument arrays.
  istring& operator=(istring&& other) noexcept;
  ~istring();

  // Appends an argument (a shared array is copied first). Returns *this so that appends chain.
  istring& add_argument(const istring& argument);
  // Appends the decimal text of the number as an untranslated argument.
  istring& add_argument(int number);

  // Renders the text with the tables of the map: the table of the istring's domain, or the
  // empty-domain table when the domain has none; with no table at all the key is used untranslated
  // and the rules of an unknown language apply.
  // Throws parse_error for a malformed format, std::out_of_range ("dyn_cow_array::at") for an
  // argument number with no argument, boost::bad_lexical_cast for a count that is not an int.
  qstring operator()(const string_table_map& tables) const;
  // Renders with one table under the empty domain (a null table: untranslated, unknown language).
  qstring operator()(const string_table* table) const;

  const qstring& key() const noexcept { return key_; }
  bool translate_flag() const noexcept { return translate_flag_; }
  const qstring& domain() const noexcept { return domain_; }
  const argument_array& arguments() const noexcept { return args(); }

  void set_key(const qstring& key) { key_ = key; }
  void set_translate_flag(bool flag) noexcept { translate_flag_ = flag; }
  void set_domain(const qstring& domain) { domain_ = domain; }
  // Drops this istring's reference to its argument array (other copies keep theirs).
  void clear_arguments() noexcept;

  // Same key, flag and domain, and equal arguments in order; an absent and an empty argument list
  // are equal.
  friend bool operator==(const istring& a, const istring& b) noexcept;

private:
  // dyn_cow_array needs a complete element type, which istring is not inside its own definition;
  // the array (a single pointer) is therefore constructed in this storage, after the class.
  argument_array& args() noexcept;
  const argument_array& args() const noexcept;

  qstring key_;
  bool translate_flag_ = false;
  qstring domain_;
  alignas(void*) unsigned char arguments_[sizeof(void*)];
};

static_assert(sizeof(istring::argument_array) == sizeof(void*) &&
              alignof(istring::argument_array) <= alignof(void*));

inline istring::argument_array& istring::args() noexcept {
  return *std::launder(reinterpret_cast<argument_array*>(arguments_));
}
inline const istring::argument_array& istring::args() const noexcept {
  return *std::launder(reinterpret_cast<const argument_array*>(arguments_));
}

inline istring::istring() noexcept { ::new (static_cast<void*>(arguments_)) argument_array(); }
inline istring::istring(const qstring& text) noexcept : key_(text) {
  ::new (static_cast<void*>(arguments_)) argument_array();
}
inline istring::istring(const istring& other) noexcept
    : key_(other.key_), translate_flag_(other.translate_flag_), domain_(other.domain_) {
  ::new (static_cast<void*>(arguments_)) argument_array(other.args());
}
inline istring::istring(istring&& other) noexcept
    : key_(std::move(other.key_)), translate_flag_(other.translate_flag_),
      domain_(std::move(other.domain_)) {
  ::new (static_cast<void*>(arguments_)) argument_array(std::move(other.args()));
}
inline istring::~istring() { args().~argument_array(); }

inline istring& istring::operator=(const istring& other) noexcept {
  // qstring and the array both take the new reference before dropping the old one, so
  // self-assignment is harmless.
  args() = other.args();
  key_ = other.key_;
  translate_flag_ = other.translate_flag_;
  domain_ = other.domain_;
  return *this;
}
inline istring& istring::operator=(istring&& other) noexcept {
  if (this != &other) {
    key_ = std::move(other.key_);
    domain_ = std::move(other.domain_);
    translate_flag_ = other.translate_flag_;
    args().swap(other.args());
  }
  return *this;
}

inline void istring::clear_arguments() noexcept { args() = argument_array(); }

}  // namespace fenmoor
