#pragma once
// Names for holders that make and copy them over and over (the script interpreter's strings).

#include <cstdint>
#include <string_view>

#include "util/qstring.hpp"

namespace fenmoor {

// Interns a's text followed by b's, without a string in between for short texts.
qstring intern_joined(std::string_view a, std::string_view b);

// a's text followed by i in decimal ("-12"). A join of names that recur (pinned ones, see
// counted_copy) is remembered per thread, as a + b remembers it: the next one is a table read.
qstring joined_with_decimal(const qstring& a, std::int32_t i);

// A copy of q that counts as a use of its entry, as a lookup does: a name copied or looked up
// qstring::pin_after_lookups times in all is pinned (its later copies and drops change nothing
// shared), within the pool's limit of pinned names. Plain copies never pin.
qstring counted_copy(const qstring& q) noexcept;

}  // namespace fenmoor
