/*
 * Stores and reads back compiled script code, and prints it as text. The three arrays arrive
 * either from make or from a saved game, and serialize writes the fields in the order the reading
 * constructor expects them. Operand reading goes through small readers that move a caller's
 * position forward, and listing uses those same readers to step from one instruction to the next.
 * Bad table indexes are therefore found when an operand is read, not when the code is loaded. The
 * keyword sites are a cache filled on demand from const methods.
 */
#include "quillon/code.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include "core/garbage_collector.hpp"
#include "core/serialization/encoder.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value_support.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

constexpr std::uint8_t end_of_stream_byte = static_cast<std::uint8_t>(op::end_of_stream);

// The names of the instructions, from base_ops.def; null for the bytes that are none.
constexpr std::array<const char*, op_table::end> op_names = [] {
  std::array<const char*, op_table::end> names{};
#define QUILLON_OP(name, byte, shape) names[byte] = #name;
#define QUILLON_NO_OP(byte)
#include "quillon/base_ops.def"
#undef QUILLON_OP
#undef QUILLON_NO_OP
  return names;
}();

}  // namespace

// Names cover only the rows of base_ops.def, so the size test keeps larger bytes from indexing
// past the array. Bytes listed there as no instruction keep the null from the array's
// initialisation.
const char* op_name(std::uint8_t opcode) noexcept { return opcode < op_names.size() ? op_names[opcode] : nullptr; }

code::code(const byte_array& instructions, const value_array& values, const identifier_array& identifiers)
    : instructions_(instructions), values_(values), identifiers_(identifiers) {}

code::code(deserializer& in) : object(in) {
  serialization_detail::decoder& dec = in.decoder();

  in.expect_field(qstring::predefined(pn::instructions));
  dec.begin_array();
  while (!dec.next_is_end()) {
    const std::uint64_t b = dec.read_unsigned();
    // The saved form holds plain unsigned integers. Without this test 256 would be narrowed to 0
    // and load as a different instruction.
    if (b > 255) in.fail("Unsigned integer out of range for type");
    instructions_.push_back(static_cast<std::uint8_t>(b));
  }
  dec.end_array();

  in.expect_field(qstring::predefined(pn::values));
  read_value_array(in, values_);

  in.field(qstring::predefined(pn::identifiers), identifiers_);
}

code::~code() = default;

// The index table stores 1 + the site's place, so that 0 can mean none yet: the first site made
// gets index 1 and is returned as keyword_sites_[0]. Adding a site may move the earlier ones, so a
// returned pointer must not be kept across the making of another site.
code::keyword_site* code::make_keyword_site(int position) const {
  if (position < 0 || position >= size()) return nullptr;
  if (keyword_site_index_.empty()) keyword_site_index_.resize(instructions_.size());
  std::uint16_t& index = keyword_site_index_[static_cast<std::size_t>(position)];
  if (index == 0) {
    // An index has to fit 16 bits with 0 reserved, which leaves room for 65535 sites. Positions
    // that already have a site still find it after that.
    if (keyword_sites_.size() >= 0xFFFF) return nullptr;
    keyword_sites_.emplace_back();
    index = static_cast<std::uint16_t>(keyword_sites_.size());
  }
  return &keyword_sites_[index - 1u];
}

gc_ptr<code> code::make(const byte_array& instructions, const value_array& values,
                        const identifier_array& identifiers) {
  return gc_new<code>(instructions, values, identifiers);
}

std::string code::describe() const { return listing(-1); }

void code::visit_references(reference_visitor visitor) {
  for (value& v : values_) v.visit_references(visitor);
}

void code::serialize(serializer& out) const {
  out.write_field_name(qstring::predefined(pn::instructions));
  write_byte_array(out, instructions_.data(), instructions_.data() + instructions_.size());
  out.write_field_name(qstring::predefined(pn::values));
  write_value_array(out, values_);
  out.field(qstring::predefined(pn::identifiers), identifiers_);
}

std::uint8_t code::read_byte(int& pos) const noexcept {
  if (pos < 0 || pos >= size()) {
    // Moving to the end also repairs a negative or far position, so a loop running while pos <
    // size() stops.
    pos = size();
    return end_of_stream_byte;
  }
  return instructions_[static_cast<std::size_t>(pos++)];
}

std::uint16_t code::read_ushort(int& pos) const {
  if (pos < 0 || pos >= size()) FENMOOR_THROW(data_error("code::read_ushort out of bounds"));
  // Two statements fix the order of the reads, since both advance pos. Bytes 0x34 0x12 give
  // 0x1234. If the low byte is the last one, say 0x01, the high byte reads as 42 and the result is
  // 0x2A01.
  const std::uint16_t low = read_byte(pos);
  const std::uint16_t high = read_byte(pos);
  return static_cast<std::uint16_t>(low | (high << 8));
}

void code::fail_literal_index() { FENMOOR_THROW(data_error("code::read_object out of bounds")); }

void code::fail_identifier_index() { FENMOOR_THROW(data_error("code::read_identifier out of bounds")); }

value code::read_value(int& pos) const {
  const std::uint16_t index = read_ushort(pos);
  if (index >= values_.size()) fail_literal_index();
  return values_[index];
}

qstring code::read_identifier(int& pos) const {
  const std::uint8_t index = read_byte(pos);
  if (index >= identifiers_.size()) fail_identifier_index();
  return identifiers_[index];
}

std::string code::listing(int current) const {
  // A code object can hold itself among its literals (a saved graph can say so); its listing then
  // shows a placeholder for the inner occurrence.
  describe_guard guard(this);
  if (!guard.active()) return "<code ...>";

  std::string out;
  // A negative current counts as already shown, so no line gets the mark.
  bool shown = current < 0;
  int pos = 0;
  char head[32];
  while (pos < size()) {
    const std::uint8_t b = instructions_[static_cast<std::size_t>(pos)];
    if (b == end_of_stream_byte) break;
    char indicator = ' ';
    // With a literal at 0 and an add at 3, current 4 skips position 0 (1 < 4) and marks position
    // 3. A current that points into operands marks the next instruction instead.
    if (!shown && pos + 1 >= current) {
      indicator = '>';
      shown = true;
    }
    std::snprintf(head, sizeof head, "%c%03d: ", indicator, pos);
    out += head;
    ++pos;

    const char* const name = op_name(b);
    if (!name) {
      out += "<instruction ";
      out += std::to_string(b);
      out += ">\n";
      // An unknown byte has no known operands, so the listing goes on at the very next byte.
      continue;
    }
    out += name;
    switch (shape_of(b)) {
      case operand_shape::call: {
        out += ' ';
        out += read_identifier(pos).text();
        const std::uint8_t p = read_byte(pos);
        const std::uint8_t k = read_byte(pos);
        out += ' ';
        // The low seven bits are the count and bit 7 the spread flag: 0x82 prints as "2*".
        out += std::to_string(p & 0x7F);
        if (p >> 7) out += '*';
        out += ' ';
        out += std::to_string(k & 0x7F);
        if (k >> 7) out += '*';
        if ((k & 0x7F) > 0) {
          out += " (";
          for (int i = 0; i < (k & 0x7F); ++i) {
            if (i > 0) out += ' ';
            out += read_identifier(pos).text();
          }
          out += ')';
        }
        break;
      }
      case operand_shape::ident:
        out += ' ';
        out += read_identifier(pos).text();
        break;
      case operand_shape::literal:
        out += " [";
        out += read_value(pos).to_string();
        out += ']';
        break;
      case operand_shape::u16:
        out += ' ';
        out += std::to_string(read_ushort(pos));
        break;
      case operand_shape::count:
        out += ' ';
        out += std::to_string(read_byte(pos));
        break;
      default: break;
    }
    out += '\n';
  }
  out += '\n';
  return out;
}

}  // namespace fenmoor::quillon
