#include "tallow1/interaction/display_confirmation.hpp"

#include <string>
#include <vector>

#include "glasswing/render_driver.hpp"
#include "tallow1/interaction/input_events.hpp"
#include "tallow1/interaction/menu.hpp"
#include "util/i18n/istring.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

bool display_confirmation_pending = false;

std::optional<display_config>& display_snapshot() {
  static std::optional<display_config> snapshot;
  return snapshot;
}

display_config& remembered_display_settings() {
  static display_config remembered;
  return remembered;
}

void remember_display_settings() { remembered_display_settings() = display_config::instance(); }

namespace {

bool confirmation_open() { return display_confirmation_pending; }

// Holds the flag on for the length of the question, however the procedure is left.
class pending_confirmation {
public:
  pending_confirmation() { display_confirmation_pending = true; }
  ~pending_confirmation() { display_confirmation_pending = false; }
  pending_confirmation(const pending_confirmation&) = delete;
  pending_confirmation& operator=(const pending_confirmation&) = delete;
};

std::vector<std::string> registered_driver_names() {
  std::vector<std::string> names;
  for (const glasswing::render_driver* e = glasswing::render_driver_list(); e; e = e->next) names.emplace_back(e->name);
  return names;
}

}  // namespace

void install_display_settings_hooks() {
  input_sys::settings_menu.confirming_display_change = &confirmation_open;
  input_sys::settings_menu.set_current = [](const display_config&) { remember_display_settings(); };
  input_sys::settings_menu.set_backup = [](const display_config& c) { display_snapshot() = c; };
}

void confirm_display_driver() {
  display_config& current = display_config::instance();
  const std::vector<std::string> names = registered_driver_names();
  if (names.empty()) {
    log_error("No display drivers are registered.");
    return;
  }
  int preselected = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == current.driver) {
      preselected = static_cast<int>(i);
      break;
    }
  }
  const int chosen = ask_choice(names, preselected);
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= names.size()) return;
  if (names[static_cast<std::size_t>(chosen)] == current.driver) return;

  // Whatever the settings menu last accepted is what a refusal goes back to; without a menu
  // having taken it, that is what is in effect now.
  if (!display_snapshot()) display_snapshot() = current;

  // The input system must see the flag, whoever installed the other hooks.
  input_sys::settings_menu.confirming_display_change = &confirmation_open;
  const pending_confirmation pending;
  current.driver = names[static_cast<std::size_t>(chosen)];
  try {
    current.apply(false);
  } catch (...) {
    // The chosen driver could not open the display: put the accepted settings back in effect
    // before reporting, so that the player is not left without a working display.
    current = *display_snapshot();
    current.apply(false);
    remember_display_settings();
    throw;
  }
  remember_display_settings();

  menu question(16, 512);
  question.add_text_item(std::string("Yes"));
  question.add_text_item(std::string("No"));
  if (run_titled_menu(istring("Use these settings?"), question) == 0) {
    display_snapshot() = current;
    display_config::save();
    return;
  }
  current = *display_snapshot();
  current.apply(false);
  remember_display_settings();
}

}  // namespace fenmoor::tallow
