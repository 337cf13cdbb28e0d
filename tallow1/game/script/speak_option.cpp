/*
 * Ties the branches of a speech statement together and leaves the speech action itself to an
 * installable factory. make_speak_action first gives the branches a common end, then calls the
 * factory, and falls back to speech_stand_in when none is installed or it returns null. The
 * factory is one process-wide pointer read for each speech, so a change affects speeches built
 * after it.
 */
#include "tallow1/game/script/speak_option.hpp"

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/string_object.hpp"
#include "util/i18n/istring.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

speak_action_factory installed_factory = nullptr;

// Stands in for the speak action until speech exists: logs and goes on with `next`. It is saved
// with the chain it waits in, as a game snapshot taken during a cutscene saves every action.
class speech_stand_in : public chained_action {
public:
  explicit speech_stand_in(const qstring& who) : speaker(who) {}
  // Reads in the order serialize writes: the base class's part, then the speaker.
  explicit speech_stand_in(deserializer& in) : chained_action(in) { in.read(speaker); }
  void serialize(serializer& out) const override {
    chained_action::serialize(out);
    out.write(speaker);
  }
  gc_ptr<action> execute() override {
    log(log_level::wrn, "Speech is not available: %s", speaker);
    return next;
  }
  qstring speaker;
};

const serializable_class_for<speech_stand_in> speech_stand_in_class("fenmoor::tallow::speech_stand_in");

}  // namespace

speak_option::speak_option()
    : text(),
      description(expression::make_constant(quillon::make_string_value(istring("")))),
      visible(expression::make_constant(quillon::value(true))),
      enabled(expression::make_constant(quillon::value(true))) {}

void set_speak_action_factory(speak_action_factory factory) noexcept { installed_factory = factory; }
speak_action_factory get_speak_action_factory() noexcept { return installed_factory; }

gc_ptr<action> make_speak_action(const qstring& speaker, const expression& text, std::vector<speak_option> options,
                                 gc_ptr<action> no_choice) {
  // The join comes before the factory call, since the factory gets the branches as const and may
  // copy them. Without answers, no_choice is empty and becomes the join itself, so it and the
  // action's `next` are the same object.
  const gc_ptr<action> join = make_null_action();
  append_action(no_choice, join);
  // By reference, so that an empty chain is replaced by the join in the vector the factory
  // receives.
  for (speak_option& option : options) append_action(option.chain, join);
  gc_ptr<chained_action> made;
  if (installed_factory) made = installed_factory(speaker, text, options, no_choice);
  if (!made) made = gc_new<speech_stand_in>(speaker);
  made->append(join);
  return made;
}

}  // namespace fenmoor::tallow
