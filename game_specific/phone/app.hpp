#pragma once
// Phone apps: everything the phone shows on its 640 x 480 screen is an app, a small saved object
// that the phone updates once per game tick and draws once per frame.
//
// Right before every update the phone writes the keypad state into the app: bit n of each mask
// stands for input action n (0 left, 1 right, 2 up, 3 down, 11 yes, 12 no). The press tests below
// combine the masks with the input system's presses without consuming those, so another reader in
// the same tick sees the same press.
//
// Apps are created by name through the registry that the app classes fill during static
// initialisation; every app class is also a serializable class, so that a saved phone restores its
// current app.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable.hpp"
#include "glasswing/draw_context.hpp"
#include "util/i18n/istring.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

class app : public serializable {
public:
  app() = default;
  explicit app(deserializer& in) : serializable(in) {}
  ~app() override;

  // One tick. The empty name keeps the app, "quit" closes the phone, any other name switches to
  // the app registered under it (a name without one closes the phone).
  virtual qstring update() = 0;
  // The music wanted while the app is shown; the empty name (the default) means silence.
  virtual qstring music();
  // Draws into the phone screen: origin at its top-left corner, clip (0, 0)-(640, 480), one unit
  // one phone pixel (half a screen pixel).
  virtual void draw(const glasswing::draw_context& context) = 0;
  // A line the phone shows beside itself while the app waits for a key that nothing on the app's
  // own screen names ("<yes>" and the like name the keys in force); empty (the default) for none.
  virtual istring hint() const;

  // Action a pressed this tick by a device or through the keypad.
  bool action_pressed(int a) const;
  bool yes_pressed() const;
  bool no_pressed() const;
  // Action a held by a device or through the keypad.
  bool action_held(int a) const;

  // Not saved; written by the phone before each update.
  std::uint32_t keypad_held = 0;
  std::uint32_t keypad_pressed = 0;
};

struct app_info {
  qstring id;
  istring title;
  // Builds a new app, registered with the collector.
  std::function<gc_ptr<app>()> factory;
};

// Process-wide, from app id to its record; filled before main runs and only read afterwards.
std::unordered_map<qstring, app_info>& app_registry();

// The registered app ids in registration order, each once.
const std::vector<qstring>& app_ids();

// Enters or replaces the record of the id; a new id joins the end of app_ids.
void register_app(const qstring& id, const istring& title, std::function<gc_ptr<app>()> factory);
// A fresh app of the registered name; null for a name without a record.
gc_ptr<app> create_app(const qstring& name);

// Registers an app class at static initialisation: `static const app_registration r("id", "Title",
// &factory);`
struct app_registration {
  app_registration(const char* id, const char* title, std::function<gc_ptr<app>()> factory);
};

}  // namespace fenmoor::tallow
