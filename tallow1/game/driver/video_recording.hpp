#pragma once
// Video recording (the F12 developer key): while the recording flag is set, the frame drawing hands
// one captured frame per tick to the sink installed here. Each frame is encoded as lossless WebP at
// once and handed to the folder writer as "frame%04d.webp", so no frames pile up in memory. The
// folder, "video_<time>s<n>" in the user-data folder, is chosen at the first frame: a recording
// without frames leaves nothing behind.

#include <cstddef>
#include <string>

#include "glasswing/bitmap.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::tallow::game {

// Installs the frame sink and the frame counter of the frame drawing.
void install_video_recording();
// Ends the recording in progress: the next frame starts a new folder.
void end_video_recording();
// Frames written by the recording in progress.
std::size_t recorded_frame_count();
// Stores one frame (the installed sink).
void store_video_frame(const glasswing::bitmap& frame);

// The local-time text of file names: ISO 8601 extended with the "T" as "_", the first ":" as "h"
// and the next as "m" ("2026-12-14_06h20m33").
std::string file_time_text(std::string iso_extended);

}  // namespace fenmoor::tallow::game
