#pragma once
// A block: a prop with no behaviour of its own, made from saved level data under its own class name
// ("fenmoor::tallow::block", the prop's fields).

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow {

class block : public prop {
public:
  // As the prop's spawn constructor (levels make blocks only from saved data; code and tests may
  // build one directly).
  block(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id);
  explicit block(deserializer& in);
  ~block() override;

  void serialize(serializer& out) const override;
};

}  // namespace fenmoor::tallow
