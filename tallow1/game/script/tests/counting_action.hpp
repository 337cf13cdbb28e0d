#pragma once
// A test action that counts its runs: a continuation or event handler whose calls a test checks.

#include "tallow1/game/script/action.hpp"

namespace fenmoor::tallow::test {

// Counts its runs; ends the chain (a tail appended to it is kept, never run).
class counting_action : public chained_action {
public:
  gc_ptr<action> execute() override {
    ++runs;
    return nullptr;
  }
  int runs = 0;
};

}  // namespace fenmoor::tallow::test
