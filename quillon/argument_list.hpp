#pragma once
// The arguments of one script call: positional values in call order and keyword values kept sorted
// by name. An argument list is built for every call the interpreter makes, so both parts keep
// their first sixteen entries inside the list; only longer lists allocate. Keyword lookups are a
// search by halving over the sorted entries.

#include <cstddef>
#include <cstdint>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class argument_list {
public:
  static constexpr std::size_t inline_capacity = 16;

  using named_entry = std::pair<qstring, value>;  // destroyed value first, then the name
  using positional_vector = boost::container::small_vector<value, inline_capacity>;
  using named_vector = boost::container::small_vector<named_entry, inline_capacity>;

  argument_list() = default;
  // One positional argument, a copy of v.
  explicit argument_list(const value& v) { positional_.push_back(v); }

  // Positional argument i; "not enough arguments" when i is negative or not below the count.
  value get(int i) const;
  value first() const { return get(0); }
  // Positional argument i, or the default when there are fewer; when the default is the invalid
  // value the error goes on.
  value get(int i, const value& default_value) const;
  // The keyword argument of that name; "keyword argument not found" when there is none.
  value get(const qstring& name) const;
  value get(const qstring& name, const value& default_value) const;
  // The keyword argument's value, inserted at its sorted place as the invalid value when new.
  value& named(const qstring& name);

  // Appends a positional argument.
  void push_back(const value& v) { positional_.push_back(v); }
  void push_back(value&& v) { positional_.push_back(std::move(v)); }
  // Appends copies of other's positional values, then sets each of other's keyword arguments (a
  // name present in both ends with other's value).
  void append(const argument_list& other);

  std::size_t size() const noexcept { return positional_.size(); }
  bool empty() const noexcept { return positional_.empty(); }
  std::size_t named_size() const noexcept { return named_.size(); }
  const positional_vector& positional() const noexcept { return positional_; }
  positional_vector& positional() noexcept { return positional_; }
  // Sorted by name text (bytes compared as unsigned; a prefix sorts first).
  const named_vector& named_arguments() const noexcept { return named_; }

private:
  // The first entry whose name is not before the key.
  named_vector::const_iterator lower_bound(const qstring& name) const;

  positional_vector positional_;
  named_vector named_;
};

// A call still to be made: the target value and its arguments.
struct invocation {
  invocation() = default;
  invocation(const value& target, const argument_list& arguments)
      : target(target), arguments(arguments) {}

  value target;
  argument_list arguments;
};

}  // namespace fenmoor::quillon
