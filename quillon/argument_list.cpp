/*
 * Looks up and merges the arguments of a script call. Keyword reads and writes share one binary
 * search, whose result is the place of a match or the place where a missing name belongs, so
 * insertion keeps the order that the search depends on. A missing argument yields the caller's
 * default, or an error when there is none.
 */
#include "quillon/argument_list.hpp"

namespace fenmoor::quillon {

value argument_list::get(int i) const {
  // Compared as unsigned, so a negative index is out of range as well.
  if (static_cast<std::size_t>(static_cast<unsigned>(i)) >= positional_.size())
    FENMOOR_THROW(error("not enough arguments"));
  return positional_[static_cast<std::size_t>(i)];
}

value argument_list::get(int i, const value& default_value) const {
  if (static_cast<std::size_t>(static_cast<unsigned>(i)) < positional_.size())
    return positional_[static_cast<std::size_t>(i)];
  if (default_value.is_invalid()) FENMOOR_THROW(error("not enough arguments"));
  return default_value;
}

argument_list::named_vector::const_iterator argument_list::lower_bound(const qstring& name) const {
  auto first = named_.begin();
  std::size_t count = named_.size();
  // Entries before first are below the key, and those from first + count on are not. With names a,
  // c, e and key d: c is below d, so first moves to e with one entry left; e is not below d, so
  // the search ends at e.
  while (count > 0) {
    const std::size_t half = count / 2;
    auto middle = first + static_cast<std::ptrdiff_t>(half);
    // The same interned entry is equal without looking at the text.
    if (middle->first != name && middle->first < name) {
      first = middle + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

value argument_list::get(const qstring& name) const {
  auto it = lower_bound(name);
  if (it == named_.end() || it->first != name) FENMOOR_THROW(error("keyword argument not found"));
  return it->second;
}

value argument_list::get(const qstring& name, const value& default_value) const {
  auto it = lower_bound(name);
  if (it != named_.end() && it->first == name) return it->second;
  if (default_value.is_invalid()) FENMOOR_THROW(error("keyword argument not found"));
  return default_value;
}

// The reference points into the vector, so inserting another name can invalidate it.
value& argument_list::named(const qstring& name) {
  auto it = named_.begin() + (lower_bound(name) - named_.cbegin());
  if (it != named_.end() && it->first == name) return it->second;
  return named_.emplace(it, name, value())->second;
}

void argument_list::append(const argument_list& other) {
  if (&other == this) {
    // Appending a list to itself: work from a copy so that growth cannot invalidate the source.
    const argument_list copy(other);
    append(copy);
    return;
  }
  positional_.insert(positional_.end(), other.positional_.begin(), other.positional_.end());
  for (const named_entry& entry : other.named_) named(entry.first) = entry.second;
}

}  // namespace fenmoor::quillon
