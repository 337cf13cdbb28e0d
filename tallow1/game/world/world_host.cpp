/*
 * Keeps one program-wide pointer to the installed host and passes the world model's questions on
 * to it, answering null, empty or false while there is none.
 */
#include "tallow1/game/world/world_host.hpp"

#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow {

namespace {
// Not owned. Installing a second host simply replaces the first, and removing it leaves none
// instead of bringing the earlier one back.
world_host* installed_host = nullptr;
}  // namespace

world_host::~world_host() = default;
void world_host::before_layer_change(entity&) {}
std::vector<qstring> world_host::camera_focus_zones() const { return {}; }

world_host* get_world_host() noexcept { return installed_host; }
void set_world_host(world_host* host) noexcept { installed_host = host; }

gc_ptr<level_state> current_running_level() { return installed_host ? installed_host->current_level() : nullptr; }
qstring active_zone() { return installed_host ? installed_host->active_zone() : qstring(); }
bool game_is_playing() { return installed_host && installed_host->is_playing(); }
box<int, 2> camera_view() { return installed_host ? installed_host->camera_view() : box<int, 2>{}; }
std::vector<qstring> camera_focus_zones() {
  return installed_host ? installed_host->camera_focus_zones() : std::vector<qstring>{};
}

}  // namespace fenmoor::tallow
