/*
 * Writes captured frames as numbered WebP files, one folder per recording. One static record holds
 * the chosen folder and the next frame's number; storing a frame fills it and ending the recording
 * empties it. The frame drawing reaches these functions through two hooks that
 * install_video_recording sets.
 */
#include "tallow1/game/driver/video_recording.hpp"

#include <cstdio>
#include <optional>

#include "glasswing/bitmap_data.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "util/error.hpp"
#include "util/image/webp.hpp"

namespace fenmoor::tallow::game {

namespace {

struct recording {
  std::optional<fs::path> folder;  // chosen at the first frame
  std::size_t frames = 0;
};

recording& current() {
  static recording r;
  return r;
}

fs::path choose_folder() {
  const game_shell& shell = get_game_shell();
  if (!shell.user_data_path || !shell.local_time_text) throw data_error("No folder for video frames.");
  const std::string time = file_time_text(shell.local_time_text());
  // A number is free while its folder holds no first frame. With s1/frame0000.webp present, n = 1
  // is passed over and s2 is tried next.
  for (int n = 1;; ++n) {
    char name[96];
    std::snprintf(name, sizeof name, "video_%ss%d", time.c_str(), n);
    fs::path folder = shell.user_data_path();
    folder /= name;
    fs::path first = folder;
    first /= "frame0000.webp";
    if (!first.exists()) return folder;
  }
}

}  // namespace

std::string file_time_text(std::string text) {
  // Index 10 follows the ten characters of the date; a bare date is too short to have it and stays
  // as it is.
  if (text.size() > 10) text[10] = '_';
  if (const std::size_t first = text.find(':'); first != std::string::npos) {
    text[first] = 'h';
    if (const std::size_t second = text.find(':', first + 1); second != std::string::npos) text[second] = 'm';
  }
  return text;
}

void store_video_frame(const glasswing::bitmap& frame) {
  recording& r = current();
  if (!r.folder) r.folder = choose_folder();
  const glasswing::pixel_array& own = frame.data()->pixels;
  // A frame without pixel data is transparent black.
  const glasswing::pixel_array blank =
      own.size() == 0 ? glasswing::pixel_array(box<int, 2>{{0, 0}, frame.size()}, 0xFF000000u) : glasswing::pixel_array();
  const glasswing::pixel_array& pixels = own.size() == 0 ? blank : own;
  char name[32];
  std::snprintf(name, sizeof name, "frame%04zu.webp", r.frames);
  fs::path file = *r.folder;
  file /= name;
  file.write(encode_webp(pixels));
  // Counted only after the write, so a frame whose write throws leaves its number to the next one.
  ++r.frames;
}

std::size_t recorded_frame_count() { return current().frames; }

void end_video_recording() { current() = recording{}; }

void install_video_recording() {
  video_frame_sink = &store_video_frame;
  recorded_video_frame_count = &recorded_frame_count;
}

}  // namespace fenmoor::tallow::game
