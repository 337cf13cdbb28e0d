#pragma once
// The runs of instructions the fused instructions stand for, read from fused_ops.def's length and run
// columns: each step's instruction, its place in the run, the run's length, checked at compile time
// against the instructions' own lengths (base_ops.def). The pattern matcher (dispatch_ops.cpp) and
// the interpreter's cases read a run's operands at the places given here.

#include <array>
#include <cstdint>
#include <initializer_list>

#include "quillon/code.hpp"
#include "quillon/interpreter_internal.hpp"

namespace fenmoor::quillon {

// One instruction of a run: a base instruction, or any instruction of a kind.
struct run_step {
  enum class kind : std::uint8_t { instruction, member, any_arith, any_cmp, add_or_subtract, local_or_literal };
  kind k = kind::instruction;
  op instruction = op::end_of_stream;

  constexpr run_step() = default;
  constexpr run_step(op o) : instruction(o) {}  // NOLINT: the run column names instructions
  constexpr explicit run_step(kind of) : k(of) {}

  // Whether the byte b is this step's instruction.
  constexpr bool matches(std::uint8_t b) const noexcept {
    switch (k) {
      case kind::instruction: return b == static_cast<std::uint8_t>(instruction);
      case kind::any_arith:
        switch (static_cast<op>(b)) {
          case op::add:
          case op::subtract:
          case op::multiply:
          case op::divide:
          case op::mod:
          case op::bit_or:
          case op::bit_and:
          case op::bit_xor: return true;
          default: return false;
        }
      case kind::any_cmp: return cmp_index(b) >= 0;
      case kind::add_or_subtract:
        return b == static_cast<std::uint8_t>(op::add) || b == static_cast<std::uint8_t>(op::subtract);
      case kind::local_or_literal:
        return b == static_cast<std::uint8_t>(op::load_local) || b == static_cast<std::uint8_t>(op::literal);
      case kind::member: return false;  // replaced by the group's member when the table is made
    }
    return false;
  }
  // The step's bytes, operands included (a call without keywords; the kinds of instructions without
  // operands are one byte each, a load_local or literal three).
  constexpr int length() const noexcept {
    if (k == kind::local_or_literal) return 1 + operand_length(shape_of(static_cast<std::uint8_t>(op::literal)));
    return k == kind::instruction ? 1 + operand_length(shape_of(static_cast<std::uint8_t>(instruction))) : 1;
  }
};

// A fused instruction's run: its steps and the length fused_ops.def gives it.
struct fused_run {
  static constexpr int max_steps = 12;
  int length = 0;
  int count = 0;
  std::array<run_step, max_steps> steps{};

  // The place of step k from the run's first byte (k == count: the place past the run).
  constexpr int offset(int k) const noexcept {
    int at = 0;
    for (int i = 0; i < k; ++i) at += steps[i].length();
    return at;
  }
};

namespace fused_run_table {
using enum op;
inline constexpr run_step member{run_step::kind::member};
inline constexpr run_step any_arith{run_step::kind::any_arith};
inline constexpr run_step any_cmp{run_step::kind::any_cmp};
inline constexpr run_step add_or_subtract{run_step::kind::add_or_subtract};
inline constexpr run_step local_or_literal{run_step::kind::local_or_literal};

// A row's run, `member` replaced by the group's member (end_of_stream outside a group, where a
// member step fails the table's making).
consteval fused_run make_run(int length, op group_member, std::initializer_list<run_step> steps) {
  fused_run r;
  r.length = length;
  for (run_step s : steps) {
    if (s.k == run_step::kind::member) {
      if (group_member == op::end_of_stream) throw "a member step outside a group";
      s = run_step(group_member);
    }
    if (r.count == fused_run::max_steps) throw "a run longer than max_steps";
    r.steps[r.count++] = s;
  }
  return r;
}

#define QUILLON_RUN_STEPS(...) __VA_ARGS__
inline constexpr fused_run runs[] = {
#undef QUILLON_FUSED_MEMBER
#define QUILLON_FUSED_MEMBER(name, m, length, run) make_run(length, op::m, {QUILLON_RUN_STEPS run}),
#define QUILLON_FUSED(name, length, run) make_run(length, op::end_of_stream, {QUILLON_RUN_STEPS run}),
#include "quillon/fused_ops.def"
#undef QUILLON_FUSED
#undef QUILLON_FUSED_MEMBER
#define QUILLON_FUSED_MEMBER(name, member, length, run) QUILLON_FUSED(name, length, run)
};
#undef QUILLON_RUN_STEPS
static_assert(std::size(runs) == fused_end - fused_before_first - 1);

// Whether every run's length is the sum of its steps' and every step an instruction.
consteval bool lengths_agree() {
  for (const fused_run& r : runs) {
    if (r.offset(r.count) != r.length) return false;
    for (int k = 0; k < r.count; ++k)
      if (r.steps[k].k == run_step::kind::instruction &&
          !is_instruction(static_cast<std::uint8_t>(r.steps[k].instruction)))
        return false;
  }
  return true;
}
static_assert(lengths_agree(), "a length in fused_ops.def differs from the sum of its run's instruction lengths");
}  // namespace fused_run_table

// The run of the fused instruction f.
constexpr const fused_run& run_of(std::uint8_t f) noexcept { return fused_run_table::runs[f - fused_before_first - 1]; }

// Places in f's run from the byte past the fused byte, where the interpreter's ip stands in f's
// case: the operand of step k, the instruction of step k (where the run goes on as written from
// step k), and the end of the run.
consteval int operand_at(std::uint8_t f, int k) { return run_of(f).offset(k); }
consteval int step_at(std::uint8_t f, int k) { return run_of(f).offset(k) - 1; }
consteval int past_run(std::uint8_t f) { return run_of(f).length - 1; }

}  // namespace fenmoor::quillon
