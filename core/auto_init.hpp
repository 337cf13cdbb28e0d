#pragma once
// Start-up services.
//
// A service is a statically allocated node registered before main. The application shell calls
// initialize_all once after the log files are open: services start in ascending priority (among
// equal priorities the node constructed last starts first), and uninitialize_all stops them in the
// reverse order at shutdown. auto_init_ptr<T> owns one T: initialize creates it, uninitialize
// destroys it; a service with special start or stop steps specialises those two members.

#include <cstdint>

namespace fenmoor {

class auto_init {
public:
  // Inserts the node into the pending list before the first node whose priority is >= its own.
  // Safe to run during static initialisation in any order: the list heads are constant-initialised.
  auto_init(std::int32_t priority, const char* name) noexcept;
  auto_init(const auto_init&) = delete;
  auto_init& operator=(const auto_init&) = delete;
  // Unlinks the node from whichever list holds it, so a node that goes away early (a test's local
  // node) never leaves a dangling link behind. Static nodes are simply unlinked at exit.
  virtual ~auto_init();

  virtual void initialize() {}
  virtual void uninitialize() {}

  // Starts every pending node from the head of the pending list, logging "Initializing %s..." for
  // each named one, then "All systems initialized.\n". A node whose initialize throws stays pending
  // and the exception propagates.
  static void initialize_all();
  // Stops every initialised node, newest first, logging "Uninitializing %s..." for each named one,
  // then "All systems shut down.\n". Each node returns to the front of the pending list, so the
  // pending list ends in its registration order again.
  static void uninitialize_all();
  // Another name for uninitialize_all, used by the run wrapper.
  static void shutdown_all() { uninitialize_all(); }

  // Heads of the two lists (for inspection): pending in start order, initialised newest first.
  static auto_init* pending_list() noexcept;
  static auto_init* initialised_list() noexcept;

  auto_init* next = nullptr;
  std::int32_t priority;
  const char* name;
};

template <class T>
class auto_init_ptr : public auto_init {
public:
  auto_init_ptr(std::int32_t priority, const char* name) noexcept : auto_init(priority, name) {}

  void initialize() override {
    if (!object) object = new T();
  }
  void uninitialize() override {
    T* doomed = object;
    object = nullptr;
    delete doomed;
  }

  T* get() const noexcept { return object; }

  T* object = nullptr;
};

}  // namespace fenmoor
