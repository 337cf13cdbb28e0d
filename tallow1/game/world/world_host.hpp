#pragma once
// What the world model asks of the game.
//
// The game object, its current running level, the player, the camera and the game loop belong to
// the game driver, which builds on the world model. The world model reaches them only through the
// world_host installed here; the game driver implements it and installs it
// (tallow1/game/driver/game_hosts.hpp), tests install their own. Without a host there is no game:
// no current level, no active zone, nothing is playing, and the camera sees nothing.

#include <vector>

#include "core/managed_object.hpp"
#include "util/box.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

class entity;
class level_state;

class world_host {
public:
  virtual ~world_host();

  // The game's current running level, or null.
  virtual gc_ptr<level_state> current_level() const = 0;
  // The zone the player is in.
  virtual qstring active_zone() const = 0;
  // A player character exists, is in a running level, and a game is in progress.
  virtual bool is_playing() const = 0;
  // The camera's current view, in 1/256 pixel.
  virtual box<int, 2> camera_view() const = 0;
  // The zone names of the camera's focus points (the level view keeps them visible).
  virtual std::vector<qstring> camera_focus_zones() const;
  // Called before an entity changes layer, so the game can drop what it caches about the player.
  virtual void before_layer_change(entity& e);
};

// The installed host, or null.
world_host* get_world_host() noexcept;
// Installs a host (null removes it). The caller keeps it alive while it is installed.
void set_world_host(world_host* host) noexcept;

// The host's answers, or the neutral ones without a host.
gc_ptr<level_state> current_running_level();
qstring active_zone();
bool game_is_playing();
box<int, 2> camera_view();
std::vector<qstring> camera_focus_zones();

}  // namespace fenmoor::tallow
