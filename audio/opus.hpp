#pragma once
// Ogg Opus clips, decoded from memory while they play.

#include <string>

#include "audio/clip.hpp"

namespace fenmoor::audio {

// A clip that keeps the complete bytes of one Ogg Opus file, undecoded and unchecked, and the name
// of the file they came from. Its sources open a decoder over the bytes: making one raises error
// "Not an opus file." for bytes that are not Ogg Opus and "Cannot get number of samples." for a
// stream without a positive length.
clip_ptr make_opus_clip(std::string bytes, std::string file_name);

// Logs the text of an opusfile result code at error level, after the name of the file it concerns
// ("Sound file '<file>': OP_HOLE: ..."); 0 logs nothing.
void report_opus_error(int code, const std::string& file_name);

}  // namespace fenmoor::audio
