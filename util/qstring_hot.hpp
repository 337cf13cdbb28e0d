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

// Chains of joins (a script's a + b + c + d). Joined a step at a time, every step's text would be
// interned (copied whole, hashed and entered in the pool) though only the last is kept, which
// costs the square of the pieces for a line grown a few pieces at a time. A chain is instead
// joined in a partial (see qstring::is_partial): a handle whose text is held outside the pool, so
// that it can grow in place, and which the last step interns. A partial is never equal to the
// name of the same text: it must reach nothing but the next step of its chain (these functions,
// or operator+ and joined_with_decimal, which answer names), or a holder that hands on only names
// (settle_partial: a line grown statement by statement in one place). Partials are made per thread
// and taken again once their last handle is gone.

// a followed by b (or by i in decimal), left in a: a partial that a alone holds grows in place;
// any other a becomes a partial holding the joined text, unless the join is one the thread
// remembers (see joined_with_decimal), one of pinned names onto a non-empty a that the thread met
// just before (a key built again and again), or an operand is empty, which give the name.
void append_to_partial(qstring& a, const qstring& b);
void append_to_partial(qstring& a, std::int32_t i);
// a followed by b (or by i in decimal), interned, left in a: the last step of a chain. A partial
// that a alone holds hands its buffer to a new entry, so that the chain's text is copied once.
void finish_partial(qstring& a, const qstring& b);
void finish_partial(qstring& a, std::int32_t i);

// A partial in a as the name of its text (its buffer handed to the new entry where a alone holds
// it); a name is left as it is. For a holder that kept a partial past its chain (a script's local
// a line is grown in) and must now hand on a name.
void settle_partial(qstring& a);
// For such a holder that copies its partial within the thread (the copy goes to the next join,
// which lets go of the holder's handle again): a copy, and the holder's handle dropped (left
// moved-from), counted without a locked instruction, since no other thread holds a partial of this
// one's. Anything else is copied and dropped as usual.
qstring copy_within_thread(const qstring& q) noexcept;
void drop_within_thread(qstring& q) noexcept;

}  // namespace fenmoor
