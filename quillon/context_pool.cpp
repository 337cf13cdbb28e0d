// The pool of spare execution contexts: contexts that have returned and that nothing else holds,
// kept emptied for the next calls instead of being allocated again.
#include "quillon/context_pool.hpp"

#include "core/garbage_collector.hpp"
#include "quillon/code.hpp"
#include "quillon/global_context.hpp"

namespace fenmoor::quillon {

namespace {

// The code every top-level context runs: a single ret, which answers the value the callee wrote
// over the null object its stack starts with. Made on first use; a collector root until the
// collector shuts down (and made again should a collector start after that).
const gc_ptr<code>& return_stub() {
  static static_gc_ptr<code> stub;
  if (!stub) stub = code::make(code::byte_array{static_cast<std::uint8_t>(op::ret)}, {}, {});
  return stub;
}

// Script calls are the interpreter's most frequent allocation: every call makes a context and
// drops it on return. The driver keeps a few contexts that have returned and that nothing else
// holds (no counted reference besides the driver's, no weak reference), emptied, and the next
// calls take them instead of allocating. A context that is suspended, saved, captured by an error
// or held by any value keeps a reference and is never taken.
constexpr std::size_t spare_callee_limit = 8;
// A stack grown far beyond the usual size is not worth keeping.
constexpr std::size_t spare_stack_capacity_limit = 256;

// The spare contexts, held by one collected object that a static pointer holds: shutdown releases
// them with it, and keeping or taking a spare is a plain pointer move.
class spare_contexts : public managed_object {
public:
  void visit_references(reference_visitor visitor) override {
    visitor(top_level);
    for (gc_ptr<execution_context>& c : callees) visitor(c);
  }

  // Native calls into scripts are frequent (every hash of an object key is one), so the top-level
  // context of a finished call is kept and reused by the next call when nothing else kept it: a
  // continuation, an error or a value holding it makes the call leave it alone.
  gc_ptr<execution_context> top_level;
  gc_ptr<execution_context> callees[spare_callee_limit];
  std::size_t count = 0;
};

// Made on first use, and made again should a collector start after shutdown released it.
static_gc_ptr<spare_contexts> spare_holder;

[[gnu::noinline]] void make_spares() { spare_holder = gc_new<spare_contexts>(); }

inline spare_contexts& spares() {
  if (!spare_holder) [[unlikely]]
    make_spares();
  return *spare_holder;
}

}  // namespace

gc_ptr<execution_context> take_top_level(const gc_ptr<global_context>& globals) {
  const gc_ptr<code>& stub = return_stub();
  gc_ptr<execution_context>& spare = spares().top_level;
  gc_ptr<execution_context> context;
  if (spare && spare->ref_count == 1) {
    context = std::move(spare);
    spare = nullptr;
    context->globals = globals;
    context->code_object = stub;
  } else {
    context = gc_new<execution_context>(globals, stub);
  }
  context->stack.push_back(null_object());
  return context;
}

void give_back(gc_ptr<execution_context>& context) {
  if (context->ref_count != 1) return;
  // Nothing of the finished call stays reachable through the spare.
  context->globals = nullptr;
  context->stack.clear();
  context->chained = nullptr;
  context->instruction_pointer = 0;
  context->running = false;
  context->debug_flag = false;
  gc_ptr<execution_context>& spare = spares().top_level;
  if (!spare) spare = context;
}

// Whether a context that has just returned may be kept as a spare: the driver's reference is the
// only one and the pool has room.
bool may_keep(const execution_context& c) {
  return c.ref_count == 1 && !c.weak_block && c.stack.capacity() <= spare_stack_capacity_limit &&
         spares().count < spare_callee_limit;
}

// Empties a returned context for the pool and, when it still may be kept, moves the driver's
// reference into the pool.
void keep_emptied(gc_ptr<execution_context>& driver_reference) {
  execution_context& c = *driver_reference;
  // Nothing of the finished call stays reachable through the spare.
  c.stack.clear();
  c.chained = nullptr;
  c.code_object = nullptr;
  c.globals = nullptr;
  c.instruction_pointer = 0;
  c.running = false;
  c.debug_flag = false;
  // Releasing the stack may have run finalizers that took references, filled the pool or shut
  // the collector down.
  if (c.ref_count != 1 || c.weak_block || !garbage_collector::get()) return;
  spare_contexts& pool = spares();
  if (pool.count == spare_callee_limit) return;
  pool.callees[pool.count++].swap(driver_reference);
}

// Keeps a context that has just returned to its caller when the driver's reference is the only one.
void keep_finished(const gc_ptr<execution_context>& context) {
  if (!may_keep(*context)) return;
  gc_ptr<execution_context> reference = context;
  keep_emptied(reference);
}

// A spare context for a new call, or null.
gc_ptr<execution_context> take_spare() {
  spare_contexts& pool = spares();
  while (pool.count > 0) {
    gc_ptr<execution_context> context = std::move(pool.callees[--pool.count]);
    if (context && context->ref_count == 1 && !context->weak_block) return context;
  }
  return nullptr;
}

}  // namespace fenmoor::quillon
