/*
 * Exercises the game's sound layer from a name to a running stream: the catalogue creates a sound
 * per name, a play loads its file on demand, and the resulting stream lands in a global such as
 * music_stream or exclusive_sound_stream. The fixture points the project path at a temporary
 * folder, into which each test writes generated Opus files and song scripts. The device, the
 * catalogue, the switches and the volumes are all global, so they are reset around every test.
 * Nothing loads until a test calls open_device. Log messages serve as evidence of what was loaded
 * and how often a failure was reported.
 */
#include "audio/sound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "audio/isong.hpp"
#include "audio/isong_source.hpp"
#include "audio/tests/audio_test_support.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow {
namespace {

using audio::testing::encode_ogg_opus;
using audio::testing::sine;

class Sound : public ::testing::Test {
protected:
  // Resets come first, since the globals may still hold what another test in the same process set.
  void SetUp() override {
    ASSERT_TRUE(sdl.ok);
    reset_sound_state_for_testing();
    config::reset_for_testing();
    user.put("config", "");
    config::set_folder(fs::native_path(user.path()));
    fs::set_project_path(fs::native_path(project.path()));
    sound_effects_enabled = true;
    music_enabled = true;
  }
  // GoogleTest calls this before the fixture's members are destroyed, so the global sound state is
  // reset while SDL and the temporary folders still exist.
  void TearDown() override {
    reset_sound_state_for_testing();
    fs::flush_all_archives();
    config::reset_for_testing();
    fs::set_project_path(fs::path());
  }

  // Not part of SetUp, because some tests check what happens with no device.
  void open_device() { sound_device = audio::create_device("sdl"); }
  void put_effect(const std::string& name, std::size_t frames = 4800) {
    project.put("sounds/" + name + ".opus", encode_ogg_opus(sine(frames)));
  }
  // The script's 'c_%s' is completed with the variant name, so the two clips serve the variants
  // "default" and "tense". A script passed here must use that pattern to find them.
  void put_song(const std::string& name, const std::string& script) {
    project.put("music/" + name + "/isong.txt", script);
    project.put("music/" + name + "/c_default.opus", encode_ogg_opus(sine(9600)));
    project.put("music/" + name + "/c_tense.opus", encode_ogg_opus(sine(9600, 600)));
  }
  // The song source of the music stream.
  const audio::isong_source& music_source() {
    // Needs a music_stream that is not null. The cast to a reference throws std::bad_cast if the
    // stream plays something other than a song.
    return dynamic_cast<const audio::isong_source&>(*music_stream->source);
  }

  fenmoor::testing::cerr_capture quiet;
  audio::testing::sdl_audio sdl;
  fs::testing::temp_folder user;
  fs::testing::temp_folder project;
};

TEST_F(Sound, CatalogueHandsOutOneSoundPerName) {
  // An empty name gives null and must not leave an entry in the catalogue either.
  EXPECT_FALSE(get_sound(qstring()));
  EXPECT_TRUE(sound_catalogue.empty());
  const sound_ptr a = get_sound(qstring("beep"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, sound_kind::effect);
  EXPECT_EQ(a->name, qstring("beep"));
  EXPECT_FALSE(a->clip);
  EXPECT_EQ(get_sound(qstring("beep")), a);
  // The first to name a sound fixes its kind.
  find_sound_entry(qstring("wind")).reset(new sound_t(qstring("wind"), sound_kind::ambiance));
  EXPECT_EQ(get_sound(qstring("wind"))->kind, sound_kind::ambiance);
}

TEST_F(Sound, WithoutDeviceNothingLoadsOrPlays) {
  const sound_ptr s = get_sound(qstring("missing"));
  s->play(255, 255, qstring(), true);  // no file, but no device either: nothing happens
  EXPECT_FALSE(s->clip);
  EXPECT_FALSE(exclusive_sound_stream);
  // The text before the colon is the song and the rest the variant. Both are recorded even though
  // no stream can be started.
  play_music(qstring("nosong:tense"));
  EXPECT_EQ(current_music->name, qstring("nosong"));
  EXPECT_EQ(current_music_variant, qstring("tense"));
  EXPECT_FALSE(music_stream);
  // Having no stream does not count as finished, so a caller waiting for a song's end is not told
  // of one that never began.
  EXPECT_FALSE(is_music_finished());
}

TEST_F(Sound, EffectVolumesAndExclusivePlays) {
  open_device();
  put_effect("beep");
  sound_effect_volume = 256;
  const sound_ptr s = get_sound(qstring("beep"));
  // A level of 255 is full and gives the setting itself: 256 here, and 100 once
  // sound_effect_volume is lowered further down. The right side's 0 stays 0.
  s->play(255, 0, qstring(), true);
  ASSERT_TRUE(dynamic_cast<const audio::sample_clip*>(s->clip.get()));  // decoded at first play
  // This reference keeps the stream alive after it is replaced, so its finished flag can still be
  // checked.
  const audio::stream_ptr first = exclusive_sound_stream;
  ASSERT_TRUE(first);
  first->lock();
  EXPECT_EQ(first->left_volume, 256);
  EXPECT_EQ(first->right_volume, 0);
  EXPECT_FALSE(first->paused);
  EXPECT_FALSE(first->loop);
  first->unlock();

  // Non-exclusive plays never stop anything; an exclusive one replaces the previous.
  s->play_variant(128, qstring(), false);
  EXPECT_EQ(exclusive_sound_stream, first);
  EXPECT_FALSE(first->finished);
  sound_effect_volume = 100;
  s->play_variant(255, qstring(), true);
  EXPECT_TRUE(first->finished);
  ASSERT_NE(exclusive_sound_stream, first);
  EXPECT_EQ(exclusive_sound_stream->left_volume, 100);

  // Effects switched off still play, silently.
  sound_effects_enabled = false;
  s->play_variant(255, qstring(), true);
  EXPECT_EQ(exclusive_sound_stream->left_volume, 0);
  EXPECT_EQ(exclusive_sound_stream->right_volume, 0);
}

TEST_F(Sound, AmbianceLoopsAndReplacesItself) {
  open_device();
  project.put("sounds/ambiance/wind.opus", encode_ogg_opus(sine(4800)));
  sound_ptr& entry = find_sound_entry(qstring("wind"));
  // The kind has to be fixed before the first play; get_sound would have made "wind" an effect,
  // while its file lies in the ambiance subfolder.
  entry.reset(new sound_t(qstring("wind"), sound_kind::ambiance));
  entry->play_variant(255, qstring(), false);
  const audio::stream_ptr first = ambiance_stream;
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->loop);
  // Not exclusive, yet the first stream is stopped: there is one ambiance stream at a time,
  // whatever that argument says.
  entry->play_variant(255, qstring(), false);  // the same ambiance restarts
  EXPECT_TRUE(first->finished);
  EXPECT_NE(ambiance_stream, first);
  // Set by hand because these plays go straight to the sound; stop_ambiance must clear it together
  // with the stream.
  current_ambiance = entry;
  stop_ambiance();
  EXPECT_FALSE(ambiance_stream);
  EXPECT_FALSE(current_ambiance);
}

// A sound whose file is missing or damaged is reported once by name and stays silent; the caller
// (the running game) never sees a failure.
TEST_F(Sound, MissingOrDamagedFilesAreReportedOnceAndStaySilent) {
  open_device();
  project.put("sounds/damaged.opus", "garbage");
  project.put("music/broken/isong.txt", "play ((( 'c_%s'");  // does not parse
  // Three ways to fail: no file, a file that does not decode, and a name that climbs out of the
  // sounds folder. They must all end the same way.
  const std::vector<std::string> names = {"missing", "damaged", "../../etc/passwd"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // A new recorder for each name, so the count below covers that name's three plays only.
    fenmoor::testing::recording_logger log;
    const sound_ptr s = get_sound(qstring(name));
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(s->play_variant(255, qstring(), false));
    EXPECT_FALSE(s->clip);
    // The flag marks a load that was tried and failed, so that later plays neither read the file
    // nor report it again.
    EXPECT_TRUE(s->unavailable);
    const std::vector<std::string> lines = fenmoor::testing::message_texts(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unable to load the sound '" + name + "'; the game goes on without it."), 1);
  }
  for (const char* song : {"absent", "broken"}) {
    fenmoor::testing::recording_logger log;
    EXPECT_NO_THROW(play_music(qstring(song)));
    // A song fails the same way whether its folder is missing or its script does not parse: one
    // message and no stream.
    EXPECT_FALSE(music_stream);
    const std::vector<std::string> lines = fenmoor::testing::message_texts(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unable to load the sound '" + std::string(song) + "'; the game goes on without it."), 1) << song;
  }
  // A working sound beside them plays.
  put_effect("fine");
  get_sound(qstring("fine"))->play_variant(255, qstring(), false);
  EXPECT_TRUE(get_sound(qstring("fine"))->clip);
}

// The folder's effects are decoded ahead, so that no play decodes one; a damaged one is left to its
// first play, which reports it as it always did. Subfolders (ambiances, ringtones) are not effects.
TEST_F(Sound, EffectsOfTheFolderLoadAheadAndADamagedOneWaitsForItsFirstPlay) {
  put_effect("beep");
  put_effect("click");
  project.put("sounds/damaged.opus", "garbage");
  project.put("sounds/readme.txt", "not a sound");
  project.put("sounds/ambiance/wind.opus", encode_ogg_opus(sine(4800)));
  project.put("sounds/ringtones/bell.opus", encode_ogg_opus(sine(4800)));
  fenmoor::testing::recording_logger log;

  preload_sound_effects();  // no device: nothing could play them, nothing loads
  EXPECT_TRUE(sound_catalogue.empty());

  open_device();
  // Opening the device writes log lines of its own, which must not count as loads.
  log.clear();
  preload_sound_effects();
  std::vector<std::string> lines = fenmoor::testing::message_texts(log);
  std::vector<std::string> loaded;
  // Keeps only load results, good or bad. A try at the readme, at a subfolder's file or at the
  // damaged effect would show up here as an extra line.
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(loaded),
               [](const std::string& l) { return l.starts_with("Loaded sound ") || l.starts_with("Unable to load"); });
  // Sorted because the order in which the effects load is not part of what is checked.
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, (std::vector<std::string>{"Loaded sound 'beep'", "Loaded sound 'click'"}));
  EXPECT_TRUE(dynamic_cast<const audio::sample_clip*>(get_sound(qstring("beep"))->clip.get()));
  EXPECT_FALSE(get_sound(qstring("damaged"))->clip);
  // Neither loaded nor given up: the preload leaves no mark on the damaged effect, so its first
  // play still tries it and reports it.
  EXPECT_FALSE(get_sound(qstring("damaged"))->unavailable);
  EXPECT_FALSE(sound_catalogue.contains(qstring("wind")));
  EXPECT_FALSE(sound_catalogue.contains(qstring("ringtones/bell")));

  log.clear();
  get_sound(qstring("beep"))->play_variant(255, qstring(), false);
  get_sound(qstring("click"))->play_variant(255, qstring(), false);
  EXPECT_EQ(fenmoor::testing::message_texts(log), std::vector<std::string>{});  // nothing more to load
  get_sound(qstring("damaged"))->play_variant(255, qstring(), false);
  get_sound(qstring("damaged"))->play_variant(255, qstring(), false);
  lines = fenmoor::testing::message_texts(log);
  // Two plays, one message: the first sets unavailable and the second stays quiet.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unable to load the sound 'damaged'; the game goes on without it."), 1);
  EXPECT_TRUE(get_sound(qstring("damaged"))->unavailable);

  // Again (the next level's entry): what is loaded or known to fail is not read again.
  log.clear();
  // "beep" and "click" have their clips and "damaged" is marked unavailable, so this pass has
  // nothing to read and logs nothing.
  preload_sound_effects();
  EXPECT_EQ(fenmoor::testing::message_texts(log), std::vector<std::string>{});
}

TEST_F(Sound, MusicSwitchesSongsAndVariants) {
  open_device();
  // Waits count samples per channel at 48 kHz, as in the demo songs, where 96000 spans a
  // two-second clip. 100000 is thus a little over two seconds, enough to keep the song running
  // during the test.
  put_song("theme", "play 'c_%s'; wait 100000;");
  put_song("other", "play 'c_%s'; wait 100000;");
  music_level = 255;
  music_volume = 128;
  play_music(qstring("theme"));
  ASSERT_TRUE(music_stream);
  EXPECT_EQ(current_music->name, qstring("theme"));
  EXPECT_EQ(current_music->kind, sound_kind::music);
  EXPECT_EQ(current_music_variant, qstring("default"));
  EXPECT_EQ(music_source().variant(), qstring("default"));
  music_stream->lock();
  EXPECT_EQ(music_stream->left_volume, 128);
  // Repeating is left to the song's script. With the stream's own loop flag set, a song that
  // reaches its end would start over instead of finishing.
  EXPECT_FALSE(music_stream->loop);
  music_stream->unlock();

  // Same song, new variant: the song goes on with the variant.
  const audio::stream_ptr theme = music_stream;
  play_music(qstring("theme:tense"));
  // Comparing stream pointers shows that the variant was changed inside the running song; a
  // restart would have made a new stream.
  EXPECT_EQ(music_stream, theme);
  music_stream->lock();
  EXPECT_EQ(music_source().variant(), qstring("tense"));
  music_stream->unlock();
  // A name without a variant means "default", so this switches back from "tense" and does not keep
  // it.
  play_music(qstring("theme"));
  EXPECT_EQ(current_music_variant, qstring("default"));
  play_music(qstring("theme"));  // nothing changes
  EXPECT_EQ(music_stream, theme);

  // Another song replaces it.
  play_music(qstring("other:a:b"));
  EXPECT_TRUE(theme->finished);
  EXPECT_EQ(current_music_variant, qstring("a:b"));
  EXPECT_FALSE(is_music_finished());

  // An empty name stops the music; with none playing a bare variant is only recorded.
  play_music(qstring(""));
  EXPECT_FALSE(music_stream);
  EXPECT_FALSE(current_music);
  // With nothing before the colon the song is left alone: the variant is recorded and no stream
  // appears.
  play_music(qstring(":calm"));
  EXPECT_EQ(current_music_variant, qstring("calm"));
  EXPECT_FALSE(music_stream);
}

TEST_F(Sound, MusicOffStartsSilently) {
  open_device();
  put_song("theme", "play 'c_%s'; wait 100000;");
  music_enabled = false;
  music_level = 255;
  play_music(qstring("theme"));
  music_stream->lock();
  EXPECT_EQ(music_stream->left_volume, 0);
  // Music switched off runs at volume 0 instead of pausing, so the song keeps its place and its
  // script goes on.
  EXPECT_FALSE(music_stream->paused);
  music_stream->unlock();
}

TEST_F(Sound, SongEndsAndReportsFinished) {
  open_device();
  // No jump at the end, so the script runs out after its short wait and the stream can finish.
  put_song("short", "event started; play 'c_%s'; wait 10;");
  music_level = 255;
  play_music(qstring("short"));
  // Polls for up to about five seconds, as the song is played in the background.
  for (int i = 0; i < 500 && !is_music_finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(is_music_finished());
  EXPECT_EQ(take_music_events(), (std::vector<qstring>{qstring("started")}));
  // Taking the events also removes them, so each one is delivered once.
  EXPECT_TRUE(take_music_events().empty());
}

TEST_F(Sound, ClosingTheDeviceFinishesStreams) {
  open_device();
  put_effect("beep");
  put_song("theme", "play 'c_%s'; wait 100000;");
  play_music(qstring("theme"));
  get_sound(qstring("beep"))->play_variant(255, qstring(), true);
  // Own references, taken before closing clears the globals, so that the finished flags can be
  // read afterwards.
  const audio::stream_ptr music = music_stream, effect = exclusive_sound_stream;
  fenmoor::testing::recording_logger log;
  close_sound_device();
  EXPECT_FALSE(sound_device);
  EXPECT_FALSE(music_stream);
  EXPECT_FALSE(exclusive_sound_stream);
  EXPECT_TRUE(music->finished);
  EXPECT_TRUE(effect->finished);
  EXPECT_TRUE(current_music);  // still remembered
  const auto lines = log.snapshot();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().second.find("Closed sdl audio device."), std::string::npos);
  // With the device gone a play does nothing, even though the clip is already loaded.
  get_sound(qstring("beep"))->play_variant(255, qstring(), true);
  EXPECT_FALSE(exclusive_sound_stream);
}

TEST_F(Sound, SettingsAndTheirDefaults) {
  read_audio_settings();
  EXPECT_TRUE(sound_effects_enabled);
  EXPECT_TRUE(music_enabled);
  EXPECT_EQ(music_volume, 128);
  EXPECT_EQ(sound_effect_volume, 256);
  config::set("audio.effects", "off");
  config::set("audio.music", "no");
  config::set_int("audio.music_volume", 64);
  // Not a number, so the setting falls back to its default of 256.
  config::set("audio.sound_effect_volume", "loud");
  read_audio_settings();
  EXPECT_FALSE(sound_effects_enabled);
  EXPECT_FALSE(music_enabled);
  EXPECT_EQ(music_volume, 64);
  EXPECT_EQ(sound_effect_volume, 256);
}

// The game's own demo data: every sound and song reads, decodes and parses.
TEST_F(Sound, DemoDataLoads) {
  const fs::path data = fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data" / "wendlark_demo");
  // Replaces the temporary folder set by SetUp with the data folder of the source tree, so this
  // test fails if those files are missing or renamed.
  fs::set_project_path(data);
  open_device();
  for (const char* effect : {"beep", "click"}) {
    get_sound(qstring(effect))->play_variant(255, qstring(), false);
    EXPECT_TRUE(get_sound(qstring(effect))->clip) << effect;
  }
  sound_ptr& wind = find_sound_entry(qstring("wind"));
  // As in the ambiance test, the kind must be in place before the play, or the file would be
  // looked for among the effects.
  wind.reset(new sound_t(qstring("wind"), sound_kind::ambiance));
  wind->play_variant(255, qstring(), false);
  EXPECT_TRUE(ambiance_stream);
  for (const char* song : {"main", "guild", "tunnels", "rain"}) {
    const audio::isong_ptr s = audio::load_song(qstring(song));
    EXPECT_FALSE(s->program.empty()) << song;
    EXPECT_FALSE(s->clips.empty()) << song;
  }
  music_level = 255;
  play_music(qstring("main:tense"));
  ASSERT_TRUE(music_stream);
  std::vector<qstring> events;
  // The loop ends with the first batch that is not empty. The song signals "bar" at the start of
  // each two-second pass and is polled about every 10 ms, so that batch holds exactly one.
  for (int i = 0; i < 500 && events.empty(); ++i) {
    events = take_music_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(events, (std::vector<qstring>{qstring("bar")}));
}

}  // namespace
}  // namespace fenmoor::tallow
