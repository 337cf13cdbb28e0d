#pragma once
// The compiler's output buffer: turns syntax trees into code objects.
//
// Whoever compiles a body makes a builder, sets its starting depth, calls compile on the body's
// root node and finish to get the code object. The nodes' compile operations write through the
// operations below.
//
// depth counts the values the compiled code will hold on its stack at the point reached. Only
// differences are used (loops, if, return, break), so the starting value is the creator's choice:
// a function body starts at its number of argument slots, an async body at 0. write_op and
// write_op_ushort each know the depth effect of the opcodes they are used with; sequences written
// byte by byte adjust depth themselves.
//
// Limits: 65535 instruction bytes (parse_error "Too many instructions."), so every position fits
// a 16-bit jump operand; 255 identifiers (parse_error "Too many identifiers."); 127 positional and
// 127 keyword arguments in a call (parse_error "Too many arguments in call."); 255 captures of an
// async block.
//
// Loops: begin_loop opens a loop context; write_op_ushort with the operand -1 records a break
// jump (patched by end_loop to the first byte after the loop), -2 an exit jump (patched by the
// loop to its else part), -3 writes the loop's start. Those operands are recognised by their
// 16-bit patterns (0xFFFF, 0xFFFE, 0xFFFD), so variable slots and global indices stay below 65533.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quillon/code.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

struct argument_spec;
struct keyword_argument;

class code_builder {
public:
  static constexpr std::size_t max_instructions = 0xFFFF;
  static constexpr std::size_t max_identifiers = 255;
  static constexpr int max_async_captures = 255;
  static constexpr std::size_t max_call_arguments = 127;
  // The largest slot or global index an instruction operand can name.
  static constexpr std::int32_t max_variable_operand = 0xFFFC;

  // The special operands of write_op_ushort.
  static constexpr std::int32_t break_jump = -1;
  static constexpr std::int32_t exit_jump = -2;
  static constexpr std::int32_t loop_start = -3;

  struct loop_context {
    std::int32_t depth;    // the builder's depth when the loop began
    std::uint16_t start;   // the target of continue and of the jump back
    std::vector<std::uint16_t> exit_positions;   // operand offsets of the jumps to the else part
    std::vector<std::uint16_t> break_positions;  // operand offsets of the break jumps
  };

  code_builder() = default;
  code_builder(const code_builder&) = delete;
  code_builder& operator=(const code_builder&) = delete;

  // Appends a byte; parse_error "Too many instructions." once there are more than 65535.
  void write_byte(std::uint8_t b);
  // An instruction without operands, with its depth effect: -1 for the two-operand operators
  // (0 to 15), pop and ret; +1 for push and push_context; none otherwise.
  void write_op(std::uint8_t opcode);
  void write_op(op opcode) { write_op(static_cast<std::uint8_t>(opcode)); }
  // An instruction with a 16-bit operand (low byte first); answers the operand's offset. Depth:
  // -1 for jump_if_true and jump_if_false, +1 for next, load_global and load_local, none
  // otherwise. The operands -1, -2 and -3 (see above) need an open loop; others must lie in
  // 0..65535 (quillon::error "instruction operand out of range").
  std::uint16_t write_op_ushort(std::uint8_t opcode, std::int32_t operand);
  std::uint16_t write_op_ushort(op opcode, std::int32_t operand) {
    return write_op_ushort(static_cast<std::uint8_t>(opcode), operand);
  }
  // The one-byte index of name in the identifier table, adding it when new.
  void write_identifier(const qstring& name);
  // literal with a new literal-table entry (equal constants are not merged); depth +1.
  // "invalid value error" for the invalid value.
  void write_literal(const value& v);
  // Stores the current byte count as the 16-bit operand at position.
  void patch_jump(std::uint16_t position);
  // Patches every exit jump of the innermost loop to the current byte count.
  void patch_exits();

  void begin_loop();
  // Patches the breaks of the innermost loop to the current byte count and closes it.
  void end_loop();
  // Pop everything pushed since the innermost loop began, then jump out of it (break) or back
  // to its start (continue). quillon::error "'break' in non-loop context" / "'continue' in
  // non-loop context" outside any loop of this body.
  void write_break();
  void write_continue();
  // The tail of an async block: the async instruction with the capture count; depth falls by
  // count + 1. quillon::error "'async' statement captures too many variables" for more than 255.
  void write_async(int count);

  // The call instruction for the arguments (whose values are already on the stack, receiver
  // lowest): method, the positional count (bit 7: a star argument), the keyword count (bit 7: a
  // double-star argument), then the keyword names in order. depth falls by the number of
  // argument values.
  void write_call(const qstring& method, const argument_spec& arguments);
  // The same from the counts alone, for calls whose argument values were arranged by hand.
  void write_call(const qstring& method, std::size_t positional_count,
                  std::span<const keyword_argument> keywords, bool star, bool double_star);

  // Ends the code with "return null" and makes the code object; the builder is then empty.
  gc_ptr<code> finish();

  std::int32_t depth = 0;

  const code::byte_array& bytes() const noexcept { return bytes_; }
  const code::value_array& literals() const noexcept { return literals_; }
  const code::identifier_array& identifiers() const noexcept { return identifiers_; }
  const std::vector<loop_context>& loops() const noexcept { return loops_; }
  std::size_t size() const noexcept { return bytes_.size(); }

private:
  loop_context& innermost_loop(const char* error_message);
  void unwind_to_loop(const loop_context& loop);

  code::byte_array bytes_;
  code::value_array literals_;
  code::identifier_array identifiers_;
  std::vector<loop_context> loops_;
};

}  // namespace fenmoor::quillon
