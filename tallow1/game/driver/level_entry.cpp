#include "tallow1/game/driver/level_entry.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/level/tile_set.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/world_step.hpp"
#include "audio/sound.hpp"
#include "quillon/class.hpp"
#include "quillon/environment.hpp"
#include "quillon/error.hpp"
#include "quillon/global_context.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "text_layout/font_library.hpp"
#include "util/error.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {

namespace {

player_creator installed_player_creator = nullptr;
saved_player_check installed_saved_player_check = nullptr;
horse_creator installed_horse_creator = nullptr;
mount_function installed_mount = nullptr;

struct entry_names {
  qstring water{"water"};
  qstring mounted{"mounted"};
  qstring gallop{"gallop"};
  qstring hospital{"hospital"};
  qstring trot{"trot"};
  qstring right_word{"_r"};
  qstring coat{"deep_black_horse"};
  qstring ravo_horse{"ravo_horse"};
  qstring enter{"enter"};
  qstring entity_arg{"entity"};
  qstring entry_point_arg{"entry_point"};
  qstring demo_walker{"demo_walker"};
  qstring idle{"idle"};
};

const entry_names& level_entry_name_table() {
  static const entry_names n;
  return n;
}

// The first spawn tag of the entry point seen so far, and the character it made.
struct spawn_outcome {
  int spawns = 0;
  gc_ptr<character> player;
};

void make_player(const spawn_request& spawn, const cell_tag_table::value_type& tag, spawn_outcome& out) {
  const entry_names& n = level_entry_name_table();
  const qstring& state = tag[1];
  const bool horse = (state == n.mounted || state == n.gallop) && installed_horse_creator && installed_mount;
  const player_creator create = installed_player_creator ? installed_player_creator : &make_plain_player;
  if (!horse) {
    gc_ptr<character> p = create(spawn);
    if (!p) return;
    out.player = p;
    game::player = p;
    game::current_game_state->player_character = p;
    p->set_facing(state == n.hospital);
    p->enter_current_level();
    return;
  }
  const gc_ptr<character> mount = installed_horse_creator(spawn, n.coat, state == n.mounted ? n.trot : n.gallop);
  if (!mount) return;
  spawn_request rider_spawn = spawn;
  rider_spawn.pixels.y -= 12;
  gc_ptr<character> p = create(rider_spawn);
  if (!p) return;
  out.player = p;
  game::player = p;
  game::current_game_state->player_character = p;
  if (tag[2] == n.right_word) {
    mount->set_facing(true);
  } else {
    p->set_facing(false);
  }
  game::get_game_var(n.ravo_horse) = quillon::value(mount);
  mount->script_id = n.ravo_horse;
  installed_mount(p, mount);
  mount->enter_current_level();
}

// The names in script text such as a "@spawn" tag's word ("train()", "make_elder()").
std::vector<qstring> script_identifiers(const std::string& text) {
  std::vector<qstring> out;
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i < text.size();) {
    if (!word_char(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && word_char(text[i])) ++i;
    // A number (0x10 too) makes no name.
    if (!std::isdigit(static_cast<unsigned char>(text[start]))) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// The class that the game's script global of that name holds (declared by any module), or else the
// class object of that name, or null.
gc_ptr<quillon::class_object> script_class_named(const qstring& name) {
  const gc_ptr<quillon::global_context> globals = script_globals();
  if (!globals || !globals->environment) return gc_ptr<quillon::class_object>();
  const std::vector<quillon::environment::global_variable>& declared = globals->environment->globals;
  for (std::size_t i = 0; i < declared.size() && i < globals->values.size(); ++i) {
    const std::string& full = declared[i].name.text();
    if (full.size() <= name.text().size() || !full.ends_with(name.text()) ||
        full[full.size() - name.text().size() - 1] != '.')
      continue;
    if (const auto cls = globals->values[i].to_ptr<quillon::class_object>()) return cls;
  }
  // A native class is a builtin, "<prefix>builtins.<name>"; a class of a module that the main
  // module does not import is known only by its object's name, "<prefix><module>.<name>" (of
  // several such, the first name in text order).
  const quillon::environment& env = *globals->environment;
  const auto& named = env.named_objects;
  if (const auto found = named.find(qstring(env.name_prefix.text() + "builtins." + name.text())); found != named.end())
    if (const auto cls = dynamic_pointer_cast<quillon::class_object>(found->second)) return cls;
  const std::string suffix = "." + name.text();
  const std::string* best = nullptr;
  gc_ptr<quillon::class_object> best_class;
  for (const auto& [object_name, object] : named) {
    const std::string& full = object_name.text();
    if (!full.ends_with(suffix) || (best && *best <= full)) continue;
    if (const auto cls = dynamic_pointer_cast<quillon::class_object>(object)) {
      best = &full;
      best_class = cls;
    }
  }
  return best_class;
}

// The names a class's values may pick sprites by: its "sprite_id" (what its instances start with)
// first, then every other string class value or instance variable default (a "missile_type" that a
// script class overrides), in text order so that the list does not depend on the table's order.
std::vector<qstring> class_sprites(const quillon::class_object& cls) {
  static const qstring sprite_id("sprite_id");
  std::vector<qstring> out;
  try {
    const quillon::value v = cls.get_attribute(sprite_id);
    if (v.is_qstring()) out.push_back(v.plain_qstring());
  } catch (const quillon::error&) {
    // A class without the attribute names no sprite by it.
  }
  std::vector<qstring> values;
  for (const auto& [name, member] : cls.members())
    if (name != sprite_id &&
        (member.storage == quillon::class_member_storage_class::class_value ||
         member.storage == quillon::class_member_storage_class::instance_variable) &&
        member.val.is_qstring())
      values.push_back(member.val.plain_qstring());
  std::sort(values.begin(), values.end(), [](const qstring& a, const qstring& b) { return a.text() < b.text(); });
  out.insert(out.end(), values.begin(), values.end());
  return out;
}

}  // namespace

void set_player_creator(player_creator creator) noexcept {
  installed_player_creator = creator;
  installed_saved_player_check = nullptr;
}

void set_saved_player_check(saved_player_check check) noexcept { installed_saved_player_check = check; }

bool saved_player_playable(const character& p) {
  return !installed_saved_player_check || installed_saved_player_check(p);
}

void set_horse_creator(horse_creator creator, mount_function mount) noexcept {
  installed_horse_creator = creator;
  installed_mount = mount;
}

gc_ptr<character> make_plain_player(const spawn_request& spawn) {
  gc_ptr<character> p = gc_new<character>(spawn.pixels, spawn.layer, spawn.flag_id);
  p->sprites.front().sprite_id = level_entry_name_table().demo_walker;
  p->set_state(level_entry_name_table().idle);
  return p;
}

std::vector<qstring> level_sprite_names(const level& l) {
  std::vector<qstring> out;
  if (!l.tile_map) return out;
  std::unordered_set<qstring> seen;
  const auto add = [&](const qstring& name) {
    if (!name.empty() && seen.insert(name).second) out.push_back(name);
  };
  // A declared name may be a spawn code with declarations of its own (what the spawn makes in
  // turn); each name is followed once.
  std::unordered_set<qstring> followed;
  const auto add_spawn = [&](const qstring& name, const auto& self) -> void {
    add(name);
    if (!followed.insert(name).second) return;
    for (const qstring& s : declared_spawn_sprites(name)) self(s, self);
  };
  static const qstring script_code("@spawn");
  const resource_lock<tile_map_t> map = l.tile_map.lock();
  for (const map_cell& cell : map->cells) {
    for (const auto& tag : cell.tags) {
      if (tag[0].empty()) break;
      if (tag[0] == script_code) {
        for (const qstring& name : script_identifiers(tag[1].text())) {
          add_spawn(name, add_spawn);
          if (const auto cls = script_class_named(name))
            for (const qstring& sprite : class_sprites(*cls)) add_spawn(sprite, add_spawn);
        }
        continue;
      }
      add_spawn(tag[0], add_spawn);
      for (int i = 1; i < 4; ++i) {
        // "!name" gives the spawned prop its sprite; the other modifiers name none.
        const std::string& word = tag[static_cast<std::size_t>(i)].text();
        add(word.starts_with('!') ? qstring(word.substr(1)) : tag[static_cast<std::size_t>(i)]);
      }
    }
  }
  // What code may pick in any level.
  for (const qstring& name : declared_common_sprites()) add_spawn(name, add_spawn);
  // Only the names that are sprites of the game's data.
  std::erase_if(out, [](const qstring& name) {
    try {
      return !(sprite_cache().project_path() / ("sprites/" + name.text() + ".tallow_sprite")).exists();
    } catch (const error&) {
      return true;  // a word that is no file name (it would leave the folder) names no sprite
    }
  });
  return out;
}

void preload_level_sprites(const level& l) {
  for (const qstring& name : level_sprite_names(l)) {
    const resource_lock<sprite> s(sprite_cache(), name);
    // The sheet's transparency is worked out once, on its first draw, and the world's view of the
    // sprite on its first spawn: here instead.
    s->diffuse.data()->is_opaque();
    s->diffuse.data()->has_translucency();
    if (sprite_source* source = get_sprite_source()) source->get_sprite(name);
  }
}

namespace game {

resource_handle<tile_map_t> current_tile_map;

void set_current_level(const gc_ptr<level>& l) {
  clear_zone_visibility();
  current_level = l;
  if (l) current_tile_map = l->tile_map;
}

void update_active_area() {
  const gc_ptr<game_state> g = get_game();
  if (!g || !g->current_level_state) return;
  const vector<int, 2> cell = g->camera.focus_position(256).floor_div256();
  box<int, 2> area = box<int, 2>::from_position_size(cell - vector<int, 2>{64, 32}, vector<int, 2>{128, 64});
  area.outward_div8();
  g->current_level_state->update_active_area(area);
}

std::int32_t map_water_level() {
  if (!current_level) return 0;
  const vector<int, 3> size = current_level->get_map_size();
  if (!current_tile_map) return 256 * size.y;
  const qstring& water = level_entry_name_table().water;
  const resource_lock<tile_map_t> map = current_tile_map.lock();
  for (int layer = 0; layer < size.z; ++layer)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x)
        if (map->get_cell({x, y}, layer).tag_string == water) return 256 * y;
  return 256 * size.y;
}

void prepare_play() {
  preload_sound_effects();
  // The memory the first frames draw into (the chunk cache's arrays, recoloured copies, lights,
  // bubbles) touched now rather than page by page in play.
  warm_heap(level_warm_heap_bytes);
}

void enter_level(const qstring& level_name, const qstring& entry_point) {
  const entry_names& n = level_entry_name_table();
  log_info("Entering level: '%s'", level_name.text());
  if (!current_game_state) throw data_error("No game is running.");
  game_state& g = *current_game_state;
  g.force_combat_flag = false;
  clear_zone_visibility();
  if (current_level && player) player->remove_from_world();
  if (g.current_level_state) g.current_level_state->update_active_area(box<int, 2>{});

  // A running level looks its definition up as it is made: an unknown name throws here, and no
  // empty entry is left behind in level_states.
  gc_ptr<level_state> running;
  if (const auto found = g.level_states.find(level_name); found != g.level_states.end() && found->second) {
    running = found->second;
  } else {
    running = gc_new<level_state>(level_name);
    g.level_states[level_name] = running;
  }
  g.current_level_state = running;

  set_current_level(get_level(level_name));
  // The level's own layer maps and sounds load here, between frames, rather than on their first use
  // while the player walks.
  current_level->load_layer_maps();
  preload_level_sprites(*current_level);
  preload_status_bar();
  preload_level_sounds(*current_level);
  preload_ui_font_maps();
  prepare_hint_pictures();
  if (in_game) prepare_play();

  // The map: its size and layers, its tile size, and the first water cell.
  const vector<int, 3> size = current_level->get_map_size();
  vector<int, 2> tile{0, 0};
  water_level = map_water_level();
  if (current_tile_map) {
    const resource_lock<tile_map_t> map = current_tile_map.lock();
    const resource_lock<tile_set_t> set = map->tile_set.lock();
    tile = set->tile_size;
  }
  running->set_layer_count(size.z);

  spawn_outcome spawned;
  if (current_tile_map) {
    for (int layer = 0; layer < size.z; ++layer) {
      for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
          cell_tag_table tags;
          {
            const resource_lock<tile_map_t> map = current_tile_map.lock();
            tags = map->get_cell({x, y}, layer).tags;
          }
          for (std::size_t t = 0; t < tags.size() && !tags[t][0].empty(); ++t) {
            if (tags[t][0] != entry_point) continue;
            if (spawned.spawns++ > 0) log_error("During level activation: multiple player spawns");
            const spawn_request spawn{{x * tile.x + tile.x / 2, y * tile.y + tile.y / 2},
                                      layer,
                                      map_object_key({x, y}, layer) + static_cast<std::int64_t>(t),
                                      tags[t][1]};
            make_player(spawn, tags[t], spawned);
          }
        }
      }
    }
  }
  if (spawned.spawns == 0) log_error("Level activation error: no player spawn (%s)", entry_point.text());

  const gc_ptr<character> p = player;
  if (!p) return;  // nobody to place, follow or tell about: the entry ends here

  last_player_cell = p->pos.floor_div256();
  last_player_layer = p->layer;
  active_zone = running->get_map_cell(last_player_cell, last_player_layer).zone;

  g.camera.zoom_factor = 4096;
  g.camera.prev_zoom_factor = 4096;
  g.camera.focus_points.clear();
  update_active_area();
  g.camera.scroll_to(camera::target(gc_ptr<entity>(p)), 0);

  const gc_ptr<event> e = make_event(n.enter);
  e->set_argument(n.entity_arg, quillon::value(p));
  e->set_argument(n.entry_point_arg, quillon::value(entry_point));
  current_level->event_table.handle(e);
}

}  // namespace game
}  // namespace fenmoor::tallow
