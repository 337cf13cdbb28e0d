/*
 * Collects the bytes, literals and identifiers of one piece of script code while a compiler emits
 * it, and finish turns them into a code object. Alongside the bytes it keeps depth, the number of
 * stack values the emitted code would have at this point, which break and continue need in order
 * to drop a loop body's leftovers. Jumps to places not yet known are written as zeros, and their
 * positions are remembered per loop until patch_jump fills in the current end. A loop is used in
 * the order begin_loop, body, patch_exits where exits should land, end_loop.
 */
#include "quillon/code_builder.hpp"

#include <boost/exception/info.hpp>

#include "quillon/ast.hpp"
#include "quillon/error.hpp"
#include "util/error.hpp"

namespace fenmoor::quillon {

namespace {

// Limits reported here raise parse_error; the other failures in the builder throw plain error.
[[noreturn]] void fail_limit(const char* message) {
  FENMOOR_THROW(parse_error() << error_description_info(message));
}

constexpr std::uint8_t builder_byte_of(op o) { return static_cast<std::uint8_t>(o); }

}  // namespace

void code_builder::write_byte(std::uint8_t b) {
  bytes_.push_back(b);
  // Jump targets and operand positions are kept in 16 bits, so max_instructions must not grow
  // beyond what they can hold.
  if (bytes_.size() > max_instructions) fail_limit("Too many instructions.");
}

void code_builder::write_op(std::uint8_t opcode) {
  write_byte(opcode);
  // Relies on the binary operators and comparisons being the lowest bytes, ending with ge: they
  // take two values and leave one. Opcodes not named in these tests leave depth alone.
  if (opcode <= builder_byte_of(op::ge) || opcode == builder_byte_of(op::pop) || opcode == builder_byte_of(op::ret)) {
    --depth;
  } else if (opcode == builder_byte_of(op::push) || opcode == builder_byte_of(op::push_context)) {
    ++depth;
  }
}

code_builder::loop_context& code_builder::innermost_loop(const char* error_message) {
  if (loops_.empty()) FENMOOR_THROW(error(error_message));
  return loops_.back();
}

std::uint16_t code_builder::write_op_ushort(std::uint8_t opcode, std::int32_t operand) {
  if (operand < loop_start || operand > 0xFFFF)
    FENMOOR_THROW(error("instruction operand out of range") << value_info(value(operand)));
  write_byte(opcode);
  // This is the place of the operand's low byte, not of the opcode; patch_jump expects exactly
  // that.
  const auto position = static_cast<std::uint16_t>(bytes_.size());
  // The placeholders are recognised by their 16-bit patterns, as the operand is written. The
  // pattern is compared as a 32-bit value, never through a switch on the narrowed operand: g++ 12
  // takes the cases of such a switch for unreachable once a call with a constant operand is
  // inlined (break and continue then compiled into garbage in optimised builds).
  const std::int32_t pattern = operand < 0 ? operand + 0x10000 : operand;
  std::uint16_t written = static_cast<std::uint16_t>(pattern);
  if (pattern == 0x10000 + break_jump) {
    innermost_loop("jump placeholder outside a loop").break_positions.push_back(position);
    written = 0;
  } else if (pattern == 0x10000 + exit_jump) {
    innermost_loop("jump placeholder outside a loop").exit_positions.push_back(position);
    written = 0;
  } else if (pattern == 0x10000 + loop_start) {
    // The loop's start is already known, so a backward jump gets its real target at once and needs
    // no patching.
    written = innermost_loop("jump placeholder outside a loop").start;
  }
  write_byte(static_cast<std::uint8_t>(written & 0xFF));
  write_byte(static_cast<std::uint8_t>(written >> 8));

  // The conditional jumps consume their condition. For next, depth follows the path that pushes an
  // item; the path that jumps away at the end of the iteration has one value fewer.
  switch (static_cast<op>(opcode)) {
    case op::jump_if_true:
    case op::jump_if_false: --depth; break;
    case op::next:
    case op::load_global:
    case op::load_local: ++depth; break;
    default: break;
  }
  return position;
}

void code_builder::write_identifier(const qstring& name) {
  for (std::size_t i = 0; i < identifiers_.size(); ++i) {
    if (identifiers_[i] == name) {
      write_byte(static_cast<std::uint8_t>(i));
      return;
    }
  }
  identifiers_.push_back(name);
  // Tested before the index is written, because operands hold it in a single byte.
  if (identifiers_.size() > max_identifiers) fail_limit("Too many identifiers.");
  write_byte(static_cast<std::uint8_t>(identifiers_.size() - 1));
}

// Literals are not shared: equal values get separate entries. The index is the table size before
// the append, low byte first, so entry 300 is written as 0x2C 0x01.
void code_builder::write_literal(const value& v) {
  v.validate();
  write_byte(builder_byte_of(op::literal));
  const std::size_t index = literals_.size();
  write_byte(static_cast<std::uint8_t>(index & 0xFF));
  write_byte(static_cast<std::uint8_t>((index >> 8) & 0xFF));
  literals_.push_back(v);
  ++depth;
}

// The target is the current end of the bytes, so call this just before emitting the code the jump
// should reach. With 10 bytes written, the operand becomes 0x0A 0x00.
void code_builder::patch_jump(std::uint16_t position) {
  // Only placeholders already written are ever patched.
  if (static_cast<std::size_t>(position) + 1 >= bytes_.size())
    FENMOOR_THROW(error("jump operand position out of range"));
  const std::size_t target = bytes_.size();
  bytes_[position] = static_cast<std::uint8_t>(target & 0xFF);
  bytes_[position + 1] = static_cast<std::uint8_t>((target >> 8) & 0xFF);
}

void code_builder::patch_exits() {
  for (std::uint16_t p : innermost_loop("jump placeholder outside a loop").exit_positions) patch_jump(p);
}

// Values pushed before this call survive break and continue, which unwind to the depth recorded
// here. Whatever the loop needs on every round must be on the stack by now.
void code_builder::begin_loop() {
  loops_.push_back(loop_context{depth, static_cast<std::uint16_t>(bytes_.size()), {}, {}});
}

// Only breaks are patched here. Exit positions are dropped with the loop, so patch_exits has to
// run first or those jumps keep target 0.
void code_builder::end_loop() {
  for (std::uint16_t p : innermost_loop("end of a loop that was not begun").break_positions) patch_jump(p);
  loops_.pop_back();
}

void code_builder::unwind_to_loop(const loop_context& loop) {
  // At depth 5 in a loop begun at depth 3, two pops are emitted. They go through write_byte, so
  // depth is lowered by hand.
  while (depth > loop.depth) {
    write_byte(builder_byte_of(op::pop));
    --depth;
  }
}

void code_builder::write_break() {
  const loop_context& loop = innermost_loop("'break' in non-loop context");
  const std::int32_t saved = depth;
  unwind_to_loop(loop);
  write_op_ushort(op::jump, break_jump);
  depth = saved;  // the code after the jump is compiled as if it had not been taken
}

void code_builder::write_continue() {
  const loop_context& loop = innermost_loop("'continue' in non-loop context");
  const std::int32_t saved = depth;
  unwind_to_loop(loop);
  write_op_ushort(op::jump, loop_start);
  depth = saved;
}

void code_builder::write_async(int count) {
  write_byte(builder_byte_of(op::async));
  if (count > max_async_captures) FENMOOR_THROW(error("'async' statement captures too many variables"));
  if (count < 0) FENMOOR_THROW(error("'async' statement with a negative capture count"));
  write_byte(static_cast<std::uint8_t>(count));
  // The captured values and the code value are popped, and nothing is pushed in their place.
  depth -= count + 1;
}

void code_builder::write_call(const qstring& method, const argument_spec& arguments) {
  write_call(method, arguments.positional.size(), arguments.keywords, arguments.has_star(),
             arguments.has_double_star());
}

void code_builder::write_call(const qstring& method, std::size_t positional_count,
                              std::span<const keyword_argument> keywords, bool star, bool double_star) {
  // Bit 7 of each count byte is the star flag: a longer list would turn into a star call.
  if (positional_count > max_call_arguments || keywords.size() > max_call_arguments)
    fail_limit("Too many arguments in call.");
  write_byte(builder_byte_of(op::call));
  write_identifier(method);
  write_byte(static_cast<std::uint8_t>(positional_count | (star ? 0x80u : 0u)));
  write_byte(static_cast<std::uint8_t>(keywords.size() | (double_star ? 0x80u : 0u)));
  for (const keyword_argument& k : keywords) write_identifier(k.name);
  // The result takes the receiver's slot, so only arguments and spread values are subtracted. Two
  // positional arguments, one keyword and a star write the counts 0x82 and 0x01 and lower depth by
  // 4.
  depth -= static_cast<std::int32_t>(positional_count + keywords.size()) + (star ? 1 : 0) +
           (double_star ? 1 : 0);
}

gc_ptr<code> code_builder::finish() {
  // Code that runs off its end returns null. This is added even after an explicit return, as a
  // jump may still land here.
  write_literal(null_object());
  write_op(op::ret);
  gc_ptr<code> result = code::make(bytes_, literals_, identifiers_);
  // The code object holds its own copies, so the builder can start afresh. Open loops are not
  // cleared, so each begin_loop must have met its end_loop before.
  bytes_.clear();
  literals_.clear();
  identifiers_.clear();
  depth = 0;
  return result;
}

}  // namespace fenmoor::quillon
