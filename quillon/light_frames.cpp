// Light frames: script calls that run on their caller's stack without a context of their own,
// turned into the contexts they stand for when something could see them, and the code a
// comparison's operator method returns to when it runs in one.
#include "quillon/light_frames.hpp"

#include <iterator>
#include <vector>

#include "core/garbage_collector.hpp"
#include "quillon/code.hpp"
#include "quillon/context_pool.hpp"
#include "quillon/global_context.hpp"

namespace fenmoor::quillon {

namespace {

// The three codes, each made on first use; collector roots until the collector shuts down (and
// made again should a collector start after that), as the return stub.
static_gc_ptr<code>* comparison_return_codes() {
  static static_gc_ptr<code> codes[comparison_return_count];
  return codes;
}

}  // namespace

const static_gc_ptr<code>* detail::comparison_return_slots = nullptr;

const code* make_comparison_return_code(comparison_return kind) {
  detail::comparison_return_slots = comparison_return_codes();
  static_gc_ptr<code>& c = comparison_return_codes()[static_cast<int>(kind)];
  if (!c) {
    const auto b = [](op o) { return static_cast<std::uint8_t>(o); };
    code::byte_array bytes{b(op::literal), 0, 0, b(op::swap), 1, 0};
    if (kind == comparison_return::or_equal) {
      bytes.insert(bytes.end(), {b(op::bit_and), b(op::jump_if_true), 15, 0, b(op::swap), 1, 0, b(op::eq), b(op::ret),
                                 b(op::literal), 0, 0, b(op::ret)});
    } else {
      bytes.insert(bytes.end(), {b(kind == comparison_return::negated ? op::bit_xor : op::bit_and), b(op::ret)});
    }
    c = code::make(bytes, code::value_array{value(true)}, code::identifier_array());
  }
  return c.get();
}

bool is_comparison_return(const code* c) noexcept {
  const static_gc_ptr<code>* const made = comparison_return_codes();
  for (int k = 0; k < comparison_return_count; ++k)
    if (made[k].get() == c) return true;
  return false;
}

[[gnu::noinline]] void push_or_equal_operands(value_vector& stack, bool right) {
  room_for(stack, 4);
  const std::size_t n = stack.size();
  stack.emplace_back(stack[n - 2]);
  stack.emplace_back(value::null_object_tag());
  stack.emplace_back(stack[right ? n - 1 : n - 2]);
  stack.emplace_back(stack[right ? n - 2 : n - 1]);
}

[[gnu::noinline]] bool settle_comparison(value_vector& stack, comparison_return kind) {
  const value r = std::move(stack.back());
  stack.pop_back();
  value b;
  if (kind == comparison_return::or_equal) {
    stack.pop_back();
    b = std::move(stack.back());
    stack.pop_back();
  }
  // An error leaves the left operand, as the value operator's does.
  r.validate();
  const bool answer = r.to_bool();
  if (kind == comparison_return::or_equal && !answer) {
    stack.push_back(std::move(b));
    return false;
  }
  stack.back() = value(answer != (kind == comparison_return::negated));
  return true;
}

namespace {

// A context that stands between a new instance's "op_init" context and its caller, so that the
// instance stays the call's result: it holds the instance (the value in the receiver's slot, just
// below the callee's locals at `first`) and a place for the result, and runs "pop; ret".
gc_ptr<execution_context> construction_keeper(execution_context* self, gc_ptr<execution_context> caller,
                                              std::size_t first) {
  const code::byte_array steps{static_cast<std::uint8_t>(op::pop), static_cast<std::uint8_t>(op::ret)};
  gc_ptr<execution_context> keeper =
      gc_new<execution_context>(self->globals, code::make(steps, code::value_array(), code::identifier_array()));
  keeper->stack.push_back(self->stack[first - 1]);
  keeper->stack.push_back(null_object());
  keeper->chained = std::move(caller);
  return keeper;
}

}  // namespace

// Turns the light frames above the running context into the contexts they stand for: the context
// is the first caller, each light frame becomes a context chained to its caller's, holding its
// part of the stack, and the innermost (running `current` at `position`, its locals from `base`)
// becomes the running context that the driver reference holds. Answers the innermost.
execution_context* materialize_light_frames(execution_context* self, gc_ptr<execution_context>* follow,
                                            light_frame_stack& frames, const code* current,
                                            int position, std::size_t base) {
  // A comparison's operator method runs above a frame of its caller marked with the comparison:
  // the code that takes the method's answer becomes a frame of its own between the two, as the
  // contexts stand (the answer's slot is just below the method's locals).
  for (std::size_t j = 0; j < frames.size(); ++j) {
    if (frames[j].comparison == 0) continue;
    const auto kind = static_cast<comparison_return>(frames[j].comparison - 1);
    frames[j].comparison = 0;
    light_frame taker;
    taker.code_object = comparison_return_code(kind);
    taker.instruction_pointer = 0;
    taker.base = comparison_return_base(kind, (j + 1 < frames.size() ? frames[j + 1].base : base) - 1);
    taker.callee_code.swap(frames[j].callee_code);
    frames.insert(j + 1, std::move(taker));
  }
  const std::size_t count = frames.size();
  std::vector<gc_ptr<execution_context>> made;
  made.reserve(count);
  gc_ptr<execution_context> caller(self);
  // While light frames run, the context's flag stands for the innermost frame (a direct call on a
  // container clears it around the call, and an error may leave it cleared).
  const bool innermost_running = self->running;
  self->instruction_pointer = resume_position(frames[0]);
  self->running = false;
  for (std::size_t j = 1; j <= count; ++j) {
    const bool innermost = j == count;
    const gc_ptr<code> c(const_cast<code*>(innermost ? current : frames[j].code_object));
    gc_ptr<execution_context> context = take_spare();
    if (context) {
      context->globals = self->globals;
      context->code_object = c;
    } else {
      context = gc_new<execution_context>(self->globals, c);
    }
    if (keeps_receiver(frames[j - 1]))
      caller = construction_keeper(self, std::move(caller), innermost ? base : frames[j].base);
    context->chained = caller;
    context->instruction_pointer = innermost ? position : resume_position(frames[j]);
    context->running = innermost && innermost_running;
    made.push_back(context);
    caller = std::move(context);
  }
  value_vector& stack = self->stack;
  for (std::size_t j = count; j >= 1; --j) {
    const std::size_t from = j == count ? base : frames[j].base;
    value_vector& own = made[j - 1]->stack;
    // A method that took its instance from the receiver's slot: the caller's context holds the
    // instance there again, as it holds the receiver of any call it makes.
    if (frames[j - 1].in_receiver && from < stack.size()) stack[from - 1] = stack[from];
    own.insert(own.end(), std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(from)),
               std::make_move_iterator(stack.end()));
    stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
  }
  frames.clear();
  *follow = made.back();
  return follow->get();
}

}  // namespace fenmoor::quillon
