#pragma once
// Construction in place (see construction.cpp): new instances of script classes made at a call
// with keyword arguments, without an argument list.

#include <cstddef>
#include <cstdint>

#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/function.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

// Calling the script class cls (the receiver below `counts & 0xFF` positional and `counts >> 8`
// keyword arguments, no spreads, the keyword identifiers at the context's instruction pointer in
// c). One whose instances need nothing but their variables and the keyword arguments is
// instantiated in place: each keyword argument moves into its variable's slot (the last of a
// repeated name wins, unknown names are dropped, as the general path binds them), without an
// argument list, the instance left in the receiver's place (made). With a light frame to run it
// in, one whose only addition is a script "op_init" is made the same way with the instance in the
// receiver's slot and the arguments bound to "op_init"'s parameters above it (initializing: the
// caller enters it). An invalid argument, or an identifier outside the code, takes the general
// path, which fails as binding fails.
struct construction {
  enum { general, made, initializing } kind;
  const function* initializer;
};
[[gnu::noinline]] construction construct_in_place(execution_context& self, value_vector& stack, const code& c,
                                                  class_object& cls, unsigned counts, bool light);

}  // namespace fenmoor::quillon
