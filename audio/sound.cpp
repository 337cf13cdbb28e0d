/*
 * Keeps the game's sounds by name and plays them on the one sound device. A sound loads its clip
 * on first use, and each play makes a new source and stream from that clip. Music, ambiance and
 * exclusive effects each have one remembered stream, which the next of its sort replaces; other
 * effects overlap freely. Without a device, playing and preloading do nothing. Settings are read
 * into globals that are applied when a sound starts.
 */
#include "audio/sound.hpp"

#include <algorithm>
#include <cstdint>

#include "audio/isong.hpp"
#include "audio/loader.hpp"
#include "util/config.hpp"
#include "util/fs/project_path.hpp"
#include "util/error.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"
#include "util/strings.hpp"

namespace fenmoor::tallow {

// Defined in this order so that exit destroys the streams before the device that plays them.
std::unique_ptr<audio::device_impl> sound_device;
// Music, ambiances and effects share this one set of names: an entry keeps the kind it was first
// made with, whatever a later caller asks for.
std::unordered_map<qstring, sound_ptr> sound_catalogue;
audio::stream_ptr music_stream;
audio::stream_ptr ambiance_stream;
audio::stream_ptr exclusive_sound_stream;
// Compared by pointer in play_music to tell whether a requested song is already the current one.
sound_ptr current_music;
qstring current_music_variant;
sound_ptr current_ambiance;
int music_level = 0;
bool sound_effects_enabled = false;
bool music_enabled = false;
int music_volume = 128;
int sound_effect_volume = 256;

namespace {

// The decoded clip of an Opus file of the project.
audio::clip_ptr load_opus_file(const std::string& file) {
  // Effects and ambiances are decoded here in full, so a damaged file fails at load, inside
  // read_data's handlers, and not while playing.
  return audio::decode_clip(audio::load_clip(fs::read_project_file(file), "opus", file));
}

audio::clip_ptr load_sound_clip(const sound_t& s) {
  switch (s.kind) {
  case sound_kind::music: return audio::load_song(s.name);
  case sound_kind::ambiance: return load_opus_file("sounds/ambiance/" + s.name.text() + ".opus");
  case sound_kind::effect: return load_opus_file("sounds/" + s.name.text() + ".opus");
  // An unknown kind gives no clip and no error; play then returns quietly.
  default: return audio::clip_ptr();
  }
}

// Stops and forgets a remembered stream.
void stop_stream(audio::stream_ptr& s) {
  if (!s) return;
  s->stop();
  s.reset();
}

}  // namespace

void sound_t::play(int left, int right, const qstring& variant, bool exclusive) {
  // Checked before loading, so that a game without sound reads no files.
  if (!sound_device) return;
  const bool is_music = kind == sound_kind::music;
  const int volume = is_music ? music_volume : sound_effect_volume;
  const bool audible = is_music ? music_enabled : sound_effects_enabled;
  load();
  if (!clip) return;
  audio::source_ptr src = clip->make_source();
  // The device takes the source over; from here on it is reached through the stream alone.
  const audio::stream_ptr s = sound_device->play(src);
  switch (kind) {
  case sound_kind::ambiance:
    // The old stream is stopped before its pointer is overwritten, since afterwards nothing here
    // could stop it.
    stop_stream(ambiance_stream);
    ambiance_stream = s;
    // The mixer reads these fields on the audio thread, so they are changed under the stream's
    // lock.
    s->lock();
    s->loop = true;
    s->unlock();
    break;
  case sound_kind::music:
    stop_stream(music_stream);
    music_stream = s;
    break;
  default:
    // A non-exclusive effect is not remembered: it plays to its end and cannot be stopped from
    // here.
    if (exclusive) {
      stop_stream(exclusive_sound_stream);
      exclusive_sound_stream = s;
    }
    break;
  }
  // Settings are unchecked integers: 64-bit products keep any of them from overflowing.
  const auto scaled = [volume](int v) {
    // A level of 255 gives the volume setting itself: 255 * 128 / 255 = 128, which the mixer,
    // dividing by 256, plays at half strength. A level of 100 gives 50.
    return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(v) * volume / 255, INT32_MIN, INT32_MAX));
  };
  s->lock();
  s->left_volume = scaled(left);
  s->right_volume = scaled(right);
  s->unlock();
  if (!variant.empty()) s->set_property(qstring::predefined(pn::variant), variant);
  // A disabled kind still plays, silently, so its stream exists and can finish like an audible
  // one.
  if (!audible) s->set_volume(0);
  s->lock();
  // This stays the last step: once the pause is cleared the mixer may read the stream at any
  // moment, so loop, volumes and variant have to be set by then.
  s->paused = false;
  s->unlock();
}

void sound_t::load() { read_data(true); }

void sound_t::preload() { read_data(false); }

void sound_t::read_data(bool report_failure) {
  if (clip || unavailable) return;
  // A sound is never worth ending the game for: one that cannot be loaded is reported once and
  // stays silent from then on. Unreported, the failure is not remembered either: the next load
  // tries again and reports it.
  try {
    clip = load_sound_clip(*this);
  } catch (const quit_exception&) {
    // Quitting has to pass through and must not be taken for a failed load.
    throw;
  } catch (const error& e) {
    if (!report_failure) return;
    unavailable = true;
    log_error("Unable to load the sound '%s'; the game goes on without it.", name);
    log_error_diagnostics(e);
  } catch (const std::exception& e) {
    if (!report_failure) return;
    unavailable = true;
    log_error("Unable to load the sound '%s'; the game goes on without it: %s", name, log_excerpt(e.what()));
  }
  if (clip) log_info("Loaded sound '%s'", name);
}

void sound_t::play_variant(int volume, const qstring& variant, bool exclusive) {
  play(volume, volume, variant, exclusive);
}

// An unknown name is inserted with a null pointer, which callers fill through the returned
// reference. The reference stays valid when other names are added.
sound_ptr& find_sound_entry(const qstring& name) { return sound_catalogue[name]; }

sound_ptr get_sound(const qstring& name) {
  if (name.empty()) return sound_ptr();
  sound_ptr& entry = find_sound_entry(name);
  if (!entry) entry.reset(new sound_t(name, sound_kind::effect));
  return entry;
}

void preload_sound(const qstring& name, int kind) {
  if (name.empty() || !sound_device) return;
  sound_ptr& entry = find_sound_entry(name);
  if (!entry) entry.reset(new sound_t(name, kind));
  // Uses load and not preload: a failure here is reported, and the sound stays silent afterwards.
  entry->load();
}

void preload_sound_effects() {
  if (!sound_device) return;
  fs::listing files;
  try {
    files = (fs::project_path() / "sounds").list();
  } catch (const error&) {
    return;  // no folder to read: every effect loads on its first play, as without this
  }
  for (const std::string& file : files) {
    // Effects lie in the folder itself; its subfolders hold the ambiances and other sounds.
    if (file.find('/') != std::string::npos || !file.ends_with(".opus")) continue;
    // Cuts the five characters of ".opus": "door.opus" becomes the sound "door".
    const qstring name(file.substr(0, file.size() - 5));
    sound_ptr& entry = find_sound_entry(name);
    if (!entry) entry.reset(new sound_t(name, sound_kind::effect));
    // A name already taken by music or an ambiance is left alone.
    if (entry->kind == sound_kind::effect) entry->preload();
  }
}

void play_music(const qstring& name) {
  const std::string& text = name.text();
  const std::size_t colon = text.find(':');
  // Splits at the first colon: "theme:calm" is the song "theme" in the variant "calm", and plain
  // "theme" takes the default variant.
  const qstring song = colon == std::string::npos ? name : qstring(text.substr(0, colon));
  const qstring variant =
      colon == std::string::npos ? qstring::predefined(pn::default_) : qstring(text.substr(colon + 1));

  if (song.empty()) {
    if (current_music) {
      stop_music();
    } else if (variant != current_music_variant) {
      current_music_variant = variant;
      if (music_stream) music_stream->set_property(qstring::predefined(pn::variant), variant);
    }
    return;
  }
  sound_ptr& entry = find_sound_entry(song);
  if (!entry) entry.reset(new sound_t(song, sound_kind::music));
  const sound_ptr s = entry;
  if (s != current_music) {
    // stop_music clears current_music, so it has to run before the new song is stored.
    stop_music();
    current_music = s;
    current_music_variant = variant;
    s->play_variant(music_level, variant, false);
  } else if (variant != current_music_variant) {
    // For the same song the stream goes on and is only told the new variant; asking for the same
    // song and variant again changes nothing.
    current_music_variant = variant;
    if (music_stream) music_stream->set_property(qstring::predefined(pn::variant), variant);
  }
}

void stop_music() {
  stop_stream(music_stream);
  current_music.reset();
}

void stop_ambiance() {
  stop_stream(ambiance_stream);
  current_ambiance.reset();
}

bool is_music_finished() {
  // No stream counts as not finished, so music that was stopped does not look like music that ran
  // out.
  if (!music_stream) return false;
  // The mixer sets the flag on the audio thread, hence the lock.
  music_stream->lock();
  const bool finished = music_stream->finished;
  music_stream->unlock();
  return finished;
}

std::vector<qstring> take_music_events() {
  if (!music_stream) return {};
  return music_stream->take_events();
}

int music_stream_volume() {
  // The same scaling as in play: a level of 200 with a volume of 128 gives 100.
  return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(music_volume) * music_level / 255,
                                                   INT32_MIN, INT32_MAX));
}

void read_audio_settings() {
  // Streams already playing keep their volumes; new values take effect with the next play.
  sound_effects_enabled = config::get_bool("audio.effects", true);
  music_enabled = config::get_bool("audio.music", true);
  music_volume = config::get_int("audio.music_volume", 128);
  sound_effect_volume = config::get_int("audio.sound_effect_volume", 256);
}

void close_sound_device() {
  // The streams go before the device, in the order used at exit. This only drops references; the
  // SDL device's destructor finishes the streams it still holds.
  music_stream.reset();
  ambiance_stream.reset();
  exclusive_sound_stream.reset();
  sound_device.reset();
}

void reset_sound_state_for_testing() {
  // The device closes first, so that no mixer is still reading sources when the catalogue drops
  // its clips.
  close_sound_device();
  sound_catalogue.clear();
  current_music.reset();
  current_music_variant = qstring();
  current_ambiance.reset();
  music_level = 0;
  sound_effects_enabled = false;
  music_enabled = false;
  music_volume = 128;
  sound_effect_volume = 256;
}

}  // namespace fenmoor::tallow
