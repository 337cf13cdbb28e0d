#pragma once
// The registry of display drivers: the display picks a driver by its exact name ("software",
// "opengl3") and falls back to "software" when the named one is missing or cannot be made.

#include <memory>
#include <string_view>

#include "glasswing/display_impl.hpp"

namespace fenmoor::glasswing {

// ---- Registry ----

// Makes a driver for the settings, or throws glasswing::exception (after logging the reason).
using driver_factory = std::unique_ptr<display_impl> (*)(const display_settings&);

struct render_driver {
  driver_factory factory;
  const char* name;
  render_driver* next = nullptr;
};

// The head of the driver list: "software" first. The built-in drivers are entered on the first call.
render_driver* render_driver_list();
// The first entry whose name equals the wanted one byte for byte, or null.
const render_driver* find_render_driver(std::string_view name);
// Pushes an entry at the head of the list (it must outlive its place there).
void push_render_driver(render_driver& entry);
// Takes an entry out of the list again; nothing when it is not there.
void remove_render_driver(render_driver& entry) noexcept;

}  // namespace fenmoor::glasswing
