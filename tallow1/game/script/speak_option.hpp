#pragma once
// The answers of a speech and the hook through which the statement parser builds speak actions.
//
// The speak action and the bubbles it opens live with the game driver, above this library. The
// statement parser reads speech statements completely and joins their branches; the action itself
// is made by the factory the game driver installs (install_speech_bubbles). Without one (tools and
// tests that load scripts without the game), a stand-in is made that logs "Speech is not
// available: %s" at level wrn and goes on with the statement after the speech (the no-choice path),
// so scripts with speech still load and run.

#include <vector>

#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/expression.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

// One answer of a speech as written in the script.
struct speak_option {
  speak_option();

  expression text;         // required; the constant 0 until the parser reads it
  expression description;  // a constant empty translatable text unless given
  expression visible;      // the constant true unless given
  expression enabled;      // the constant true unless given
  bool is_default = false;
  gc_ptr<action> chain;    // what runs when the answer is chosen (empty: nothing)
};

// Makes the speak action with `next` empty. The option chains and the no-choice chain it receives
// already end in the speech's join action.
using speak_action_factory = gc_ptr<chained_action> (*)(const qstring& speaker, const expression& text,
                                                         const std::vector<speak_option>& options,
                                                         const gc_ptr<action>& no_choice);
void set_speak_action_factory(speak_action_factory factory) noexcept;
speak_action_factory get_speak_action_factory() noexcept;

// Builds the speech: every option chain and the no-choice chain are joined by one join action J
// (an empty one becomes J), the action is made by the installed factory, and J becomes its `next`,
// so the chain continues after the statement whichever way the speech ends.
gc_ptr<action> make_speak_action(const qstring& speaker, const expression& text, std::vector<speak_option> options,
                                 gc_ptr<action> no_choice);

}  // namespace fenmoor::tallow
