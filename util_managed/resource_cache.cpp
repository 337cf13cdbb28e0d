/*
 * Reports on cached resources and tears the process-wide cache down at exit. The first call of
 * instance() creates the cache and registers the exit step, which runs a full garbage collection,
 * then clear(), then deletes the object. The typed caches in the header call the report functions
 * here when they discard changes or find users still counted.
 */
#include "util_managed/resource_cache.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <boost/core/demangle.hpp>

#include "core/garbage_collector.hpp"
#include "util/error.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"

namespace fenmoor {

namespace resource_cache_detail {

typed_resource_cache_base::~typed_resource_cache_base() = default;

void report_discarded(const qstring& name) {
  log(log_level::wrn, "Changes to resource '%s' discarded.", name.text());
}

void report_dangling(const qstring& name, const std::type_info& type, std::int32_t handles,
                     std::int32_t locks) {
  log(log_level::err, "Dangling reference to resource '%s' of type %s.  [handles=%s; locks=%s]",
      name.text(), boost::core::demangle(type.name()), handles, locks);
}

// Call it only from inside a catch block, since it logs the exception being handled.
void report_destructor_exception() noexcept {
  try {
    log_error("Exception in resource cache destructor:");
    log_current_exception();
  } catch (...) {
    // Destruction goes on; the report is lost.
  }
}

void fail_unbalanced(const char* what, const qstring& name) {
  // Releasing "hero" with no lock held gives "Resource 'hero' released more often than taken."
  FENMOOR_THROW(error("Resource '" + name.text() + "' " + what + " more often than taken."));
}

}  // namespace resource_cache_detail

namespace {

resource_cache* the_instance = nullptr;

// The process-exit step of the instance.
void exit_step() {
  if (garbage_collector* gc = garbage_collector::get()) {
    try {
      gc->collect_full();  // script objects that still hold resources release them here
    } catch (...) {
      log_current_exception();
    }
  }
  // An exception leaving an atexit handler would end the process through std::terminate, so even
  // the logging is guarded.
  try {
    the_instance->clear();
  } catch (...) {
    try {
      log_current_exception();
    } catch (...) {
    }
  }
  delete std::exchange(the_instance, nullptr);
}

}  // namespace

resource_cache& resource_cache::instance() {
  if (!the_instance) {
    the_instance = new resource_cache(fs::project_path());
    std::atexit(&exit_step);
  }
  return *the_instance;
}

resource_cache::resource_cache(fs::path project_path) : project_path_(std::move(project_path)) {}

resource_cache::~resource_cache() { caches_.clear(); }

void resource_cache::clear() {
  for (auto& [type, typed] : caches_)
    if (typed) typed->discard_changes();

  constexpr int max_purge_passes = 16;
  // Destroying one resource may free its locks on others, which a later pass can then unload. An
  // unlocked entry with handles reports a change on every pass, so the cap ends the loop.
  for (int pass = 0; pass < max_purge_passes; ++pass) {
    bool changed = false;
    for (auto& [type, typed] : caches_)
      if (typed && typed->purge(true)) changed = true;
    if (!changed) break;
  }

  for (auto& [type, typed] : caches_)
    if (typed) typed->check_dangling_references();

  // Each destructor reports what is still counted once more.
  auto doomed = std::move(caches_);
  // Leaves the member empty, so the destructor or a second clear() reports nothing again.
  caches_.clear();
  doomed.clear();
}

}  // namespace fenmoor
