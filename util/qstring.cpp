#include "util/qstring.hpp"

#include <boost/container_hash/hash.hpp>
#include <boost/unordered_map.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "util/predefined_names.hpp"

namespace fenmoor {

namespace {

// Entry k holds the predefined name with id k + 1. Generated from util/predefined_names.txt.
constexpr std::string_view predefined_name_table[] = {
#include "util/predefined_names.inc"
};
static_assert(std::size(predefined_name_table) == predefined_name_count);

// The ids that code elsewhere depends on by number. The generator checks them too; these make
// sure the generated table and constants were not edited apart from each other.
constexpr bool is_pinned(std::int32_t id, std::string_view text) {
  return id >= 1 && id <= predefined_name_count && predefined_name_table[id - 1] == text;
}
static_assert(is_pinned(pn::it, "it") && is_pinned(pn::module_, "module") &&
              is_pinned(pn::opus, "opus") && is_pinned(pn::variant, "variant") &&
              is_pinned(pn::alias, "alias") && is_pinned(pn::jump, "jump") &&
              is_pinned(pn::play, "play") && is_pinned(pn::wait, "wait") &&
              is_pinned(pn::repeat, "repeat") && is_pinned(pn::section, "section") &&
              is_pinned(pn::event, "event") && is_pinned(pn::globals, "globals") &&
              is_pinned(pn::events, "events") && is_pinned(pn::key, "key") &&
              is_pinned(pn::translate_flag, "translate_flag") &&
              is_pinned(pn::domain, "domain") && is_pinned(pn::arguments, "arguments") &&
              is_pinned(pn::name, "name"));
static_assert(pn::it == 1 && pn::name == 18 && pn::key == 14 && pn::arguments == 17);
static_assert(pn::op_subtract == 539 && is_pinned(539, "op_subtract"));
static_assert(pn::op_add == 542 && is_pinned(542, "op_add"));
static_assert(pn::default_ == 677 && is_pinned(677, "default"));
static_assert(pn::en == 729 && is_pinned(729, "en") && pn::ar == 763 && is_pinned(763, "ar"));
static_assert(pn::zone_info == 1559 && is_pinned(1559, "zone_info"));
static_assert(pn::on_enter == 1560 && is_pinned(1560, "on_enter"));
static_assert(pn::enter_zone == 1561 && is_pinned(1561, "enter_zone"));

// The language codes with plural rules of their own sit between "en" and "ar".
constexpr bool is_language_code(std::string_view code) {
  for (std::int32_t id = pn::en; id <= pn::ar; ++id)
    if (predefined_name_table[id - 1] == code) return true;
  return false;
}
static_assert(is_language_code("bg") && is_language_code("id") && is_language_code("nl") &&
              is_language_code("es") && is_language_code("pt") && is_language_code("sv") &&
              is_language_code("de") && is_language_code("nb") && is_language_code("nn") &&
              is_language_code("da") && is_language_code("fo") && is_language_code("el") &&
              is_language_code("fi") && is_language_code("et") && is_language_code("he") &&
              is_language_code("eo") && is_language_code("tr") && is_language_code("hu") &&
              is_language_code("fr") && is_language_code("ga") && is_language_code("lv") &&
              is_language_code("ro") && is_language_code("mo") && is_language_code("lt") &&
              is_language_code("ru") && is_language_code("uk") && is_language_code("be") &&
              is_language_code("sr") && is_language_code("hr") && is_language_code("cs") &&
              is_language_code("sk") && is_language_code("pl") && is_language_code("sl"));

std::uint64_t hash_bytes(const char* data, std::size_t length) {
  // The same value as boost::hash<std::string> of the text.
  return boost::hash_range(data, data + length);
}

}  // namespace

class qstring_pool {
public:
  using entry = detail::qstring_entry;

  qstring_pool() {
    index_.max_load_factor(1.0f);
    predefined_.reserve(predefined_name_count + 1);
    predefined_.push_back(keep(intern("", 0)));
    for (std::string_view name : predefined_name_table)
      predefined_.push_back(keep(intern(name.data(), name.size())));
  }

  // The one pool of the process. It is never destroyed: handles held by static objects may be
  // released during static destruction in any order.
  static qstring_pool& instance() {
    static qstring_pool* const pool = new qstring_pool;
    return *pool;
  }

  qstring intern(const char* data, std::size_t length) {
    const std::uint64_t h = hash_bytes(data, length);
    std::lock_guard lock(mutex_);
    auto [first, last] = index_.equal_range(static_cast<std::size_t>(h));
    for (auto it = first; it != last; ++it) {
      entry* e = it->second;
      if (e->text.size() == length && (length == 0 || std::memcmp(e->text.data(), data, length) == 0) &&
          try_add_ref(e))
        return qstring(e, qstring::adopt_tag{});
    }
    auto made = std::make_unique<entry>();
    made->count.store(1, std::memory_order_relaxed);
    made->text.assign(data, length);
    made->hash = h;
    made->id = next_id_;
    // Boost's multimap puts a node whose key is already present directly after the first node
    // of that key.
    index_.emplace(static_cast<std::size_t>(h), made.get());
    // Ids only grow, except that after 2^31 entries they start again above the predefined ones
    // rather than overflow: a made name must never take a predefined id.
    next_id_ = next_id_ == std::numeric_limits<std::int32_t>::max() ? predefined_name_count + 1
                                                                      : next_id_ + 1;
    return qstring(made.release(), qstring::adopt_tag{});
  }

  void remove(entry* e) noexcept {
    {
      std::lock_guard lock(mutex_);
      auto [first, last] = index_.equal_range(static_cast<std::size_t>(e->hash));
      for (auto it = first; it != last; ++it) {
        if (it->second == e) {
          index_.erase(it);
          break;
        }
      }
    }
    delete e;
  }

  qstring predefined(std::int32_t id) const {
    if (id < 0 || id > predefined_name_count)
      throw std::out_of_range("qstring::predefined: no predefined name " + std::to_string(id));
    entry* e = predefined_[static_cast<std::size_t>(id)];
    qstring::add_ref(e);
    return qstring(e, qstring::adopt_tag{});
  }

  entry* empty_entry() const noexcept { return predefined_[0]; }

private:
  // Takes over the handle's reference for good.
  static entry* keep(qstring q) noexcept {
    entry* e = q.entry_;
    q.entry_ = nullptr;
    return e;
  }

  // Adds a reference unless the entry is on its way out: its last handle is gone and the
  // releasing thread is waiting for the lock to remove it. Such an entry is treated as absent
  // (a new entry is made for its text), so it can never be revived and then freed under a live
  // handle.
  static bool try_add_ref(entry* e) noexcept {
    std::int32_t n = e->count.load(std::memory_order_relaxed);
    while (n > 0) {
      if (e->count.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel,
                                         std::memory_order_relaxed))
        return true;
    }
    return false;
  }

  std::mutex mutex_;
  boost::unordered_multimap<std::size_t, entry*> index_;
  std::vector<entry*> predefined_;  // element N is the entry with id N, one reference held
  std::int32_t next_id_ = 0;
};

qstring::qstring() : entry_(qstring_pool::instance().empty_entry()) { add_ref(entry_); }

qstring::qstring(const char* text)
    : qstring(text ? intern_bytes(text, std::strlen(text)) : qstring()) {}

qstring::qstring(const std::string& text) : qstring(intern_bytes(text.data(), text.size())) {}

qstring::qstring(std::string_view text) : qstring(intern_bytes(text.data(), text.size())) {}

qstring qstring::intern(std::string_view text) { return intern_bytes(text.data(), text.size()); }

qstring qstring::intern_bytes(const char* data, std::size_t length) {
  return qstring_pool::instance().intern(data, length);
}

qstring qstring::predefined(std::int32_t id) { return qstring_pool::instance().predefined(id); }

void qstring::clear() { *this = qstring(); }

void qstring::remove_entry(detail::qstring_entry* entry) noexcept {
  qstring_pool::instance().remove(entry);
}

std::strong_ordering qstring::compare_text(const qstring& a, const qstring& b) noexcept {
  const std::string& x = a.text();
  const std::string& y = b.text();
  const std::size_t common = std::min(x.size(), y.size());
  if (common != 0) {
    // memcmp compares as unsigned bytes, so UTF-8 lead bytes sort after ASCII.
    const int c = std::memcmp(x.data(), y.data(), common);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return x.size() <=> y.size();
}

const std::string& qstring::empty_text() noexcept {
  return qstring_pool::instance().empty_entry()->text;
}

std::uint64_t qstring::empty_hash() noexcept {
  return qstring_pool::instance().empty_entry()->hash;
}

qstring operator+(const qstring& a, const qstring& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::string joined;
  joined.reserve(a.text().size() + b.text().size());
  joined.append(a.text()).append(b.text());
  return qstring(joined);
}

qstring join_with_underscore(const qstring& a, const qstring& b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  std::string joined;
  joined.reserve(a.text().size() + 1 + b.text().size());
  joined.append(a.text()).append(1, '_').append(b.text());
  return qstring(joined);
}

std::ostream& operator<<(std::ostream& out, const qstring& q) { return out << q.text(); }

}  // namespace fenmoor
