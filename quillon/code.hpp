#pragma once
// Compiled script code, the instruction set, and what the interpreter learns and keeps beside it.
//
// A code object is the compiled body of a function, a module initialiser or an async block: the
// instruction bytes, the literal table and the identifier table. Those never change after it is
// made; saved games store them under the class id "code". Beside them, made on first use and never
// saved, the object keeps what the interpreter works from: the dispatch bytes with their fused
// instructions (dispatch_ops.cpp, fused_ops.def), and the caches of its call and attribute sites.
//
// The instructions are listed once, with their bytes and operand shapes, in base_ops.def; the enum
// op, the names, listings and instruction lengths are made from it.
//
// Operand encodings (operands follow the opcode byte directly, without alignment):
//   u16         two bytes, low byte first; jump targets are absolute byte positions
//   identifier  one byte, an index into the identifier table
//   literal     a u16 index into the literal table
//   count       one byte
// A byte read at a position outside the instructions reads as 42 (op::end_of_stream) and leaves
// the position at the end. That holds for every byte operand and for the second byte of a u16;
// only a u16 whose first byte lies outside is an error (read_ushort).
//
// Instructions (top: the last value pushed; locals are stack slots counted from the bottom):
//   0-9   add subtract multiply divide mod bit_or bit_and bit_xor left_shift right_shift
//         pop b; top op= b
//   10-15 eq ne lt le gt ge            pop b; top = bool(comparison); le/gt/ge are built from
//                                      == and < exactly as value's derived operators are
//   16-20 negate invert bool_not incr decr   on top in place
//   21 call   ident name, count P, count K, then (K & 0x7F) idents: a method call on the receiver
//             below the arguments; P & 0x7F positional and K & 0x7F keyword arguments, bit 7 of
//             each a spread value that is popped and dropped
//   22 get_attr ident       23 literal u16        24 pop        25 push (duplicate top)
//   26 push_context         27 swap u16 n         28 jump u16   29 jump_if_true u16
//   30 jump_if_false u16    31 ret                32 set_attr ident (pops v and o, pushes v)
//   33 iter                 34 next u16 (jumps at the end of the iteration, else pushes)
//   41 bind_function (reserved, never executed)   42 end_of_stream (ends the code)
//   43 load_global u16      44 store_global u16   45 load_local u16   46 store_local u16
//   47 async count n (pops a code value and n values into a new context, runs it once)
//   35-40 and 48-255 are not instructions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/container/vector.hpp>

#include "core/managed_object.hpp"
#include "quillon/object.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor {
class serializer;
class deserializer;
}  // namespace fenmoor

namespace fenmoor::quillon {

// The instructions, made from base_ops.def.
enum class op : std::uint8_t {
#define QUILLON_OP(name, byte, shape) name = byte,
#define QUILLON_NO_OP(byte)
#include "quillon/base_ops.def"
#undef QUILLON_OP
#undef QUILLON_NO_OP
};

// The operands that follow an instruction's byte (see base_ops.def); not_an_instruction for a byte
// that is no instruction.
enum class operand_shape : std::uint8_t { not_an_instruction, none, ident, count, u16, literal, call };

namespace op_table {
// The shape of every byte's operands, from base_ops.def.
inline constexpr std::array<operand_shape, 256> shapes = [] {
  std::array<operand_shape, 256> s{};
#define QUILLON_OP(name, byte, shape) s[byte] = operand_shape::shape;
#define QUILLON_NO_OP(byte)
#include "quillon/base_ops.def"
#undef QUILLON_OP
#undef QUILLON_NO_OP
  return s;
}();
// One past the last row of base_ops.def, whose rows stand in the order of their bytes, one for each.
inline constexpr int end = [] {
  int next = 0;
#define QUILLON_OP(name, byte, shape) next = next == byte ? next + 1 : -1000;
#define QUILLON_NO_OP(byte) next = next == byte ? next + 1 : -1000;
#include "quillon/base_ops.def"
#undef QUILLON_OP
#undef QUILLON_NO_OP
  return next;
}();
static_assert(end > 0, "base_ops.def lists every byte from 0 up, in order");
}  // namespace op_table

// The shape of the operands of the instruction byte b.
constexpr operand_shape shape_of(std::uint8_t b) noexcept { return op_table::shapes[b]; }

// The operand bytes of a shape; for call, those before the keyword identifiers.
constexpr int operand_length(operand_shape s) noexcept {
  switch (s) {
    case operand_shape::ident:
    case operand_shape::count: return 1;
    case operand_shape::u16:
    case operand_shape::literal: return 2;
    case operand_shape::call: return 3;
    default: return 0;
  }
}

// The name of an instruction as listings print it ("add", "jump_if_true" ...); null for a byte
// that is no instruction (35 to 40, 48 and above).
const char* op_name(std::uint8_t opcode) noexcept;

class code : public object {
public:
  using byte_array = boost::container::vector<std::uint8_t>;
  using value_array = boost::container::vector<value>;
  using identifier_array = boost::container::vector<qstring>;

  // Copies the compiler's three arrays. Use make, which also registers the object with the
  // collector.
  code(const byte_array& instructions, const value_array& values, const identifier_array& identifiers);
  // The reading constructor: the fields "instructions", "values" and "identifiers", in that order.
  explicit code(deserializer& in);
  ~code() override;

  static gc_ptr<code> make(const byte_array& instructions, const value_array& values,
                           const identifier_array& identifiers);

  // The listing with no instruction marked.
  std::string describe() const override;
  // Every literal that holds an object.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;

  int size() const noexcept { return static_cast<int>(instructions_.size()); }
  const byte_array& instructions() const noexcept { return instructions_; }
  const value_array& values() const noexcept { return values_; }
  const identifier_array& identifiers() const noexcept { return identifiers_; }

  // The byte at pos, advancing pos by one; outside the bytes: 42, and pos is set to the size.
  std::uint8_t read_byte(int& pos) const noexcept;
  // A u16, low byte first; data_error "code::read_ushort out of bounds" unless 0 <= pos < size.
  // The high byte follows the one-byte rule.
  std::uint16_t read_ushort(int& pos) const;
  // A copy of the literal whose u16 index is at pos; data_error "code::read_object out of bounds"
  // for an index past the literal table.
  value read_value(int& pos) const;
  // The identifier whose one-byte index is at pos; data_error "code::read_identifier out of
  // bounds" for an index past the identifier table.
  qstring read_identifier(int& pos) const;
  // The failures of read_value and read_identifier, for readers of their own (the interpreter's).
  [[noreturn, gnu::cold]] static void fail_literal_index();
  [[noreturn, gnu::cold]] static void fail_identifier_index();

  // One line per instruction, "%c%03d: " and the instruction's text, then one more newline; stops
  // at byte 42. The first instruction whose position + 1 reaches `current` (the position just
  // past the opcode being executed) is marked '>', the others ' '; a negative `current` marks none.
  // Operands are read with the readers above, so a damaged operand fails as they do.
  std::string listing(int current) const;

  // The bytes the interpreter dispatches on, one per instruction byte, made on first use and never
  // saved: each instruction's own byte, one illegal byte for every byte that is no instruction,
  // and fused instructions where frequent runs of instructions start (see fused_ops.def and
  // dispatch_ops.cpp).
  [[gnu::always_inline]] const std::uint8_t* dispatch_ops() const {
    if (dispatch_built_) [[likely]]
      return dispatch_ops_.data();
    return build_dispatch_ops();
  }
  // The same bytes where they are known to be made (in a run the interpreter dispatched on them).
  [[gnu::always_inline]] const std::uint8_t* built_dispatch_ops() const noexcept { return dispatch_ops_.data(); }

  // What the interpreter learnt at the instructions naming one identifier: the slot of the name in
  // an instance layout, or the method the name finds in a class, under the stamp of that layout or
  // class state (0: nothing yet). One per identifier, made with the dispatch bytes; never saved.
  // Several stamps are kept at once: a method of a base class meets the layouts of its subclasses'
  // instances, and a call site in a loop over mixed instances meets their classes in turn (a
  // game's list of world objects mixes many unrelated classes; eight stay, and a loop over up to
  // eight of them finds all, where fewer ways taken in turn would miss at every access).
  struct site_cache {
    struct way {
      std::uint64_t stamp = 0;
      std::uint32_t slot = 0;
      const object* method = nullptr;
    };
    static constexpr std::uint32_t way_count = 8;
    way ways[way_count];
    std::uint32_t next = 0;  // the way the next stamp learnt takes, in turn

    // The way learnt under the stamp, or null.
    [[gnu::always_inline]] const way* find(std::uint64_t stamp) const noexcept {
      if (ways[0].stamp == stamp) [[likely]]
        return &ways[0];
      for (std::uint32_t i = 1; i < way_count; ++i)
        if (ways[i].stamp == stamp) return &ways[i];
      return nullptr;
    }
    // The way to learn a new stamp in: the ways are taken in turn, so that up to way_count
    // stamps met in turn all stay.
    way& learn(std::uint64_t stamp) noexcept {
      way& w = ways[next];
      next = (next + 1) % way_count;
      w.stamp = stamp;
      return w;
    }
  };
  site_cache* site_caches() const noexcept { return site_caches_.data(); }

  // What the interpreter learnt at an item access of a dict by a string key: the place in a small
  // table's entries where the key was last found (see dict_object::find_quick), one byte per
  // instruction byte, made with the dispatch bytes; never saved.
  std::uint8_t* item_hints() const noexcept { return item_hints_.data(); }

  // Whether the code leaves its first local where it stands: no store_local into it and no swap
  // (which can reach it). A method whose code does may run on its instance in the caller's
  // receiver slot, which then holds the instance exactly as long as a copy would. Worked out with
  // the dispatch bytes.
  [[gnu::always_inline]] bool keeps_first_local() const {
    dispatch_ops();
    return keeps_first_local_;
  }

  // What the interpreter learnt at one call with keyword arguments about binding them to a script
  // function's parameters: where each parameter takes its value from. A function's parameters never
  // change, so a plan stays right for the function whose stamp it carries; a few callees are kept
  // at once, for a call site that meets several functions in turn. A class called there has a plan
  // of the same form for the slots of its instances' layout (see construction.cpp), under the
  // layout's stamp: stamps are drawn from one count, so the two kinds never meet.
  struct keyword_plan {
    // Calls with more parameters or arguments take the general path.
    static constexpr std::size_t max_entries = 32;
    // The argument a parameter takes: an index a into the call's arguments (positional ones
    // first, then the keyword ones in the order the instruction names them), or one of these.
    static constexpr std::uint8_t from_default = 0xFF;
    static constexpr std::uint8_t from_instance = 0xFE;  // a new instance's "op_init": the instance

    std::uint64_t callee = 0;  // the function's (or layout's) stamp (0: nothing learnt yet)
    bool with_instance = false;  // planned for "op_init", whose first parameter is the instance
    bool usable = false;         // false: the call takes the general path, which fails as it should
    std::uint8_t count = 0;      // the function's parameter count
    std::uint8_t source[max_entries];
    // The exchanges of stack slots (counted from the first argument's) that put every argument
    // a parameter takes in that parameter's slot, in order.
    std::uint8_t exchange_count = 0;
    std::uint8_t exchanges[max_entries][2];
    // The parameters that take no argument (a default or the instance), in order: the binding
    // fills only these.
    std::uint8_t fill_count = 0;
    std::uint8_t fills[max_entries];
  };
  struct keyword_site {
    static constexpr std::uint32_t way_count = 8;
    keyword_plan ways[way_count];
    std::uint32_t next = 0;  // the way the next plan learnt takes, in turn

    [[gnu::always_inline]] const keyword_plan* find(std::uint64_t stamp, bool with_instance) const noexcept {
      for (const keyword_plan& p : ways)
        if (p.callee == stamp && p.with_instance == with_instance) return &p;
      return nullptr;
    }
    keyword_plan& learn() noexcept {
      keyword_plan& p = ways[next];
      next = (next + 1) % way_count;
      return p;
    }
  };
  // The plans of the call whose keyword identifiers start at `position`, made on first use and
  // never saved. Null when the code has too many keyword calls to keep plans for all of them.
  [[gnu::always_inline]] keyword_site* keyword_site_at(int position) const {
    if (static_cast<std::size_t>(position) < keyword_site_index_.size()) [[likely]]
      if (const std::uint16_t index = keyword_site_index_[static_cast<std::size_t>(position)]) [[likely]]
        return &keyword_sites_[index - 1u];
    return make_keyword_site(position);
  }

  // Whether the statement x = x + ... whose add is at `tail` (add; store_local x; pop) keeps the
  // line in the local x as a partial (util/qstring_hot.hpp), grown in place by the next such
  // statement instead of being interned every time. A local qualifies when some load of it feeds an
  // add as its left operand. The first string joined there switches the dispatch for the local: the
  // loads feeding an add copy the partial as it is, and every other load of it runs unfused (its
  // copy, in value's copy, interns the line and leaves the name in the local), as does any fused
  // run that reads it in place. Worked out with the dispatch bytes; never saved.
  bool grows_local_at(int tail) const;

private:
  // Destroyed identifiers first, then the literals, then the bytes.
  byte_array instructions_;
  value_array values_;
  identifier_array identifiers_;
  const std::uint8_t* build_dispatch_ops() const;
  keyword_site* make_keyword_site(int position) const;

  mutable byte_array dispatch_ops_;
  mutable boost::container::vector<site_cache> site_caches_;
  mutable byte_array item_hints_;
  // Per instruction byte, 1 + the index of its keyword site (0: none yet); empty until the first
  // keyword call.
  mutable boost::container::vector<std::uint16_t> keyword_site_index_;
  mutable boost::container::vector<keyword_site> keyword_sites_;
  // The locals that may grow a line (see grows_local_at), and whether the dispatch was switched.
  struct growing_local {
    std::uint16_t slot;
    bool switched;
  };
  mutable boost::container::vector<growing_local> growing_locals_;
  void switch_to_growing(std::uint16_t slot) const;
  mutable bool dispatch_built_ = false;
  mutable bool keeps_first_local_ = false;
};

}  // namespace fenmoor::quillon
