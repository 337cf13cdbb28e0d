/*
 * Keeps whole Ogg Opus files in memory and decodes them while they play. A clip holds just the
 * bytes; each source made from it opens its own opusfile decoder over them, so several can play
 * one clip at different positions. Positions, lengths and counts here are interleaved stereo
 * samples, while opusfile counts frames of two samples. Result codes of the decoder go through one
 * function that logs them with the file's name.
 */
#include "audio/opus.hpp"

#include <algorithm>
#include <climits>

#include <opusfile.h>

#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::audio {

void report_opus_error(int code, const std::string& file_name) {
  const char* text = nullptr;
  switch (code) {
  // Lets callers hand over a result unchecked: a successful seek and a normal end of stream both
  // give 0.
  case 0: return;
  case -1: text = "OP_FALSE: A request did not succeed."; break;
  case -2: text = "OP_EOF: End of file."; break;
  case -3:
    text = "OP_HOLE: There was a hole in the page sequence numbers (e.g., a page was corrupt or missing).";
    break;
  case -128:
    text = "OP_EREAD: An underlying read, seek, or tell operation failed when it should have succeeded.";
    break;
  case -129:
    text = "OP_EFAULT: A NULL pointer was passed where one was unexpected, or an internal memory allocation "
           "failed, or an internal library error was encountered.";
    break;
  case -130:
    text = "OP_EIMPL: The stream used a feature that is not implemented, such as an unsupported channel "
           "family.";
    break;
  case -131: text = "OP_EINVAL: One or more parameters to a function were invalid."; break;
  case -132:
    text = "OP_ENOTFORMAT: A purported Ogg Opus stream did not begin with an Ogg page, a purported header "
           "packet did not start with one of the required strings, \"OpusHead\" or \"OpusTags\", or a link "
           "in a chained file was encountered that did not contain any logical Opus streams.";
    break;
  case -133:
    text = "OP_EBADHEADER: A required header packet was not properly formatted, contained illegal values, or "
           "was missing altogether.";
    break;
  case -134: text = "OP_EVERSION: The ID header contained an unrecognized version number."; break;
  case -135: text = "OP_ENOTAUDIO."; break;
  case -136: text = "OP_EBADPACKET: An audio packet failed to decode properly."; break;
  case -137:
    text = "OP_EBADLINK: We failed to find data we had seen before, or the bitstream structure was "
           "sufficiently malformed that seeking to the target destination was impossible.";
    break;
  case -138: text = "OP_ENOSEEK: An operation that requires seeking was requested on an unseekable stream."; break;
  case -139:
    text = "OP_EBADTIMESTAMP: The first or last granule position of a link failed basic validity checks.";
    break;
  default: log_error("Sound file '%s': Unrecognized Opus error code: %s.", file_name, code); return;
  }
  log_error("Sound file '%s': %s", file_name, text);
}

namespace {

class opus_clip final : public clip {
public:
  opus_clip(std::string data, std::string file) : bytes(std::move(data)), file_name(std::move(file)) {}
  source_ptr make_source() const override;

  // The decoders read straight from this buffer, so it must neither change nor move while a source
  // exists.
  const std::string bytes;
  const std::string file_name;
};

class opus_source final : public source {
public:
  explicit opus_source(const opus_clip* c) : clip_(c) {
    int code = 0;
    // opusfile does not copy the memory it is given; clip_ keeps the bytes alive for as long as
    // the decoder needs them.
    decoder_ = op_open_memory(reinterpret_cast<const unsigned char*>(clip_->bytes.data()),
                              clip_->bytes.size(), &code);
    if (!decoder_) {
      // The exception text is the same for each cause, so the precise code is logged first.
      report_opus_error(code, clip_->file_name);
      FENMOOR_THROW(error("Not an opus file."));
    }
    // Link -1 asks for the total over all links of the file.
    const ogg_int64_t frames = op_pcm_total(decoder_, -1);
    if (frames <= 0) {
      // A negative total is an error code, clamped so that it fits an int; a total of 0 logs
      // nothing but still throws.
      report_opus_error(static_cast<int>(std::max<ogg_int64_t>(frames, INT_MIN)), clip_->file_name);
      // The destructor does not run when a constructor throws, so the decoder has to be freed
      // here.
      op_free(decoder_);
      decoder_ = nullptr;
      FENMOOR_THROW(error("Cannot get number of samples."));
    }
    // Two samples a frame: 48000 frames give a length of 96000.
    length_ = 2 * static_cast<std::uint64_t>(frames);
  }

  ~opus_source() override {
    if (decoder_) op_free(decoder_);
  }

  void seek(std::uint64_t target) override {
    // A target at or past the end leaves the decoder alone; the position alone makes the next read
    // give 0.
    if (target >= length_) {
      position_ = length_;
      finished_ = true;
      return;
    }
    report_opus_error(op_pcm_seek(decoder_, static_cast<ogg_int64_t>(target / 2)), clip_->file_name);
    position_ = target;
  }

  std::uint64_t read(std::int16_t* out, std::uint64_t count) override {
    if (position_ >= length_) return 0;
    std::uint64_t remaining = std::min(count, length_ - position_);
    if (remaining == 0) return 0;
    std::uint64_t total = 0;
    for (;;) {
      // The room is given in samples as an int; a whole-clip decode can ask for more than that.
      const int room = static_cast<int>(std::min<std::uint64_t>(remaining, INT_MAX - 1));
      // The room is passed in samples but the result counts frames: 960 means 1920 samples
      // written. One call may give far less than the room, hence the loop.
      const int r = op_read_stereo(decoder_, out, room);
      if (r <= 0) {
        // A result of 0 is the plain end and logs nothing; a negative one is logged. Samples
        // decoded before it in this call are still returned.
        report_opus_error(r, clip_->file_name);
        finished_ = true;
        return total;
      }
      // The decoder never writes more than the room; the stream may hold more than its stated
      // length, so never count past it either.
      const std::uint64_t got = std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(r), remaining);
      position_ += got;
      total += got;
      out += got;
      remaining -= got;
      if (remaining == 0) {
        // A read that merely fills the caller's buffer leaves finished_ alone.
        if (position_ >= length_) finished_ = true;
        return total;
      }
    }
  }

private:
  OggOpusFile* decoder_ = nullptr;
  // Shares ownership of the clip, so a source outlives the caller's own reference to it. The
  // destructor body frees the decoder before this member lets go.
  boost::intrusive_ptr<const opus_clip> clip_;
};

source_ptr opus_clip::make_source() const { return std::make_unique<opus_source>(this); }

}  // namespace

clip_ptr make_opus_clip(std::string bytes, std::string file_name) {
  return clip_ptr(new opus_clip(std::move(bytes), std::move(file_name)));
}

}  // namespace fenmoor::audio
