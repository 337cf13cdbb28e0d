#pragma once
// The speak action: a line of dialogue in a scene script. It opens a speech bubble for the entity
// a game variable names (or a centred one), with the answers whose visible condition holds, and
// hands the rest of the script to the bubble: the bubble runs the chosen answer's chain or, closed
// without a choice, the no-choice chain. All of them end in the speech's join action, which is also
// `next`, so the script goes on after the speech exactly once; `next` itself is never run here.
//
// In a cutscene the camera first goes to the speaker: the action asks for zoom 2 and the system
// command "camera_scroll_to" with itself as continuation, and yields; the game runs it again when
// the camera is on the speaker alone, and then the bubble opens.

#include <vector>

#include "tallow1/game/script/action.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/script/speak_option.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

class speak_action : public chained_action {
public:
  speak_action(const qstring& speaker_name, const expression& text_expr, std::vector<speak_option> answers,
               const gc_ptr<action>& no_choice_chain);
  // Positional: next, speaker, text, the answers (text, description, enabled, default flag,
  // action; no visible condition: every answer read back is offered), no_choice.
  explicit speak_action(deserializer& in);
  ~speak_action() override;

  // next, every answer's action, no_choice (and the expressions' objects).
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // Opens the bubble (or yields to the camera); always answers none.
  gc_ptr<action> execute() override;

  qstring speaker;  // the game variable holding the speaker; empty or "sys": none
  expression text;
  std::vector<speak_option> options;
  gc_ptr<action> no_choice;
};

// The factory the statement parser builds speeches with (installed by install_speech_bubbles).
gc_ptr<chained_action> make_speak_action_object(const qstring& speaker, const expression& text,
                                                const std::vector<speak_option>& options,
                                                const gc_ptr<action>& no_choice);

}  // namespace fenmoor::tallow
