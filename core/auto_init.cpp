#include "core/auto_init.hpp"

#include "util/log.hpp"

namespace fenmoor {

namespace {

// Constant-initialised so that nodes built during static initialisation, in any order across
// translation units, always find valid list heads.
constinit auto_init* pending_head = nullptr;
constinit auto_init* initialised_head = nullptr;

bool unlink_from(auto_init*& head, auto_init* node) noexcept {
  for (auto_init** link = &head; *link; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      node->next = nullptr;
      return true;
    }
  }
  return false;
}

}  // namespace

auto_init::auto_init(std::int32_t priority, const char* name) noexcept : priority(priority), name(name) {
  auto_init** link = &pending_head;
  while (*link && (*link)->priority < priority) link = &(*link)->next;
  next = *link;
  *link = this;
}

auto_init::~auto_init() {
  if (!unlink_from(pending_head, this)) unlink_from(initialised_head, this);
}

void auto_init::initialize_all() {
  while (auto_init* node = pending_head) {
    if (node->name) log_info("Initializing %s...", node->name);
    node->initialize();
    // initialize may itself have registered nodes, so unlink by identity rather than by position.
    unlink_from(pending_head, node);
    node->next = initialised_head;
    initialised_head = node;
  }
  log_info("All systems initialized.\n");
}

void auto_init::uninitialize_all() {
  while (auto_init* node = initialised_head) {
    if (node->name) log_info("Uninitializing %s...", node->name);
    node->uninitialize();
    unlink_from(initialised_head, node);
    node->next = pending_head;
    pending_head = node;
  }
  log_info("All systems shut down.\n");
}

auto_init* auto_init::pending_list() noexcept { return pending_head; }
auto_init* auto_init::initialised_list() noexcept { return initialised_head; }

}  // namespace fenmoor
