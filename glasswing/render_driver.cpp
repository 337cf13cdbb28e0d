#include "glasswing/render_driver.hpp"

#include <cstring>

#include "glasswing/opengl/opengl_util.hpp"
#include "glasswing/software/sw_driver.hpp"
#include "util/process.hpp"

namespace fenmoor::glasswing {

namespace {

render_driver* head = nullptr;
bool builtin_drivers_entered = false;

// Once SDL is gone no driver can be made: the list empties itself then, and the next start of SDL
// in the same process enters the built-in drivers again.
void forget_drivers() {
  head = nullptr;
  builtin_drivers_entered = false;
}

std::unique_ptr<display_impl> make_software_driver(const display_settings& s) {
  return std::make_unique<software_driver::sw_display_impl>(s);
}

render_driver software_entry{&make_software_driver, "software"};

// The OpenGL 3 driver's entry is pushed before the software driver's, so that the list reads
// "software", "opengl3".
render_driver opengl3_entry{&init_opengl, "opengl3"};

void enter_opengl3_driver() { push_render_driver(opengl3_entry); }

void enter_builtin_drivers() {
  if (builtin_drivers_entered) return;
  builtin_drivers_entered = true;
  enter_opengl3_driver();
  push_render_driver(software_entry);
}

}  // namespace

render_driver* render_driver_list() {
  enter_builtin_drivers();
  return head;
}

const render_driver* find_render_driver(std::string_view name) {
  for (const render_driver* e = render_driver_list(); e; e = e->next) {
    const std::size_t n = std::strlen(e->name);
    if (n == name.size() && (n == 0 || std::memcmp(e->name, name.data(), n) == 0)) return e;
  }
  return nullptr;
}

void push_render_driver(render_driver& entry) {
  enter_builtin_drivers();  // entries pushed later stay in front of the built-in ones
  entry.next = head;
  head = &entry;
  add_quit_function(&forget_drivers);
}

void remove_render_driver(render_driver& entry) noexcept {
  for (render_driver** p = &head; *p; p = &(*p)->next) {
    if (*p == &entry) {
      *p = entry.next;
      entry.next = nullptr;
      return;
    }
  }
}

}  // namespace fenmoor::glasswing
