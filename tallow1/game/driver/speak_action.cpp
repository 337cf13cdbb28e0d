/*
 * Runs one line of dialogue as a script step. Execution resolves the speaker, may yield to a
 * camera scroll, then evaluates the visible answers and the text into a bubble request for the
 * running level. No progress is stored in the object: a second run starts from the top and passes
 * the camera step because of where the camera now is. The serializer and the deserializing
 * constructor form a pair that must agree on field order, and the reference visitor has to cover
 * whatever the action holds.
 */
#include "tallow1/game/driver/speak_action.hpp"

#include <utility>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/string_object.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<speak_action> speak_action_class("fenmoor::tallow::speak_action");

// The camera is on the speaker alone: its newest focus entry follows the speaker and there is no
// older one.
bool camera_on(const camera& cam, const entity* who) {
  // The size test comes first because back() on an empty list is undefined.
  return cam.focus_points.size() == 1 && cam.focus_points.back().focus_entity.get() == who;
}

}  // namespace

speak_action::speak_action(const qstring& speaker_name, const expression& text_expr, std::vector<speak_option> answers,
                           const gc_ptr<action>& no_choice_chain)
    : speaker(speaker_name), text(text_expr), options(std::move(answers)), no_choice(no_choice_chain) {}

speak_action::speak_action(deserializer& in) : chained_action(in) {
  serialization_detail::decoder& d = in.decoder();
  in.read(speaker);
  read_expression(in, text);
  // The answers carry no count, so reading goes on until the array's end marker; a field added
  // here must be added to serialize at the same position.
  d.begin_array();
  while (!d.next_is_end()) {
    speak_option o;  // visible stays the constant true
    read_expression(in, o.text);
    read_expression(in, o.description);
    read_expression(in, o.enabled);
    in.read(o.is_default);
    in.read(o.chain);
    options.push_back(std::move(o));
  }
  d.end_array();
  in.read(no_choice);
}

speak_action::~speak_action() = default;

void speak_action::visit_references(reference_visitor visitor) {
  chained_action::visit_references(visitor);
  text.visit_references(visitor);
  for (speak_option& o : options) {
    o.text.visit_references(visitor);
    o.description.visit_references(visitor);
    // Visited although it is not serialized: an action built from a script can still hold a real
    // condition here.
    o.visible.visit_references(visitor);
    o.enabled.visit_references(visitor);
    visitor(o.chain);
  }
  visitor(no_choice);
}

void speak_action::serialize(serializer& out) const {
  chained_action::serialize(out);
  out.write(speaker);
  write_expression(out, text);
  out.encoder().begin_array();
  for (const speak_option& o : options) {
    write_expression(out, o.text);
    write_expression(out, o.description);
    write_expression(out, o.enabled);
    out.write(o.is_default);
    out.write(o.chain);
  }
  out.encoder().end_array();
  out.write(no_choice);
}

gc_ptr<action> speak_action::execute() {
  // Holds a reference for the whole call, and is also what the camera command receives as its
  // continuation.
  const gc_ptr<action> self(this);

  gc_ptr<entity> who;
  if (!speaker.empty() && speaker != qstring::predefined(pn::sys)) who = game::get_var_entity(speaker);
  character* speaking_character = who ? dynamic_cast<character*>(who.get()) : nullptr;
  if (speaking_character) speaking_character->dismiss_speech_bubbles();

  const gc_ptr<game_state> game_now = get_game();
  if (who && game::cutscene_depth > 0 && game_now) {
    camera& cam = game_now->camera;
    // Without this test the rerun would ask for the scroll again instead of opening the bubble.
    if (!camera_on(cam, who.get())) {
      cam.set_override_zoom(2);
      // A true result means there is nothing to wait for, and the speech opens in this same run.
      if (!execute_system_command(qstring::predefined(pn::camera_scroll_to), quillon::argument_list(quillon::value(who)),
                                  self))
        return nullptr;  // the game runs this action again once the camera is on the speaker
    }
  }

  bubble_request request;
  request.speaker = who;
  request.continuation = no_choice;
  for (const speak_option& o : options) {
    // Hidden answers are dropped, so positions in the request can differ from those in options.
    if (!o.visible.evaluate()) continue;
    bubble_option answer;
    answer.text = quillon::to_istring(o.text.evaluate());
    answer.description = quillon::to_istring(o.description.evaluate());
    answer.enabled = !!o.enabled.evaluate();
    answer.action = o.chain;
    // The size before the push is this answer's index: with answer 0 hidden and answer 1 the
    // default, selection becomes 0. A disabled default is passed over, and of several enabled
    // defaults the last one wins.
    if (answer.enabled && o.is_default) request.selection = static_cast<std::int32_t>(request.options.size());
    request.options.push_back(std::move(answer));
  }
  if (speaking_character) {
    request.style = speaking_character->is_underwater(0) ? bubble_style::thought : bubble_style::speech;
    request.color = speaking_character->speech_color();
  }
  // Evaluated only after the camera step, so a run that yields evaluates neither answers nor text.
  request.text = quillon::to_istring(text.evaluate());

  const gc_ptr<level_state> level = current_running_level();
  if (!level || !level->open_speech_bubble(request)) {
    // Nowhere to show the line: go on as if it had been dismissed.
    log(log_level::wrn, "Speech not shown (no running level): %s", request.text.key());
    return no_choice;
  }
  return nullptr;
}

gc_ptr<chained_action> make_speak_action_object(const qstring& speaker, const expression& text,
                                                const std::vector<speak_option>& options,
                                                const gc_ptr<action>& no_choice) {
  return gc_new<speak_action>(speaker, text, options, no_choice);
}

}  // namespace fenmoor::tallow
