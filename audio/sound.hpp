#pragma once
// The game-facing side of audio: the sound catalogue, sound effects, ambiance and music.
//
// Game code names sounds by interned name; the catalogue turns a name into one shared sound_t that
// knows its kind, loads its data from the game's files on its first play and starts a stream on the
// sound device with the configured volume. The current music, the current ambiance and the current
// exclusive effect are remembered, because a new one replaces rather than layers them.
//
// Files (through the project path): an effect N is "sounds/N.opus", an ambiance N is
// "sounds/ambiance/N.opus", a music N is the folder "music/N" with "isong.txt" and its clips.
//
// Everything here runs on the game thread; playing streams are changed only under their lock.

#include <memory>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "audio/clip.hpp"
#include "audio/device.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

namespace sound_kind {
inline constexpr int effect = 0;
inline constexpr int ambiance = 1;
inline constexpr int music = 2;
}  // namespace sound_kind

class sound_t {
public:
  sound_t(const qstring& sound_name, int sound_kind) : name(sound_name), kind(sound_kind) {}
  sound_t(const sound_t&) = delete;
  sound_t& operator=(const sound_t&) = delete;

  // Plays the sound: an effect once, an ambiance looping in place of the current one, a music as
  // the current music stream. Volumes 0..255 (255 is full) are scaled by the configured volume of
  // the category. A non-empty variant is handed to the stream (interactive songs react to it); an
  // exclusive effect stops the previous exclusive effect. Without a device nothing happens. The
  // first play loads the data: a missing or damaged file is logged once by name ("Unable to load
  // the sound '<name>'; the game goes on without it.") and the sound stays silent (`unavailable`).
  void play(int left, int right, const qstring& variant, bool exclusive);
  // play with left = right = volume.
  void play_variant(int volume, const qstring& variant, bool exclusive);
  // Loads (and decodes) the data now, unless it is loaded or known to be unavailable, so that a later
  // play does not; the same outcome as the first play's load, with the same log lines. Each load
  // that succeeds logs "Loaded sound '<name>'".
  void load();
  // load, except that a failure is neither logged nor remembered: the first play tries again and
  // reports it.
  void preload();

  audio::clip_ptr clip;  // empty until the first play (or load) loads it
  bool unavailable = false;  // its data could not be loaded: it plays as silence
  qstring name;
  int kind;              // sound_kind; fixed by whoever names the sound first

private:
  void read_data(bool report_failure);
};
using sound_ptr = boost::shared_ptr<sound_t>;

// ---- The audio state (game thread) ------------------------------------------------------------

extern std::unordered_map<qstring, sound_ptr> sound_catalogue;  // entries are never removed
extern std::unique_ptr<audio::device_impl> sound_device;        // empty when there is none
extern audio::stream_ptr music_stream;
extern audio::stream_ptr ambiance_stream;
extern audio::stream_ptr exclusive_sound_stream;
extern sound_ptr current_music;
extern qstring current_music_variant;
extern sound_ptr current_ambiance;  // set by the game driver's ambiance choice
extern int music_level;             // 0..255, the level play_music starts a song at
extern bool sound_effects_enabled;  // "audio.effects"
extern bool music_enabled;          // "audio.music"
extern int music_volume;            // "audio.music_volume", 256 = full
extern int sound_effect_volume;     // "audio.sound_effect_volume", 256 = full

// ---- Operations -------------------------------------------------------------------------------

// The music stream's volume: the music volume scaled by the song's own level (255 = unity). The
// setting is an unchecked integer, so the product is taken in 64 bits.
int music_stream_volume();

// The sound of that name, created as an effect when new; an empty name gives an empty pointer and
// adds nothing. Nothing is loaded.
sound_ptr get_sound(const qstring& name);
// The catalogue's find-or-insert: a new entry holds an empty pointer, for the caller to fill with a
// sound of its kind.
sound_ptr& find_sound_entry(const qstring& name);

// Loads the sound of that name and kind (an entry made with that kind when new; an existing entry
// keeps its kind) so that its first play does not, when there is a sound device to play it on;
// without one nothing is loaded, as play loads nothing then either. An empty name does nothing.
void preload_sound(const qstring& name, int kind);

// Loads (decodes) every effect of the sounds folder ("sounds/<name>.opus", not its subfolders) when
// there is a sound device, so that no effect is decoded on its first play, which would stall that
// frame. The effects are small and few; each stays loaded, as after its first play. One that does
// not load is left to its first play, which reports it as it always did. Loaded ones are skipped.
void preload_sound_effects();

// Switches the music to "song" or "song:variant" (without ":" the variant is "default"). The same
// song with another variant switches the playing song's variant; the same song and variant do
// nothing; an empty song stops the music (or, with no music playing, only records the variant).
void play_music(const qstring& name);
// Stops and forgets the current music (the current variant stays).
void stop_music();
// Stops and forgets the current ambiance.
void stop_ambiance();
// Whether the music stream has finished; false when there is none.
bool is_music_finished();
// Takes the events the current music has raised since the last call (none without music).
std::vector<qstring> take_music_events();

// Reads the four audio settings from the configuration into the variables above: "audio.effects"
// and "audio.music" (default on), "audio.music_volume" (default 128) and
// "audio.sound_effect_volume" (default 256).
void read_audio_settings();

// Drops the music, ambiance and exclusive-effect streams (without stopping them), then destroys the
// device, which finishes every stream. The current music and ambiance sounds stay remembered.
void close_sound_device();

// Tests only: closes the device and forgets the catalogue and every remembered sound and stream.
void reset_sound_state_for_testing();

}  // namespace fenmoor::tallow
