// The music and ambiance choice of every frame update on top of the interaction stack.

#include <array>
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "audio/sound.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "quillon/error.hpp"
#include "util/log.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow {

namespace {

// The names whose hearing this run has recorded already.
std::unordered_set<qstring>& heard_music() {
  static std::unordered_set<qstring> heard;
  return heard;
}

// The active zone's string property; empty without a current level or a string value.
qstring zone_string(const qstring& property) {
  const gc_ptr<level> l = game::get_current_level();
  if (!l) return qstring();
  const quillon::value v = eval_property(l->get_zone_info(game::active_zone).properties, property, quillon::value());
  return v.is_qstring() ? v.plain_qstring() : qstring();
}

qstring choose_music(const character& pc) {
  static const qstring music("music");
  if (const std::optional<qstring> from_overlay = overlay_music()) return *from_overlay;
  if (!game::cutscene_music.empty()) return game::cutscene_music;
  if (!game::get_current_level()) return qstring();
  const qstring own = pc.requested_music();
  return own.empty() ? zone_string(music) : own;
}

void record_heard(const qstring& name) {
  if (!heard_music().insert(name).second) return;
  log_info("Music heard first: '%s'", name.c_str());
  const std::string& text = name.text();
  const std::size_t colon = text.find(':');
  const std::string song = text.substr(0, colon);
  const std::string section = colon == std::string::npos ? std::string("default") : text.substr(colon + 1);
  const std::string key = "music_unlock_" + song;
  // One write for both, and none when an earlier run has recorded them already.
  persistent_data::set(std::vector<persistent_data::entry>{{qstring(key), quillon::value(true)},
                                                           {qstring(key + "_" + section), quillon::value(true)}});
}

// Whether the player has the ability to sleep. A player class without the attribute has not.
bool can_sleep(const character& p) {
  static const qstring caps_sleep("caps_sleep");
  try {
    return p.get_attribute(caps_sleep).to_bool();
  } catch (const quillon::error&) {
    return false;
  }
}

// 255, or while the player lies down or sleeps, the level its animation frame gives.
std::int32_t sleeping_level() {
  static const qstring prone("prone");
  static const std::array<qstring, 3> lying{qstring("fallen"), qstring("bed"), qstring("dead_and_gone")};
  const gc_ptr<character> p = game::player;
  if (!p) return 255;
  const bool is_prone = p->state == prone;
  if (!is_prone && std::find(lying.begin(), lying.end(), p->state) == lying.end()) return 255;
  if (!can_sleep(*p)) return 255;
  return std::clamp(is_prone ? p->frame : 255 - p->frame, 0, 255);
}

}  // namespace

namespace game {

void fix_music() {
  const gc_ptr<character> pc = get_player_character();
  if (!pc || !pc->in_world()) {
    log_error("fix_music failed: player character not in world.");
    return;
  }
  const qstring name = choose_music(*pc);
  if (name.empty()) {
    stop_music();
    return;
  }
  record_heard(name);
  play_music(name);
  // The loudness comes from scripts and saved games unchecked: 64 bits, and the level's own range.
  music_level = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{sleeping_level()} * loudness / 255, 0, 255));
  if (music_stream) music_stream->set_volume(music_stream_volume());
}

void fix_ambiance() {
  static const qstring ambiance("ambiance");
  const gc_ptr<character> pc = get_player_character();
  if (!pc || !pc->in_world()) return;
  const qstring name = zone_string(ambiance);
  if (name.empty()) {
    stop_ambiance();
    return;
  }
  sound_ptr& entry = find_sound_entry(name);
  if (!entry) entry.reset(new sound_t(name, sound_kind::ambiance));
  if (entry == current_ambiance) return;
  stop_ambiance();
  current_ambiance = entry;
  entry->play_variant(255, qstring(), false);
}

void preload_level_sounds(const level& l) {
  static const qstring music("music");
  static const qstring ambiance("ambiance");
  if (!sound_device) return;
  // Only constant texts: evaluating a property may read or change game variables, which an entry
  // must not do ahead of its time.
  const auto constant_text = [](const zone_info& z, const qstring& property) {
    const auto it = z.properties.find(property);
    if (it == z.properties.end() || it->second.type != static_cast<std::int32_t>(expression_type::constant) ||
        !it->second.v.is_qstring())
      return qstring();
    return it->second.v.plain_qstring();
  };
  for (const auto& [name, zone] : l.zones) {
    const qstring song = constant_text(zone, music);
    const std::size_t colon = song.text().find(':');
    preload_sound(colon == std::string::npos ? song : qstring(song.text().substr(0, colon)), sound_kind::music);
    preload_sound(constant_text(zone, ambiance), sound_kind::ambiance);
  }
}

}  // namespace game

}  // namespace fenmoor::tallow
