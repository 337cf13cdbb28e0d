/*
 * Picks the clip maker for a format name: "opus" is the one name accepted, any other throws.
 */
#include "audio/loader.hpp"

#include "audio/opus.hpp"
#include "util/error.hpp"

namespace fenmoor::audio {

clip_ptr load_clip(const std::string& bytes, const std::string& type, const std::string& file_name) {
  if (type == "opus") return make_opus_clip(bytes, file_name);
  FENMOOR_THROW(error("Unrecognized audio type: '" + type + "'"));
}

}  // namespace fenmoor::audio
