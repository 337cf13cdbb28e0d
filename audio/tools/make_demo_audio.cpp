// Writes the game's demo sounds and music: short generated tones and noise, encoded as Ogg Opus,
// with the interactive-song scripts of the demo songs.
//
//   make_demo_audio <data folder>      e.g. make_demo_audio data/wendlark_demo
//
// The output is committed under data/; run this again after changing it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "audio/tools/ogg_opus_writer.hpp"

namespace {

using samples = std::vector<std::int16_t>;
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Stereo frames of a sum of sines (frequency, level), with short fades at both ends so that the
// clip starts and stops without a click.
samples chord(double seconds, const std::vector<std::pair<double, double>>& partials, double fade = 0.01) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  samples out(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    double v = 0;
    for (const auto& [frequency, level] : partials) v += level * std::sin(2 * pi * frequency * t);
    const double edge = std::min({1.0, t / fade, (seconds - t) / fade});
    const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v * edge, -1.0, 1.0) * 32000));
    out[2 * f] = s;
    out[2 * f + 1] = s;
  }
  return out;
}

// Low-passed noise from a fixed generator; both channels differ slightly for width.
samples noise(double seconds, double level, double smoothing, std::uint32_t seed, double fade = 0.01) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  samples out(frames * 2);
  std::uint32_t x = seed;
  double l = 0, r = 0;
  const auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return static_cast<double>(x >> 8) / 8388608.0 - 1.0;
  };
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    l += smoothing * (next() - l);
    r += smoothing * (next() - r);
    const double edge = std::min({1.0, t / fade, (seconds - t) / fade});
    out[2 * f] = static_cast<std::int16_t>(std::lround(std::clamp(l * level * edge, -1.0, 1.0) * 32000));
    out[2 * f + 1] = static_cast<std::int16_t>(std::lround(std::clamp(r * level * edge, -1.0, 1.0) * 32000));
  }
  return out;
}

// The sample-wise sum of two clips of the same length, clamped.
samples mix(const samples& a, const samples& b) {
  samples out(std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(std::clamp(static_cast<int>(a[i]) + b[i], -32000, 32000));
  return out;
}

void write(const std::filesystem::path& file, const std::string& data) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << data;
  std::cout << file.string() << " (" << data.size() << " bytes)\n";
}

void write_opus(const std::filesystem::path& file, const samples& pcm) {
  fenmoor::audio::testing::ogg_opus_options options;
  options.bitrate = 32000;
  write(file, fenmoor::audio::testing::encode_ogg_opus(pcm, options));
}

// A song of one two-second clip that loops, signalling "bar" at each pass.
void simple_song(const std::filesystem::path& folder, const samples& clip) {
  write_opus(folder / "loop.opus", clip);
  write(folder / "isong.txt",
        "# One clip, looping.\n"
        ":start:\n"
        "play 'loop';\n"
        "event bar;\n"
        "wait 96000;\n"
        "jump start;\n");
}

// A rising run of tones, each a short chord; the notes are frequencies in Hz.
samples arpeggio(const std::vector<double>& notes, double note_seconds, double level) {
  samples out;
  for (const double f : notes) {
    const samples note = chord(note_seconds, {{f, level}, {2 * f, level / 3}}, 0.004);
    out.insert(out.end(), note.begin(), note.end());
  }
  return out;
}

// The arcade game of the phone: its six effects and its song "pexil" (variant "default").
void pexil_audio(const std::filesystem::path& data) {
  const std::filesystem::path sounds = data / "sounds";
  write_opus(sounds / "blink.opus", chord(0.04, {{1760, 0.35}}, 0.004));  // a dot popped
  write_opus(sounds / "crystal.opus", arpeggio({1046.5, 1318.5, 1568.0, 2093.0}, 0.07, 0.3));  // an extra life
  write_opus(sounds / "ghost.opus", arpeggio({392.0, 523.25, 659.25, 783.99, 1046.5}, 0.06, 0.3));  // power star
  write_opus(sounds / "boomx1.opus", mix(noise(0.25, 0.9, 0.25, 51, 0.003), chord(0.25, {{70, 0.4}}, 0.003)));
  write_opus(sounds / "bang.opus", mix(noise(0.5, 0.8, 0.08, 53, 0.003), arpeggio({330, 262, 196, 131, 98}, 0.1, 0.25)));
  write_opus(sounds / "fanfar1.opus", arpeggio({523.25, 659.25, 783.99, 1046.5, 783.99, 1046.5}, 0.12, 0.3));

  const std::filesystem::path song = data / "music" / "pexil";
  // Two seconds of a bouncing bass line under a steady blip.
  samples tune = arpeggio({130.81, 196.0, 164.81, 196.0, 146.83, 220.0, 174.61, 220.0}, 0.25, 0.25);
  tune = mix(tune, arpeggio(std::vector<double>(16, 1046.5), 0.125, 0.05));
  write_opus(song / "tune_default.opus", tune);
  write(song / "isong.txt",
        "# The arcade game's music: one loop per variant, two seconds each.\n"
        "variant default;\n"
        ":start:\n"
        "play 'tune_%s';\n"
        "event bar;\n"
        "wait 96000;\n"
        "jump start;\n");
}

// The phone's ringtones, "ringtones/<name>" in the sound catalogue; the demo scripts define them.
void ringtone_audio(const std::filesystem::path& data) {
  const std::filesystem::path tones = data / "sounds" / "ringtones";
  // An old bell: two rings of a bright partial over a low one.
  samples bell = chord(0.4, {{1318.5, 0.25}, {659.25, 0.2}}, 0.02);
  const samples again = bell;
  bell.insert(bell.end(), again.begin(), again.end());
  write_opus(tones / "old_bell.opus", bell);
  // A chime: a quick rising run, twice.
  samples chime = arpeggio({880, 1108.7, 1318.5, 1760}, 0.06, 0.3);
  const samples twice = chime;
  chime.insert(chime.end(), twice.begin(), twice.end());
  write_opus(tones / "chime.opus", chime);
}

// The critters and monsters: the goat's six calls and the creatures' effects.
void creature_audio(const std::filesystem::path& data) {
  const std::filesystem::path sounds = data / "sounds";
  // A goat's bleat: a wavering nasal tone, each call a little higher or longer.
  for (int i = 1; i <= 6; ++i) {
    const double pitch = 330.0 + 25.0 * i;
    samples call = chord(0.25 + 0.03 * i, {{pitch, 0.3}, {pitch * 2.01, 0.12}, {pitch * 2.99, 0.06}}, 0.02);
    call = mix(call, noise(0.25 + 0.03 * i, 0.15, 0.4, static_cast<std::uint32_t>(80 + i), 0.02));
    write_opus(sounds / ("goat_call_0" + std::to_string(i) + ".opus"), call);
  }
  // Wet hits: a frog or a slime struck, a slime landing.
  write_opus(sounds / "mud_splat_heavy_03.opus", mix(noise(0.2, 0.8, 0.12, 91, 0.003), chord(0.2, {{80, 0.3}}, 0.003)));
  write_opus(sounds / "Splat_All_Slap_04.opus", mix(noise(0.12, 0.8, 0.3, 93, 0.002), chord(0.12, {{140, 0.25}}, 0.002)));
  // Buzzing insects.
  write_opus(sounds / "fly_buzz_flying_01.opus", chord(0.5, {{220, 0.2}, {233, 0.2}, {440, 0.05}}, 0.05));
  write_opus(sounds / "fly_buzz_flying_03.opus", chord(0.4, {{196, 0.2}, {207, 0.2}, {392, 0.05}}, 0.05));
  write_opus(sounds / "fly_buzz_flying_04.opus", chord(0.4, {{247, 0.2}, {261, 0.2}, {494, 0.05}}, 0.05));
  // Hard shells struck, stone cracking and falling.
  write_opus(sounds / "wood-chop-hit-01-edited.opus",
             mix(noise(0.1, 0.8, 0.5, 95, 0.002), chord(0.1, {{400, 0.2}}, 0.002)));
  write_opus(sounds / "Bone Cracking 18.opus", noise(0.15, 0.9, 0.8, 97, 0.001));
  write_opus(sounds / "stone_fall.opus", mix(noise(0.3, 0.8, 0.2, 99, 0.003), chord(0.3, {{60, 0.3}}, 0.003)));
  write_opus(sounds / "crab0.opus", noise(0.12, 0.6, 0.9, 101, 0.001));
  write_opus(sounds / "footstep_sand_slide_05.opus", noise(0.35, 0.5, 0.4, 103, 0.05));
  // Clicks and pops: a lurker's rise and sink, a spitter's shot, a bursting mushroom.
  write_opus(sounds / "light-switch-01.opus", mix(noise(0.04, 0.7, 0.8, 105, 0.001), chord(0.04, {{900, 0.2}}, 0.001)));
  write_opus(sounds / "light-switch-02.opus", mix(noise(0.04, 0.7, 0.8, 107, 0.001), chord(0.04, {{700, 0.2}}, 0.001)));
  write_opus(sounds / "stapler-press-03.opus", mix(noise(0.08, 0.8, 0.6, 109, 0.001), chord(0.08, {{1200, 0.15}}, 0.001)));
  write_opus(sounds / "wine-bottle-cork-pop-01.opus", mix(noise(0.06, 0.9, 0.5, 111, 0.001), chord(0.1, {{600, 0.3}}, 0.005)));
  // An urchin puffing up and going down: a rubbery squeak up, then down.
  write_opus(sounds / "squeeze-toy-02.opus", arpeggio({660, 880, 1100}, 0.06, 0.25));
  write_opus(sounds / "squeeze-toy-03-edited.opus", arpeggio({1100, 880, 660}, 0.06, 0.25));
}

// The depths' ambiance: water dripping in a cave.
void path_audio(const std::filesystem::path& data) {
  const std::filesystem::path sounds = data / "sounds";
  // Drops falling into pools now and then over a low hollow hum.
  samples drips = noise(2.0, 0.08, 0.05, 135, 0.0);
  for (const double at : {0.2, 0.75, 1.1, 1.6}) {
    const samples drop = arpeggio({1400, 1900}, 0.04, 0.3);
    const auto start = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < drop.size() && start + i < drips.size(); ++i)
      drips[start + i] = static_cast<std::int16_t>(std::clamp(drips[start + i] + drop[i], -32767, 32767));
  }
  write_opus(sounds / "ambiance" / "drips.opus", drips);
}

// The arena: an explosion's bang and the crowd's roar. (The skeleton's rattle is the creatures'
// "Bone Cracking 18".)
void arena_audio(const std::filesystem::path& data) {
  const std::filesystem::path sounds = data / "sounds";
  write_opus(sounds / "explosion-08.opus", mix(noise(0.9, 0.95, 0.15, 141, 0.35), chord(0.9, {{45, 0.4}, {62, 0.2}}, 0.35)));
  samples roar = noise(2.0, 0.5, 0.35, 143, 0.6);
  roar = mix(roar, chord(2.0, {{310, 0.05}, {415, 0.04}, {520, 0.03}}, 0.6));
  write_opus(sounds / "crowd-cheering-outside-01.opus", roar);
}

// The level devices: elevator buttons and bell, the lever's two throws, a track switch's quiet
// click, a grate sliding in its frame and a spear trap's shot. (A tile set in its slot is the
// reversi piece's knock.)
void device_audio(const std::filesystem::path& data) {
  const std::filesystem::path sounds = data / "sounds";
  write_opus(sounds / "ui_button_simple_click_01.opus",
             mix(noise(0.03, 0.6, 0.7, 121, 0.001), chord(0.04, {{1800, 0.15}}, 0.001)));
  // A bell struck once: inharmonic partials ringing out.
  write_opus(sounds / "elevator-bell-ding-01.opus",
             chord(1.2, {{1046.5, 0.3}, {2093, 0.1}, {2829, 0.06}, {3421, 0.03}}, 0.005));
  write_opus(sounds / "switch_button_push_on_off_01.opus",
             mix(noise(0.05, 0.8, 0.7, 123, 0.001), chord(0.06, {{500, 0.25}}, 0.002)));
  write_opus(sounds / "switch_button_push_on_off_02.opus",
             mix(noise(0.05, 0.8, 0.7, 125, 0.001), chord(0.06, {{380, 0.25}}, 0.002)));
  write_opus(sounds / "switch_button_push_on_off_01_quiet.opus",
             mix(noise(0.04, 0.25, 0.7, 127, 0.001), chord(0.04, {{500, 0.08}}, 0.002)));
  // Iron dragged over stone: a long rough scrape with a low grind under it.
  write_opus(sounds / "manhole_metal_slide_door_open_close_1.opus",
             mix(noise(0.7, 0.6, 0.25, 129, 0.08), chord(0.7, {{73, 0.2}, {146, 0.08}}, 0.08)));
  // A shaft let loose: a snap and a short whistle.
  write_opus(sounds / "bow_crossbow_arrow_shoot_type2_03.opus",
             mix(noise(0.04, 0.9, 0.8, 131, 0.001), noise(0.25, 0.35, 0.05, 133, 0.05)));
}

// The bosses of the crypt: a serpent's death crack and the gravel it throws up, the mage's snarl,
// its conjuring flare and a skull whooshing off.
void boss_audio(const std::filesystem::path& data) {
  const std::filesystem::path sounds = data / "sounds";
  write_opus(sounds / "Bone Cracking 34.opus",
             mix(noise(0.4, 0.9, 0.7, 201, 0.002), chord(0.4, {{80, 0.3}, {120, 0.1}}, 0.01)));
  write_opus(sounds / "dirt_rice_pouring_gravel_debris_05.opus", noise(0.9, 0.6, 0.5, 203, 0.15));
  write_opus(sounds / "Breaths,Male,Exhale,Ghost,Evil,Hostile,Snarl,1.opus",
             mix(noise(0.9, 0.6, 0.08, 205, 0.2), chord(0.9, {{73.4, 0.25}, {77.8, 0.2}}, 0.2)));
  write_opus(sounds / "magic_flame_of_light_01.opus",
             mix(noise(0.6, 0.4, 0.3, 207, 0.1), arpeggio({880, 1174.7, 1568}, 0.15, 0.2)));
  write_opus(sounds / "whoosh-transition-06.opus", noise(0.5, 0.6, 0.04, 209, 0.15));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_demo_audio <data folder>\n";
    return 2;
  }
  const std::filesystem::path data = argv[1];

  write_opus(data / "sounds" / "beep.opus", chord(0.15, {{880, 0.5}}));
  write_opus(data / "sounds" / "click.opus", noise(0.03, 0.8, 0.6, 7, 0.002));
  write_opus(data / "sounds" / "ambiance" / "wind.opus", noise(2.0, 0.6, 0.02, 11, 0.0));
  // A piece set down on the hex reversi board: a short bright knock.
  write_opus(data / "sounds" / "Backgammon Piece 21.opus",
             mix(noise(0.06, 0.7, 0.5, 21, 0.003), chord(0.06, {{520, 0.3}}, 0.003)));

  // Doors: a dull rattle when locked, a low creak when opened.
  write_opus(data / "sounds" / "locked.opus", mix(noise(0.12, 0.6, 0.3, 31, 0.004), chord(0.12, {{140, 0.25}}, 0.004)));
  write_opus(data / "sounds" / "open.opus", chord(0.35, {{110, 0.25}, {165, 0.1}}, 0.05));
  // A pickup's chime: a bright rising pair of bells.
  write_opus(data / "sounds" / "chime_tinkle_wood_bell_positive_04.opus",
             mix(chord(0.25, {{1318.5, 0.3}, {1975.5, 0.15}}, 0.01), noise(0.02, 0.3, 0.7, 41, 0.002)));
  // Characters' hit and death: a wet smack.
  write_opus(data / "sounds" / "Jelly,Movement,Gore,Liquid,Splat,Impact,Slime,Various09.opus",
             mix(noise(0.18, 0.8, 0.15, 43, 0.003), chord(0.18, {{90, 0.3}}, 0.003)));

  // People: a blow taken, a burning, thorns, the sword drawn, swung, hitting and blocked, a spring
  // and the experience chime.
  write_opus(data / "sounds" / "kick_soft_jab_impact_01.opus",
             mix(noise(0.1, 0.8, 0.25, 51, 0.003), chord(0.1, {{120, 0.3}}, 0.003)));
  write_opus(data / "sounds" / "cooking_sizzle_burn_fry_02.opus", noise(0.8, 0.5, 0.9, 53, 0.05));
  write_opus(data / "sounds" / "wood_tree_branch_break_03.opus",
             mix(noise(0.15, 0.9, 0.6, 55, 0.002), chord(0.15, {{300, 0.15}}, 0.002)));
  write_opus(data / "sounds" / "knife_unsheathe_03.opus", mix(noise(0.3, 0.4, 0.8, 57, 0.02), chord(0.3, {{2400, 0.1}}, 0.05)));
  write_opus(data / "sounds" / "sword_swing.opus", noise(0.2, 0.6, 0.1, 59, 0.04));
  for (int i = 1; i <= 4; ++i) {
    const auto seed = static_cast<std::uint32_t>(60 + i);
    write_opus(data / "sounds" / ("whoosh_weapon_knife_swing_0" + std::to_string(i) + ".opus"),
               noise(0.18 + 0.02 * i, 0.5, 0.05 + 0.02 * i, seed, 0.04));
    write_opus(data / "sounds" / ("sword_hit_impact_0" + std::to_string(i) + ".opus"),
               mix(noise(0.12, 0.7, 0.7, seed + 10, 0.002), chord(0.25, {{1500.0 + 100 * i, 0.2}, {2250, 0.1}}, 0.002)));
  }
  write_opus(data / "sounds" / "cartoon-sounds-spring-boing-01.opus", chord(0.4, {{330, 0.3}, {495, 0.1}}, 0.02));
  write_opus(data / "sounds" / "chime_tinkle_wood_bell_positive_05.opus",
             mix(chord(0.3, {{1568, 0.3}, {2349.3, 0.15}}, 0.01), noise(0.02, 0.3, 0.7, 71, 0.002)));
  // A flame column rising from the ground: a low rumble under a hiss.
  write_opus(data / "sounds" / "rumble.opus",
             mix(chord(0.6, {{55, 0.35}, {82.5, 0.15}}, 0.05), noise(0.6, 0.35, 0.2, 73, 0.05)));

  // "main" has two variants: the calm pad and a tense one, crossfaded by the song when the game
  // switches between them.
  const std::filesystem::path main = data / "music" / "main";
  write_opus(main / "pad_default.opus", chord(2.0, {{220, 0.2}, {261.63, 0.15}, {329.63, 0.15}}));
  write_opus(main / "pad_tense.opus", chord(2.0, {{220, 0.2}, {233.08, 0.15}, {311.13, 0.15}}));
  write(main / "isong.txt",
        "# The title music: one pad per variant, two seconds each, looping.\n"
        "variant default, tense;\n"
        ":start:\n"
        "play 'pad_%s';\n"
        "event bar;\n"
        "wait 96000;\n"
        "jump start;\n");

  simple_song(data / "music" / "guild", chord(2.0, {{196, 0.2}, {246.94, 0.15}, {293.66, 0.15}}));
  simple_song(data / "music" / "tunnels", chord(2.0, {{110, 0.3}, {164.81, 0.1}}));
  simple_song(data / "music" / "rain", noise(2.0, 0.4, 0.3, 23, 0.05));
  pexil_audio(data);
  ringtone_audio(data);

  // Props of the levels: a jar breaking, a chest's squeak, a bucket poured, a mushroom's pop, the
  // gargoyle's and the volcano's blasts, sand sinking and the car driving off.
  // (The mushroom's pop is the creatures' cork pop.)
  const std::filesystem::path sounds = data / "sounds";
  write_opus(sounds / "breaking-ice-02-edited.opus",
             mix(noise(0.3, 0.8, 0.8, 81, 0.05), chord(0.3, {{2637, 0.1}, {3520, 0.08}}, 0.05)));
  write_opus(sounds / "door-squeak-06.opus", chord(0.5, {{620, 0.2}, {930, 0.08}}, 0.1));
  write_opus(sounds / "water_splash_small_item_01.opus", noise(0.35, 0.7, 0.5, 83, 0.08));
  write_opus(sounds / "wine-bottle-cork-pop-01.opus", mix(noise(0.05, 0.8, 0.4, 85, 0.01), chord(0.08, {{700, 0.3}}, 0.01)));
  write_opus(sounds / "fireball_blast_projectile_spell_05.opus", noise(0.5, 0.8, 0.2, 87, 0.15));
  write_opus(sounds / "fireball_blast_projectile_spell_02.opus",
             mix(noise(0.7, 0.9, 0.1, 89, 0.2), chord(0.7, {{70, 0.3}}, 0.2)));
  write_opus(sounds / "dirt_rice_pouring_gravel_debris_04.opus", noise(1.2, 0.5, 0.6, 91, 0.2));
  write_opus(sounds / "car-drive-by-fast-01.opus", mix(noise(1.0, 0.6, 0.05, 93, 0.3), chord(1.0, {{95, 0.25}, {190, 0.1}}, 0.3)));
  creature_audio(data);
  path_audio(data);
  arena_audio(data);
  device_audio(data);
  boss_audio(data);
  return 0;
}
