#pragma once
// The pool of spare execution contexts (see context_pool.cpp), shared by the driver, the
// interpreter loop and the light frames that become contexts.

#include "quillon/execution_context.hpp"

namespace fenmoor::quillon {

class global_context;

// The top-level context of a native call into scripts (call_method): a spare one when the last
// call's is free, its stack holding the null object the callee's result replaces.
gc_ptr<execution_context> take_top_level(const gc_ptr<global_context>& globals);
// Gives a top-level context back once its call has finished.
void give_back(gc_ptr<execution_context>& context);
// Whether a context that has just returned may be kept as a spare.
bool may_keep(const execution_context& c);
// Empties a returned context and, when it still may be kept, moves the reference into the pool.
void keep_emptied(gc_ptr<execution_context>& driver_reference);
// Keeps a context that has just returned to its caller when the reference is the only one.
void keep_finished(const gc_ptr<execution_context>& context);
// A spare context for a new call, or null.
gc_ptr<execution_context> take_spare();

}  // namespace fenmoor::quillon
