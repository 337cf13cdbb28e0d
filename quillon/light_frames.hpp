#pragma once
// Light frames (see interpret.cpp and light_frames.cpp): the caller's frame kept while a callee
// runs on the caller's stack, and the code a comparison's operator method returns to.

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/garbage_collector.hpp"
#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/object.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

// A caller's frame kept while a light frame runs (see interpret).
struct light_frame {
  const code* code_object;   // kept alive by the function on the stack below the callee
  // Where the caller goes on; stored complemented (negative) while the callee is a new instance's
  // "op_init", whose result is dropped: the instance, which stands in the receiver's slot, stays
  // as the call's result. Marked so rather than by a field of its own, which every call would
  // have to clear.
  int instruction_pointer;
  // The callee is a method that took its instance from the receiver's slot, which holds null
  // until the result replaces it (see the call instruction). In the room beside the position, so
  // that a frame stays 32 bytes: two to a cache line.
  bool in_receiver = false;
  // The callee is the operator method of a comparison made in the caller: 1 + the kind of code
  // that takes its answer (see comparison_return_code), which the return settles in the caller at
  // once, or 0. Frames that become contexts have that code as a frame of its own between the two
  // (see materialize_light_frames). In the same room.
  std::uint8_t comparison = 0;
  std::size_t base;          // the caller's first local
  // The callee's code, held while it runs when nothing on the stack holds it: a method's function
  // lives in its class's table, which the method itself may change.
  gc_ptr<code> callee_code;
};
static_assert(sizeof(light_frame) == 32);

// The light frames of one run, innermost last. Entering and leaving a frame are the hottest steps
// of a call, so both stay inline: the slots are kept once made (the vector only grows), and a
// slot's callee_code is null whenever the slot is free.
class light_frame_stack {
public:
  bool empty() const noexcept { return count_ == 0; }
  std::size_t size() const noexcept { return count_; }
  light_frame& operator[](std::size_t i) noexcept { return slots_[i]; }
  [[gnu::always_inline]] light_frame& back() noexcept { return slots_[count_ - 1]; }
  [[gnu::always_inline]] light_frame& push(const code* c, int position, std::size_t base) {
    if (count_ == capacity_) [[unlikely]]
      grow();
    light_frame& f = slots_[count_++];
    f.code_object = c;
    f.instruction_pointer = position;
    f.base = base;
    f.in_receiver = false;
    f.comparison = 0;
    return f;
  }
  [[gnu::always_inline]] void pop() noexcept {
    light_frame& f = slots_[--count_];
    if (f.callee_code) [[unlikely]] {
      gc_ptr<code> done;  // released here, inline
      done.swap(f.callee_code);
    }
  }
  // Puts f in at position `at`, the frames from there on one further in (the rare step of turning
  // the frames into contexts).
  void insert(std::size_t at, light_frame&& f) {
    push(nullptr, 0, 0);
    for (std::size_t k = count_ - 1; k > at; --k) slots_[k] = std::move(slots_[k - 1]);
    slots_[at] = std::move(f);
  }
  void clear() noexcept {
    while (count_ > 0) pop();
    constructing = 0;
  }

  // How many of the frames are a new instance's "op_init" (see light_frame::instruction_pointer):
  // while there is none, a return need not look.
  std::size_t constructing = 0;

private:
  [[gnu::noinline]] void grow() {
    slots_.resize(slots_.empty() ? 16 : 2 * slots_.size());
    capacity_ = slots_.size();
  }

  std::vector<light_frame> slots_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;  // slots_.size(), kept where a push reads it in one load
};

// Where the caller of a light frame goes on, and whether the callee is a new instance's "op_init".
inline int resume_position(const light_frame& f) noexcept {
  return f.instruction_pointer < 0 ? ~f.instruction_pointer : f.instruction_pointer;
}
inline bool keeps_receiver(const light_frame& f) noexcept { return f.instruction_pointer < 0; }

// The code a comparison's operator method returns to when it runs in a light frame (see
// compare_by_method in interpret). It turns the method's answer into the comparison's as the value
// operators do, in ordinary instructions, which a context runs once the frames have become
// contexts: `true & r` is r as a bool (an int: not 0) or the error "not a boolean", `true ^ r` its
// negation. Its first position dispatches to cmp_return, which does the same in the caller's
// frame, so that an error there leaves the caller as the value operator's error would.
//   same      [r]        literal true; swap 1; bit_and; ret                        == < >
//   negated   [r]        literal true; swap 1; bit_xor; ret                        !=
//   or_equal  [b, a, r]  literal true; swap 1; bit_and; jump_if_true t; swap 1; eq; ret;
//                        t: literal true; ret                                      <= >=
enum class comparison_return { same, negated, or_equal };
constexpr int comparison_return_count = 3;

// The code of that kind, made on first use. Read inline at every comparison: the codes' slots are
// known once the first is made, and a slot the collector cleared at its shutdown reads null, which
// makes the code again.
namespace detail {
extern const static_gc_ptr<code>* comparison_return_slots;
}
[[gnu::noinline]] const code* make_comparison_return_code(comparison_return kind);
[[gnu::always_inline]] inline const code* comparison_return_code(comparison_return kind) {
  if (const static_gc_ptr<code>* const slots = detail::comparison_return_slots) [[likely]]
    if (const code* const c = slots[static_cast<int>(kind)].get()) [[likely]]
      return c;
  return make_comparison_return_code(kind);
}
// Where the locals of that code start when the method's answer is at `answer`: the answer itself,
// or for <= and >= the b and the copy of a below it.
[[gnu::always_inline]] inline std::size_t comparison_return_base(comparison_return kind, std::size_t answer) noexcept {
  return kind == comparison_return::or_equal ? answer - 2 : answer;
}
// Whether c is one of those codes.
bool is_comparison_return(const code* c) noexcept;
// The kind of such a code, told by its instructions.
[[gnu::always_inline]] inline comparison_return comparison_return_of(const code& c) noexcept {
  return c.instructions()[6] == static_cast<std::uint8_t>(op::bit_xor) ? comparison_return::negated
         : c.size() > 8                                                 ? comparison_return::or_equal
                                                                        : comparison_return::same;
}

// Whether the value operator of comparison O on [a, b] asks an instance of a script class first
// (a > b asks b < a), and not for an identity that == and != answer without a call: the loop then
// goes to the operator method at once, which the value operator would end up calling (or, where
// the class has none, to the value operator itself).
template <op O>
[[gnu::always_inline]] inline bool asks_script_instance(const value& a, const value& b) {
  const object* const asked = (O == op::gt || O == op::ge ? b : a).object_pointer_inline();
  if (!asked || &typeid(*asked) != &typeid(class_instance)) return false;
  if constexpr (O == op::eq || O == op::ne)
    return !equals_by_identity(*asked);
  else
    return true;
}

// The same for two locals that a run loads for the comparison: they are valid values, as loading
// them needs.
template <op O>
[[gnu::always_inline]] inline bool locals_by_method(const value& a, const value& b) {
  return asks_script_instance<O>(a, b) && !a.is_invalid() && !b.is_invalid();
}

// Makes room for k more values on the stack without moving what a reference into it points at
// while they are pushed: grown, when it must be, as pushing would grow it.
[[gnu::always_inline]] inline void room_for(value_vector& stack, std::size_t k) {
  if (stack.capacity() - stack.size() < k) [[unlikely]]
    stack.reserve(2 * (stack.size() + k));
}

// Pops the k values on top, none of them an object (numbers or strings a run has tested, whose
// release runs nothing, so that the order they go in does not matter): the stack's size is written
// once, where k pops would write it k times, each write read back by the next.
[[gnu::always_inline]] inline void pop_without_objects(value_vector& stack, std::size_t k) noexcept {
  stack.erase(stack.end() - static_cast<std::ptrdiff_t>(k), stack.end());
}

// Pushes what the operator method of a comparison (eq ... ge) on [a, b] runs on in a light frame,
// and answers the kind of code it returns to (see comparison_return_code), whose frame's locals
// start at b's place: the method's arguments in order (the instance, then the other operand),
// above the slot its answer replaces. That slot is b's own, b moved out of it (a stays where it
// is, as the value operator leaves it); for <= and >=, which go on to a == b, a slot above b and
// a copy of a (push_or_equal_operands). Each operand is copied or exchanged once: the exchange
// leaves null where b stood.
[[gnu::noinline]] void push_or_equal_operands(value_vector& stack, bool right);
[[gnu::always_inline]] inline comparison_return push_comparison_operands(value_vector& stack, op which) {
  if (which == op::le || which == op::ge) [[unlikely]] {
    push_or_equal_operands(stack, which == op::ge);
    return comparison_return::or_equal;
  }
  room_for(stack, 2);
  const std::size_t n = stack.size();
  if (which == op::gt) {
    // [a, null, b, a]: b.op_lt(a).
    stack.emplace_back(value::null_object_tag());
    stack[n - 1].swap(stack[n]);
    stack.emplace_back(stack[n - 2], value::counted_inline());
  } else {
    // [a, null, a, b]: a.op_lt(b) or a.op_eq(b).
    stack.emplace_back(stack[n - 2], value::counted_inline());
    stack.emplace_back(value::null_object_tag());
    stack[n - 1].swap(stack[n + 1]);
  }
  return which == op::ne ? comparison_return::negated : comparison_return::same;
}

// The end of a comparison whose operator method ran in a light frame and returned to that code,
// back in the caller's frame: [a, r] (or [a, b, a, r] for <= and >=) become the answer, as the
// value operators take the method's answer. False when <= or >= goes on to a == b, with [a, b] left.
[[gnu::noinline]] bool settle_comparison(value_vector& stack, comparison_return kind);

// Turns the light frames above the running context into the contexts they stand for; answers the
// innermost, which the driver reference then holds.
execution_context* materialize_light_frames(execution_context* self, gc_ptr<execution_context>* follow,
                                            light_frame_stack& frames, const code* current,
                                            int position, std::size_t base);

}  // namespace fenmoor::quillon
