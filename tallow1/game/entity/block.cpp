/*
 * Registers block under its saved class name, here without leading colons, and passes construction
 * and saving straight to prop, adding no fields of its own.
 */
#include "tallow1/game/entity/block.hpp"

#include "core/serialization/serializable_class.hpp"

namespace fenmoor::tallow {

namespace {
const serializable_class_for<block> block_class("fenmoor::tallow::block");
}  // namespace

block::block(const vector<int, 2>& position, std::int32_t layer_, std::int64_t flag_id_)
    : prop(position, layer_, flag_id_) {}

block::block(deserializer& in) : prop(in) {}

block::~block() = default;

void block::serialize(serializer& out) const { prop::serialize(out); }

}  // namespace fenmoor::tallow
