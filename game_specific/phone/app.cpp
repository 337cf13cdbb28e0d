/*
 * Merges two sources of input for the phone's apps, the input system and the keypad masks, and
 * keeps the process-wide registry of apps. The registry is a map for lookup by name beside a
 * vector that remembers the order of first registration. register_app writes both, and create_app
 * looks up the map and runs the factory it finds.
 */
#include "game_specific/phone/app.hpp"

#include <utility>

#include "tallow1/interaction/input.hpp"

namespace fenmoor::tallow {

namespace {
constexpr int yes_action = 11;
constexpr int no_action = 12;

// The range test comes first because shifting a 32-bit value by a negative amount or by 32 and
// more is undefined.
bool bit(std::uint32_t mask, int a) { return a >= 0 && a < 32 && ((mask >> a) & 1u) != 0; }
}  // namespace

app::~app() = default;

qstring app::music() { return qstring(); }
istring app::hint() const { return istring(); }

bool app::action_pressed(int a) const { return input_sys::action_pressed(a) || bit(keypad_pressed, a); }
bool app::yes_pressed() const { return input_sys::yes_pressed() || bit(keypad_pressed, yes_action); }
bool app::no_pressed() const { return input_sys::no_pressed() || bit(keypad_pressed, no_action); }
bool app::action_held(int a) const { return input_sys::action_level(a) != 0 || bit(keypad_held, a); }

std::unordered_map<qstring, app_info>& app_registry() {
  // Never destroyed: apps may be registered and looked up from other static objects' lifetimes.
  static auto* registry = new std::unordered_map<qstring, app_info>();
  return *registry;
}

std::vector<qstring>& registered_app_ids() {
  static auto* ids = new std::vector<qstring>();
  return *ids;
}

const std::vector<qstring>& app_ids() { return registered_app_ids(); }

void register_app(const qstring& id, const istring& title, std::function<gc_ptr<app>()> factory) {
  // insert_or_assign reports true only for a new id. A repeated id gets its record replaced but
  // keeps its old place in the order.
  if (!app_registry().insert_or_assign(id, app_info{id, title, std::move(factory)}).second) return;
  registered_app_ids().push_back(id);
}

gc_ptr<app> create_app(const qstring& name) {
  const auto& registry = app_registry();
  const auto found = registry.find(name);
  // A record with an empty factory counts as missing, since calling an empty std::function throws.
  if (found == registry.end() || !found->second.factory) return nullptr;
  return found->second.factory();
}

app_registration::app_registration(const char* id, const char* title, std::function<gc_ptr<app>()> factory) {
  register_app(qstring(id), istring(title), std::move(factory));
}

}  // namespace fenmoor::tallow
