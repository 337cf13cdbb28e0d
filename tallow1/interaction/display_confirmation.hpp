#pragma once
// Changing the render driver from the settings menu: the player picks a driver from the registered
// ones, the display reopens with it at once, and a titled menu asks "Use these settings?". Only
// "Yes" keeps (and saves) the change; "No", a cancel or anything else puts the display settings that
// were last accepted back, without saving anything. The question has no time limit.
//
// The settings menu shares two copies of the display settings with this procedure: the snapshot of
// the settings last accepted, from which a refused change is restored, and the remembered settings
// in effect, which its display items compare with. The input system keeps both up to date when the
// player changes the window (see install_display_settings_hooks).
//
// Main thread only.

#include <optional>

#include "glasswing/display_config.hpp"

namespace fenmoor::tallow {

// On only while "Use these settings?" is open. Meanwhile the input system lets window resize,
// maximise and restore events change the display but neither saves them nor copies them into the
// remembered settings.
extern bool display_confirmation_pending;

// The display settings as last accepted; empty until the settings menu (or a driver change) first
// takes it. Changes only when a change is accepted.
std::optional<display_config>& display_snapshot();

// The settings in effect, as the settings menu's display items show them for comparison.
display_config& remembered_display_settings();
// Copies the current display settings (display_config::instance()) into the remembered settings.
void remember_display_settings();

// Points the input system's settings-menu hooks at the flag, the remembered settings and the
// snapshot, so that window events and Alt+Return keep them in step.
void install_display_settings_hooks();

// The action of the settings menu's "Driver:" item: choose a driver, reopen the display with it and
// ask for confirmation. Choosing the driver in use (or nothing) changes nothing. When the display
// cannot reopen with the chosen driver, the accepted settings are restored and applied again before
// the error propagates. An error while the question runs propagates with the flag off, leaving the
// new driver name in the current settings unsaved.
void confirm_display_driver();

}  // namespace fenmoor::tallow
