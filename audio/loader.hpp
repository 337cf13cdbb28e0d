#pragma once
// Turns the bytes of a sound file into a clip.

#include <string>

#include "audio/clip.hpp"

namespace fenmoor::audio {

// The type names the format: "opus" gives an Opus clip holding a copy of the bytes (nothing is
// decoded or checked yet), whose decoding problems are logged with the file's name. Any other type
// raises error "Unrecognized audio type: '<type>'".
clip_ptr load_clip(const std::string& bytes, const std::string& type, const std::string& file_name);

}  // namespace fenmoor::audio
