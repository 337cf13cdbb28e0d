// Saving and loading the entity fields, and the references the collector sees.

#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {

// The field names, interned once.
struct entity_fields {
  qstring pos = qstring::predefined(pn::pos);
  qstring flag_id = qstring::predefined(pn::flag_id);
  qstring layer = qstring::predefined(pn::layer);
  qstring chunk_bounds = qstring::predefined(pn::chunk_bounds);
  qstring relative_outer_bounds = qstring::predefined(pn::relative_outer_bounds);
  qstring environment = qstring::predefined(pn::environment);
  qstring active = qstring::predefined(pn::active);
  qstring lit = qstring::predefined(pn::lit);
  qstring hidden = qstring::predefined(pn::hidden);
  qstring flags = qstring::predefined(pn::flags);
  qstring parent = qstring::predefined(pn::parent);
  qstring children = qstring::predefined(pn::children);
  qstring child_depth = qstring::predefined(pn::child_depth);
  qstring child_index = qstring::predefined(pn::child_index);
  qstring sequential_id = qstring::predefined(pn::sequential_id);
  qstring wet_flag = qstring::predefined(pn::wet_flag);
  qstring tags = qstring::predefined(pn::tags);
};

// Built on the first save or load and shared by both directions, so the two cannot disagree on a
// name.
const entity_fields& fields() {
  static const entity_fields f;
  return f;
}

}  // namespace

// The order of the fields is part of the format: the loading constructor below reads them in the
// same sequence, so a field added or moved here must be added or moved there too.
void entity::serialize(serializer& out) const {
  class_instance::serialize(out);
  const entity_fields& f = fields();
  out.field(f.pos, pos);
  out.field(f.flag_id, flag_id);
  out.field(f.layer, layer);
  out.field(f.chunk_bounds, chunk_bounds);
  out.field(f.relative_outer_bounds, relative_outer_bounds);
  // The entity holds its level weakly; the link is saved as a full reference, null when the entity
  // is in no level.
  out.field(f.environment, get_level_state());
  out.field(f.active, active);
  out.field(f.lit, lit);
  out.field(f.hidden, hidden);
  out.field(f.flags, flags);
  out.field(f.parent, parent);
  out.write_field_name(f.children);
  out.encoder().begin_array();
  for (const gc_ptr<entity>& child : children) out.write_object(child);
  out.encoder().end_array();
  out.field(f.child_depth, child_depth);
  out.field(f.child_index, child_index);
  out.field(f.sequential_id, sequential_id);
  out.field(f.wet_flag, wet_flag);
  out.write_field_name(f.tags);
  write_qstring_set(out, tags);
}

// Restores the fields directly instead of calling enter_world, so neither the grid nor the spawn
// flags are touched and no entry hook runs.
entity::entity(deserializer& in) : class_instance(in) {
  const entity_fields& f = fields();
  in.field(f.pos, pos);
  in.field(f.flag_id, flag_id);
  in.field(f.layer, layer);
  in.field(f.chunk_bounds, chunk_bounds);
  in.optional_field(f.relative_outer_bounds, relative_outer_bounds);
  gc_ptr<level_state> level;
  in.field(f.environment, level);
  set_world_link(level);
  // Here and below, the value assigned before optional_field is the one that stands when a save
  // lacks the field.
  active = true;
  in.optional_field(f.active, active);
  lit = true;
  in.optional_field(f.lit, lit);
  hidden = false;
  in.optional_field(f.hidden, hidden);
  // Read as 64 bits so that an oversized number is still visible to the range check. Narrowed
  // first, 2^32 would become 0 and pass.
  std::uint64_t bits = 0;
  in.field(f.flags, bits);
  if (bits > entity_flags::all) in.fail("Bit field out of range.");
  flags = static_cast<std::uint32_t>(bits);
  in.field(f.parent, parent);
  in.expect_field(f.children);
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  while (!d.next_is_end()) {
    // A null entry names no child; it is dropped rather than kept as a hole in the list.
    if (gc_ptr<entity> child = in.read_object_as<entity>()) children.push_back(std::move(child));
  }
  d.end_array();
  in.field(f.child_depth, child_depth);
  in.field(f.child_index, child_index);
  in.optional_field(f.sequential_id, sequential_id);
  // Zero means that no id was assigned, and such an entity draws a fresh one.
  if (sequential_id == 0) sequential_id = next_sequential_id();
  wet_flag = false;
  in.optional_field(f.wet_flag, wet_flag);
  // The tags come last and may be absent, so the next token must first be known to be a field name
  // before it is peeked at.
  if (d.next_is_field_name() && d.peek_field_name() == f.tags) {
    in.expect_field(f.tags);
    read_qstring_set(in, tags);
  }
  // The previous position is not saved. Setting it equal to pos makes the entity count as unmoved:
  // attack_swept misses, and update_chunk_bounds replaces the boxes instead of joining them along
  // a path.
  prev_pos = pos;
}

void entity::visit_references(reference_visitor visitor) {
  // The level is left out because the entity's link to it is weak. Parent and children refer to
  // each other, a cycle that the collector can only free if both directions are reported.
  class_instance::visit_references(visitor);
  visitor(parent);
  for (gc_ptr<entity>& child : children) visitor(child);
}

}  // namespace fenmoor::tallow
