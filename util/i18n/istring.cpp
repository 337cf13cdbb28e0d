#include "util/i18n/istring.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "util/error.hpp"
#include "util/i18n/string_table.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor {

istring::istring(const char* text) : key_(text), translate_flag_(true) {
  ::new (static_cast<void*>(arguments_)) argument_array();
}

istring& istring::add_argument(const istring& argument) {
  args().push_back(argument);
  return *this;
}

istring& istring::add_argument(int number) {
  return add_argument(istring(qstring(std::to_string(number))));
}

bool operator==(const istring& a, const istring& b) noexcept {
  if (a.key_ != b.key_ || a.translate_flag_ != b.translate_flag_ || a.domain_ != b.domain_)
    return false;
  const istring::argument_array& x = a.args();
  const istring::argument_array& y = b.args();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!(x[i] == y[i])) return false;
  return true;
}

namespace {

// Where rendering finds the table of a domain: a whole map, or one table for every domain.
struct table_source {
  const string_table_map* map = nullptr;
  const string_table* single = nullptr;

  // The domain's table; a domain without one (stored data may name any domain) uses the
  // empty-domain table, and with none of either the text stays untranslated.
  const string_table* for_domain(const qstring& domain) const {
    if (!map) return single;
    auto it = map->find(domain);
    if (it != map->end() && it->second) return it->second;
    if (!domain.empty()) {
      it = map->find(qstring());
      if (it != map->end() && it->second) return it->second;
    }
    return nullptr;
  }
};

// Counts are taken as the unsigned 64-bit value of the sign-extended number.
std::uint64_t as_count(int n) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(n)); }

bool in_range(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) { return v >= lo && v <= hi; }

// Index of the plural form of a count in a language.
std::uint64_t plural_form(std::int32_t language, int count) {
  const std::uint64_t n = as_count(count);
  switch (language) {
    case pn::it: case pn::bg: case pn::id: case pn::en: case pn::nl: case pn::es: case pn::pt:
    case pn::sv: case pn::de: case pn::nb: case pn::nn: case pn::da: case pn::fo: case pn::el:
    case pn::fi: case pn::et: case pn::he: case pn::eo: case pn::tr: case pn::hu:
      return n == 1 ? 0 : 1;
    case pn::fr:
      return n <= 1 ? 0 : 1;
    case pn::ga:
      return n == 1 ? 0 : n == 2 ? 1 : 2;
    case pn::lv:
      if (n % 10 == 1) return n % 100 == 11 ? 1 : 0;
      return n == 0 ? 2 : 1;
    case pn::ro: case pn::mo:
      if (n == 1) return 0;
      return n == 0 || in_range(n % 100, 1, 19) ? 1 : 2;
    case pn::lt:
      if (n % 10 == 1) return n % 100 == 11 ? 2 : 0;
      if (n % 10 == 0) return 2;
      return in_range(n % 100, 10, 19) ? 2 : 1;
    case pn::ru: case pn::uk: case pn::be: case pn::sr: case pn::hr:
      if (n % 10 == 1) return n % 100 == 11 ? 2 : 0;
      if (in_range(n % 10, 2, 4)) return in_range(n % 100, 10, 19) ? 2 : 1;
      return 2;
    case pn::cs: case pn::sk:
      if (n == 1) return 0;
      return in_range(n, 2, 4) ? 1 : 2;
    case pn::pl:
      if (n == 1) return 0;
      if (in_range(n % 10, 2, 4)) return in_range(n % 100, 10, 19) ? 2 : 1;
      return 2;
    case pn::sl:
      // Form 1 (the dual) is never chosen: counts ending in 02 take form 2 with 03 and 04.
      if (n % 100 == 1) return 0;
      return in_range(n % 100, 2, 4) ? 2 : 3;
    case pn::ar:
      if (n == 0) return 0;
      if (n == 1) return 1;
      if (n == 2) return 2;
      if (in_range(n % 100, 3, 10)) return 3;
      if (n % 100 <= 2) return 5;
      return 4;
    default:
      return 0;
  }
}

// Writes the ordinal of a number in a language.
void write_ordinal(std::string& out, std::int32_t language, int number, bool feminine) {
  const std::uint64_t n = as_count(number);
  if (language == pn::fr && n == 1) {
    out += feminine ? "1re" : "1er";
    return;
  }
  // The digits are those of the number itself, a minus sign included; only the choice of suffix
  // works on the unsigned value.
  out += std::to_string(number);
  switch (language) {
    case pn::it: case pn::es: case pn::pt: case pn::gl:
      out += feminine ? "\xC2\xAA" : "\xC2\xBA";
      break;
    case pn::en:
      if (in_range(n % 100, 10, 19)) out += "th";
      else if (n % 10 == 1) out += "st";
      else if (n % 10 == 2) out += "nd";
      else if (n % 10 == 3) out += "rd";
      else out += "th";
      break;
    case pn::nl: case pn::fr:
      out += "e";
      break;
    case pn::ga:
      out += "u\xCC\x81";
      break;
    case pn::sv:
      out += ":e";
      break;
    default:
      out += ".";
      break;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_code_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_style_letter(char c) { return c >= 'a' && c <= 'z'; }

[[noreturn]] void bad_format() { FENMOOR_THROW(parse_error()); }

class renderer {
public:
  explicit renderer(const table_source& tables) : tables_(tables) {}

  // Appends the text of s to out.
  void render(const istring& s, std::string& out) const {
    const string_table* table = tables_.for_domain(s.domain());
    const qstring* text = &s.key();
    if (s.translate_flag() && !s.key().empty() && table)
      if (const qstring* translation = table->find(s.key())) text = translation;
    const istring::argument_array& args = s.arguments();
    if (args.empty()) {
      out += text->text();
      return;
    }
    format(text->text(), args, table ? table->language.id() : 0, out);
  }

private:
  struct choice {
    std::uint64_t current;
    std::uint64_t selected;
  };

  int render_int(const istring& s) const {
    std::string text;
    render(s, text);
    return boost::lexical_cast<int>(text);
  }

  void format(const std::string& r, const istring::argument_array& args, std::int32_t language,
              std::string& result) const {
    std::string out;  // the caller's text grows only when the whole format succeeded
    std::vector<choice> choices;
    std::size_t mismatched = 0;  // open choices whose current branch is not the selected one
    std::size_t next_argument = 0;
    const std::size_t n = r.size();
    std::size_t i = 0;

    // Digits of an argument number; an empty run is 0 and a huge one saturates: neither names an
    // argument.
    auto read_number = [&]() {
      std::size_t number = 0;
      while (i < n && is_digit(r[i])) {
        const std::size_t digit = static_cast<std::size_t>(r[i] - '0');
        number = number > (std::numeric_limits<std::size_t>::max() - digit) / 10
                     ? std::numeric_limits<std::size_t>::max()
                     : number * 10 + digit;
        ++i;
      }
      return number;
    };
    // ":code": the language of this sequence's rule.
    auto read_code = [&](std::int32_t fallback) {
      if (i >= n || r[i] != ':') return fallback;
      const std::size_t start = ++i;
      while (i < n && is_code_letter(r[i])) ++i;
      return qstring(std::string_view(r).substr(start, i - start)).id();
    };
    auto argument = [&](std::size_t number) -> const istring& {
      return args.at(number - 1);  // 0 wraps to the largest index, which at() refuses too
    };

    while (i < n) {
      if (r[i] != '%') {
        std::size_t end = r.find('%', i);
        if (end == std::string::npos) end = n;
        if (mismatched == 0) out.append(r, i, end - i);
        i = end;
        continue;
      }
      if (++i == n) break;  // a final "%" is dropped
      const char c = r[i++];
      const bool skipping = mismatched != 0;
      switch (c) {
        case '%':
          if (!skipping) out += '%';
          break;
        case 's':
          if (!skipping) {
            render(args.at(next_argument), out);
            ++next_argument;
          }
          break;
        case '&': {
          const std::size_t number = read_number();
          const std::int32_t rule = read_code(language);
          if (i >= n || r[i] != '[') bad_format();
          ++i;
          // Opened while skipping too, so that the nesting of choices stays balanced.
          const std::uint64_t selected = plural_form(rule, render_int(argument(number)));
          choices.push_back({0, selected});
          if (selected != 0) ++mismatched;
          break;
        }
        case '|':
          if (!choices.empty()) {
            choice& top = choices.back();
            if (top.current != top.selected) --mismatched;
            ++top.current;
            if (top.current != top.selected) ++mismatched;
          }
          break;
        case ']':
          if (!choices.empty()) {
            if (choices.back().current != choices.back().selected) --mismatched;
            choices.pop_back();
          }
          break;
        default: {
          if (!is_digit(c)) bad_format();
          --i;
          const std::size_t number = read_number();
          const std::int32_t rule = read_code(language);
          bool ordinal = false;
          bool feminine = false;
          if (i < n && r[i] == '#') {
            ordinal = true;
            const std::size_t start = ++i;
            while (i < n && is_style_letter(r[i])) ++i;
            feminine = (i - start == 1 && r[start] == 'f');
          }
          if (i >= n || r[i] != '%') bad_format();
          ++i;
          if (skipping) break;
          if (ordinal)
            write_ordinal(out, rule, render_int(argument(number)), feminine);
          else
            render(argument(number), out);
          break;
        }
      }
    }
    result += out;
  }

  const table_source& tables_;
};

qstring render_with(const istring& s, const table_source& tables) {
  if (s.arguments().empty()) {
    // No formatting: the key or its translation as it is, without interning anything new.
    const string_table* table = tables.for_domain(s.domain());
    if (s.translate_flag() && !s.key().empty() && table)
      if (const qstring* translation = table->find(s.key())) return *translation;
    return s.key();
  }
  std::string out;
  renderer(tables).render(s, out);
  return qstring(out);
}

}  // namespace

qstring istring::operator()(const string_table_map& tables) const {
  table_source source;
  source.map = &tables;
  return render_with(*this, source);
}

qstring istring::operator()(const string_table* table) const {
  // The same as a one-entry map from the empty domain to the table: with the fallback of other
  // domains to the empty one, every domain renders with this table.
  table_source source;
  source.single = table;
  return render_with(*this, source);
}

}  // namespace fenmoor
