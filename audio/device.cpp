/*
 * Wraps changes to a stream in the device's lock and keeps the linked list from which
 * create_device picks a back-end by name.
 */
#include "audio/device.hpp"

#include <cstring>

#include "util/error.hpp"

namespace fenmoor::audio {

stream::~stream() = default;

void stream::set_volume(int volume) {
  lock();
  left_volume = volume;
  right_volume = volume;
  unlock();
}

void stream::set_property(const qstring& name, const qstring& value) {
  lock();
  if (source) source->set_property(name, value);
  unlock();
}

std::vector<qstring> stream::take_events() {
  std::vector<qstring> taken;
  lock();
  // The swap only exchanges buffers, so the lock is held briefly however many events wait.
  if (source) taken.swap(source->events);
  unlock();
  return taken;
}

device_impl::~device_impl() = default;
void device_impl::update() {}

namespace {

// Constant-initialised, so it is already null when static initialisers elsewhere register their
// entries.
constinit device_backend* backend_head = nullptr;

// Empties the list at exit, after which no back-end is found any more.
struct backend_list_reset {
  ~backend_list_reset() { backend_head = nullptr; }
} reset_at_exit;

}  // namespace

device_backend*& device_backends() noexcept { return backend_head; }

// The newest entry is found first, so it hides an older one of the same name. An entry must be
// registered once only: pushing it again would close the list into a ring.
void register_device_backend(device_backend& entry) noexcept {
  entry.next = backend_head;
  backend_head = &entry;
}

device_backend* find_device_backend(const char* name) noexcept {
  for (device_backend* b = backend_head; b; b = b->next)
    if (name && b->name && std::strcmp(b->name, name) == 0) return b;
  return nullptr;
}

std::unique_ptr<device_impl> create_device(const char* name) {
  device_backend* b = find_device_backend(name);
  if (!b) FENMOOR_THROW(error(std::string("Unknown sound back-end: ") + (name ? name : "")));
  return std::unique_ptr<device_impl>(b->factory());
}

}  // namespace fenmoor::audio
